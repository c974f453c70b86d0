#include "driver/migrate_stage.h"

#include <algorithm>

#include "driver/migrate_files.h"
#include "library/folder_check.h"

namespace tamup::migrate {

using platform::Status;

namespace {

constexpr const char* kConfigName = legacy::ConfigBlock::kFileName;
// Findings of damage named on the screen; a board of many shows the count.
constexpr std::size_t kDamageShown = 10;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// Links of an area, where the old file gives no count of them.
constexpr std::uint64_t kLinksPerArea = 4;

std::uint64_t SizeOf(const Context& c, const std::string& path) {
  const NameInfo info = c.names.Stat(path);
  return info.type == NameType::File ? info.size : 0;
}

}  // namespace

std::string WhyLeftOut(const Context& c, const OldSystem& old, const std::vector<const Kind*>& skipped,
                       const Kind& kind) {
  if (std::find(skipped.begin(), skipped.end(), &kind) != skipped.end()) return "--skip";
  if (kind.skipped_because == nullptr) return {};
  if (kind.keyword() == "nodes") return old.node_file.empty() ? old.no_nodes : "";
  return c.names.IsPlainFile(c.from + OwnOldFile(kind)) ? "" : "no " + OwnOldFile(kind);
}

bool NoteOldFiles(const Context& c, const OldSystem& old, const std::vector<const Kind*>& skipped,
                  std::vector<MigrateRecordEntry>& files) {
  std::vector<std::pair<std::string, std::string>> read = {{kConfigName, c.from + kConfigName}};
  for (const Kind* kind : Kinds()) {
    if (!WhyLeftOut(c, old, skipped, *kind).empty()) continue;
    for (const OldFile& file : kind->reads) {
      const bool node_file = kind->keyword() == "nodes" && &file == &kind->own_file();
      read.emplace_back(file.name, node_file ? old.node_file : c.from + file.name);
    }
  }
  files.clear();
  for (const auto& [name, path] : read) {
    const std::string& named = name;
    if (std::any_of(files.begin(), files.end(), [&](const auto& e) { return e.Name == named; })) continue;
    FileFacts facts;
    if (Status s = FactsOf(c.env(), path, facts); !s.ok()) {
      c.session.diag.FileError(s);
      return false;
    }
    if (!facts.there) continue;
    MigrateRecordEntry entry = EntryOf(migrate_role::kOld, name, facts);
    entry.Modified = static_cast<std::uint32_t>(c.names.Stat(path).modified);
    entry.Volume = entry.Index = 0;
    files.push_back(entry);
  }
  return true;
}

std::string Stager::Printed() {
  std::string printed = printed_.str();
  printed_.str({});
  return printed;
}

std::uint64_t RoomNeeded(const Context& c, const OldSystem& old, const Plan& plan) {
  std::uint64_t bytes = 0;
  for (const Kind* kind : Kinds()) {
    if (!WhyLeftOut(c, old, plan.skipped, *kind).empty()) continue;
    const std::string own = OwnOldFile(*kind);
    const std::string old_file = kind->keyword() == "nodes" ? old.node_file : c.from + own;
    std::uint64_t records = RecordsRead(c.env(), *kind, old_file, old.config);
    if (kind->writes.front().existing == Existing::TagLinksReplaced) records *= kLinksPerArea;
    for (const WrittenFile& file : kind->writes) {
      const FileKind& written = NewKind(file.name);
      bytes += written.header_size + records * written.record_size;
      // The copy the staging starts from, and the copy kept of the file
      // it replaces.
      if (plan.start.count(file.name) != 0) bytes += SizeOf(c, plan.start.at(file.name));
      bytes += SizeOf(c, c.to + file.name);
    }
  }
  return bytes;
}

bool Stager::Build() {
  // The kinds work on the staged files, which become the new folder's own.
  c_.session.diag.ShowCopiesAs(folder_, c_.to);
  const bool built = CopyStart() && ConvertKinds() && Check() && !c_.NamesFailed();
  // What is left of the staging is named where it is: under the new
  // folder's names a warning would say the sysop's files go.
  c_.session.diag.ShowCopiesAs({}, {});
  return built;
}

bool Stager::CopyStart() {
  for (const auto& [name, source] : plan_.start) {
    if (Status s = CopyWhole(room_, source, folder_ + name); !s.ok()) {
      c_.session.diag.FileError(s);
      return false;
    }
  }
  return true;
}

bool Stager::ConvertKinds() {
  for (const Kind* kind : Kinds()) {
    if (c_.Interrupted() != 0 || !Convert(*kind)) return false;
  }
  return true;
}

bool Stager::Convert(const Kind& kind) {
  Diagnostics& diag = c_.session.diag;
  const std::string keyword(kind.keyword());
  const bool nodes = keyword == "nodes";
  const std::string own = OwnOldFile(kind);
  if (const std::string why = WhyLeftOut(c_, old_, plan_.skipped, kind); !why.empty()) {
    report_.LeftOut(kind, why);
    const std::string where = nodes ? old_.no_nodes_in : "there is no " + c_.from + own;
    diag.Notice(keyword,
                why == "--skip" ? "left out, as --skip asked" : "left out: " + where + ", so " + kind.skipped_because);
    return true;
  }
  const std::string old_file = nodes ? old_.node_file : c_.from + (own.empty() ? kConfigName : own);
  if (nodes && !old_.node_notice.empty()) diag.Notice(keyword, old_.node_notice);
  const std::string written = kind.writes.front().name;
  const std::uint64_t before = RecordsOf(c_.env(), folder_ + written);
  report_.Sorting();
  std::string also;
  const bool there = own.empty() || c_.names.IsPlainFile(c_.from + own);
  const bool converted =
      ConvertKind(session_, kind, {c_.from, old_.node_file, folder_, c_.request.short_names, there}, also);
  if (!converted) {
    // A kind stopped by a signal did not fail: the run says why it stopped.
    if (c_.Interrupted() == 0) report_.KindLine(kind, "failed; the kinds after it were not converted", "", Printed());
    report_.Sorted();
    return false;
  }
  const std::uint64_t after = RecordsOf(c_.env(), folder_ + written);
  std::string line;
  if (!own.empty() && !c_.names.IsPlainFile(old_file)) {
    line = "there is no " + old_file + ", so " + written + " is written empty, as the release writes it";
  } else {
    line = Counted(RecordsRead(c_.env(), kind, old_file, old_.config), "record", "records") + " read from " + old_file;
  }
  if (before == 0) {
    line += "; " + written + " written with " + Counted(after, "record", "records");
  } else {
    line += "; " + AddedText(kind, after, before);
  }
  report_.KindLine(kind, line, Replaced(also, folder_, c_.to), Printed());
  report_.Sorted();
  return true;
}

// The new files are checked as tamdump --check checks a folder; damage
// stops the migrate, notes are only counted.
bool Stager::Check() {
  const FolderCheck check = CheckFolder(c_.env(), folder_);
  for (const Status& unreadable : check.unreadable) c_.session.diag.FileError(unreadable);
  std::size_t files = 0;
  for (const CheckedFile& file : check.files) files += file.there;
  const std::size_t damage = check.Counted(false);
  std::size_t shown = 0;
  for (const Finding& finding : check.findings) {
    if (!finding.kind->damage || shown == kDamageShown) continue;
    ++shown;
    c_.session.diag.Error(c_.to + finding.file + " (migrated)", finding.record + ": " + finding.text);
  }
  if (damage != 0 || !check.unreadable.empty()) {
    std::string line = "found damage in the new files; none was moved into " + c_.to;
    if (damage > kDamageShown) {
      line += " (the first " + std::to_string(kDamageShown) + " of " + Count(damage) + " findings are shown)";
    }
    c_.session.diag.Notice("check", line);
    return false;
  }
  const std::size_t notes = check.Counted(true) - damage;
  std::string line = "no damage found in the " + std::to_string(files) + " new files";
  if (notes != 0) line += " (" + Counted(notes, "note", "notes") + ", as tamdump --check shows them)";
  c_.session.diag.Notice("check", line);
  return true;
}

// A copy of each file of the new folder that the move-in replaces or
// removes, whole on disk before the first move: what --undo puts back.
bool Stager::Keep(MigrateRecord& record) {
  std::vector<std::string> changed;
  for (const MigrateRecordEntry& entry : record.entries) {
    if (entry.Is(migrate_role::kNew) || entry.Is(migrate_role::kRemoved)) changed.push_back(entry.Name.str());
  }
  for (const std::string& name : changed) {
    const std::string kept = folder_ + migrate_file::kKeptPrefix + name;
    if (!c_.names.Exists(c_.to + name)) continue;
    FileFacts facts;
    Status s = CopyWhole(room_, c_.to + name, kept);
    if (s.ok()) s = FactsOf(c_.env(), kept, facts);
    if (!s.ok()) {
      c_.session.diag.FileError(s);
      return false;
    }
    record.entries.push_back(EntryOf(migrate_role::kKept, name, facts));
  }
  return true;
}

bool Stager::Seal(const std::string& section, MigrateRecord& record) {
  using namespace migrate_file;
  Diagnostics& diag = c_.session.diag;
  record.entries = plan_.old_files;
  for (const std::string& name : NewFiles()) {
    const std::string staged = folder_ + name;
    if (!c_.names.IsPlainFile(staged)) continue;
    FileFacts facts;
    Status s = SyncFile(c_.env(), staged);
    if (s.ok()) s = FactsOf(c_.env(), staged, facts);
    if (!s.ok()) {
      diag.FileError(s);
      return false;
    }
    record.entries.push_back(EntryOf(migrate_role::kNew, name, facts));
  }
  // What the migrate redone wrote and this one does not is removed.
  if (plan_.replaces) {
    for (const MigrateRecordEntry& entry : plan_.last->entries) {
      if (entry.Is(migrate_role::kNew) && !record.Find(migrate_role::kNew, entry.Name.str())) {
        record.entries.push_back(EntryOf(migrate_role::kRemoved, entry.Name.str(), {}));
      }
    }
  }
  if (!Keep(record)) return false;
  std::string log;
  Status s = ReadText(c_.env(), c_.to + kLog, log, std::uint64_t{1} << 30);
  if (plan_.last != nullptr && s.ok()) s = CopyWhole(room_, c_.done + kRecord, folder_ + kPrevious);
  FileFacts facts;
  if (s.ok()) s = WriteNewText(room_, folder_ + kLog, {log, log.empty() ? "" : "\n", section});
  if (s.ok()) s = FactsOf(c_.env(), folder_ + kLog, facts);
  if (!s.ok()) {
    diag.FileError(s);
    return false;
  }
  record.entries.push_back(EntryOf(migrate_role::kLog, kLog, facts));
  MigrateRecordHeader& header = record.header;
  header.Action.CutToFit(plan_.action);  // a word of migrate's own
  header.Replaced = plan_.replaces;
  header.ShortNames = c_.request.short_names;
  header.Edition = c_.session.edition == Edition::Release240 ? 240 : 241;
  header.Made = c_.env().Now();
  header.ProcessId = c_.names.ProcessId();
  header.Program.CutToFit(c_.Program() + " " + TAMUP_VERSION);  // "tamup240 " and the version
  std::string skipped;
  for (const Kind* kind : plan_.skipped) skipped += (skipped.empty() ? "" : ",") + std::string(kind->keyword());
  header.Skipped.CutToFit(skipped);  // the keywords of the kinds: some 60 characters at most
  // Both were found short enough before anything was written.
  header.From.CutToFit(c_.names.FullName(c_.from));
  header.NodeFile.CutToFit(old_.node_file.empty() ? "" : c_.names.FullName(old_.node_file));
  // What the record speaks for is on disk, under its names, before the
  // record is: the staged files, the copies, the log, and the staging
  // folder itself in the new folder.
  if (c_.NamesFailed()) return false;
  s = c_.names.SyncFolder(folder_);
  if (s.ok()) s = c_.names.SyncFolder(c_.to);
  if (s.ok()) s = WriteMigrateRecord(room_, folder_ + kRecord, record);
  if (s.ok()) s = c_.names.SyncFolder(folder_);
  if (!s.ok()) diag.FileError(s);
  return s.ok();
}

}  // namespace tamup::migrate
