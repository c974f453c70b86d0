// packers: the used entries of the packer table of config.dat are appended
// to packer.dat in the destination folder, in table order.

#include "driver/conversions.h"
#include "library/held_keys.h"
#include "library/packer_store.h"

namespace tamup {
namespace {

using platform::Status;

constexpr std::size_t kConfigExtent = legacy::kPackerTable.End();

bool LoadKeys(Session& session, HeldKeys& keys, const PackerStore& store) {
  const Status s = keys.Load(
      session.env, store.path(), kPackerFields.end(), [](const RecordImage& record) -> std::optional<std::string> {
        return record.GetText(OffsetOf(kPackerFields, &PackerRecord::Key), decltype(PackerRecord::Key)::kWidth);
      });
  if (!s.ok()) session.diag.FileError(s);
  return s.ok();
}

}  // namespace

Conversion ConvertPackers(Session& session, const std::string& from, const std::string& to) {
  Turns turns(session);
  // The store puts the separator after `to` itself.
  PackerStore store(session.env, to, session.diag);
  if (!turns.Take(store.path())) return std::nullopt;
  legacy::LegacyConfig config;
  if (!LoadConfig(session, config, from, kConfigExtent)) return std::nullopt;
  HeldKeys keys;
  if (!LoadKeys(session, keys, store)) return std::nullopt;
  for (std::size_t i = 0; i < legacy::ConfigBlock::kPackerCount; ++i) {
    const legacy::PackerEntry entry = config.Packer(i);
    if (entry.Key == 0) continue;  // an unused entry
    // Every legacy text has less room than its new field, so none is cut.
    store.Clear();
    store.Key.CutToFit(std::string(1, static_cast<char>(entry.Key)));
    CarryText<legacy::kPackerFields, &legacy::PackerEntry::Name>(store.Name, entry.Name);
    CarryText<legacy::kPackerFields, &legacy::PackerEntry::Id>(store.Id, entry.Id);
    CarryText<legacy::kPackerCommandFields, &legacy::PackerEntry::PackCommand>(store.PackCommand, entry.PackCommand);
    CarryText<legacy::kPackerCommandFields, &legacy::PackerEntry::UnpackCommand>(store.UnpackCommand,
                                                                                 entry.UnpackCommand);
    store.IdOffset = entry.IdOffset;
    keys.Add(store.Key.str());
    if (const Status added = store.Add(); !added.ok()) {
      session.diag.FileError(added);
      return std::nullopt;
    }
  }
  if (Status s = store.Close(); !s.ok()) {
    session.diag.FileError(s);
    return std::nullopt;
  }
  ReportHeld(session, keys, store.path(), "packer keys");
  return Converted{
      .read = keys.added(),
      .noun = "packers",
      .source = config.path(),
      .verb = "added to",
      .files = {store.path()},
      .now = keys.records() + keys.added(),
      // config.dat keeps no such setting; the summary says so once.
      .also = "each switched off: switch on those the BBS is to recognise archives by",
  };
}

}  // namespace tamup
