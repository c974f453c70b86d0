#include "driver/migrate_last.h"

#include <algorithm>

#include "driver/migrate_files.h"
#include "legacy/config.h"

namespace tamup::migrate {

using platform::Status;

std::string ChangedSince(const Context& c, const MigrateRecord& last) {
  for (const MigrateRecordEntry& entry : last.entries) {
    const bool made = entry.Is(migrate_role::kNew);
    if (!made && !entry.Is(migrate_role::kRemoved)) continue;
    const std::string name = entry.Name.str();
    FileFacts facts;
    if (Status s = FactsOf(c.env(), c.to + name, facts); !s.ok()) return name + " cannot be read (" + s.cause() + ")";
    if (made && !facts.there) return name + " is gone";
    if (made && !facts.Holds(entry)) return name + " has changed since";
    if (!made && facts.there) return name + ", which it removed, is there again";
  }
  return {};
}

std::string FromDiffers(const Context& c, const MigrateRecord& last, const std::vector<MigrateRecordEntry>& old_files,
                        const std::vector<const Kind*>& skipped) {
  for (const MigrateRecordEntry& now : old_files) {
    const MigrateRecordEntry* then = last.Find(migrate_role::kOld, now.Name.str());
    if (then == nullptr) return now.Name.str() + " was not there then";
    if (now.Size != then->Size || now.Checksum != then->Checksum) return now.Name.str() + " has changed since";
  }
  for (const MigrateRecordEntry& then : last.entries) {
    if (!then.Is(migrate_role::kOld)) continue;
    const bool there = std::any_of(old_files.begin(), old_files.end(),
                                   [&](const MigrateRecordEntry& now) { return now.Name == then.Name.str(); });
    if (!there) return then.Name.str() + " is no longer read";
  }
  std::string left_out;
  for (const Kind* kind : skipped) left_out += (left_out.empty() ? "" : ",") + std::string(kind->keyword());
  if (!(last.header.Skipped == left_out)) {
    return last.header.Skipped.empty() ? "it left out no kind" : "it left out " + last.header.Skipped.str();
  }
  if ((last.header.ShortNames != 0) != c.request.short_names) {
    return last.header.ShortNames != 0 ? "it was made with -N" : "it was made without -N";
  }
  const std::uint16_t edition = c.session.edition == Edition::Release240 ? 240 : 241;
  if (last.header.Edition != edition) return "it was made from the files of " + std::to_string(last.header.Edition);
  return {};
}

bool SameFolder(const Context& c, const MigrateRecord& last) {
  const std::string& from = last.header.From.str();
  return c.names.FullName(c.from) == from || c.names.SameFolder(c.from, from);
}

bool SameConfig(const MigrateRecord& last, const std::vector<MigrateRecordEntry>& old_files) {
  const MigrateRecordEntry* then = last.Find(migrate_role::kOld, legacy::ConfigBlock::kFileName);
  for (const MigrateRecordEntry& now : old_files) {
    if (then != nullptr && now.Name == then->Name.str() && now.Size == then->Size && now.Checksum == then->Checksum) {
      return true;
    }
  }
  return false;
}

}  // namespace tamup::migrate
