// file, sysfile: every file area of sysfile.dat becomes a file area of
// file.dat and file.idx in the destination folder, after the areas already
// there.

#include "driver/area_key.h"
#include "driver/conversions.h"
#include "legacy/file_area.h"
#include "library/file_area_store.h"

namespace tamup {

// Uses one store as the buffer for all records: each old area is decoded, copied into it field by
// field and appended by Add. The order of the setup matters: the turn on the destination comes
// before any file is opened, and the keys of the existing index are loaded before a new one joins
// them. A failure at any step returns nullopt, and areas added before it are not taken out again
// here.
Conversion ConvertFileAreas(Session& session, const std::string& from, const std::string& to, bool use_short_names) {
  Turns turns(session);
  FileAreaStore store(session.env, to);
  if (!turns.Take(store.files().data_path(), to)) return std::nullopt;
  legacy::RecordFile sysfile(from + legacy::LegacyFileArea::kFileName, legacy::LegacyFileArea::kSize);
  if (!OpenLegacy(session, sysfile, from)) return std::nullopt;
  AreaKeys keys;
  if (!OpenExisting(session, store, to) || !keys.Load(session, store.files().index_path())) return std::nullopt;

  const bool converted = ForEachRecord(session, sysfile, [&](const RecordImage& record) {
    const legacy::LegacyFileArea area = DecodeAs<legacy::kFileAreaFields>(record);
    // The store still holds the area before, so a field left unset below would otherwise keep that
    // area's value.
    store.Clear();
    const std::string subject = AreaSubject(sysfile.path(), area.AreaNumber, area.Name);
    SetAreaKey(session, store.Key, area.ShortName, area.AreaNumber, use_short_names, subject);
    // Takes the key as the store holds it, so SetAreaKey has to run first.
    keys.Add(session, store.Key.str(), area.AreaNumber, subject);
    store.Name = area.Name;
    store.DownloadPath = area.DownloadPath;
    store.UploadPath = area.UploadPath;
    store.FirstLevel = area.FirstLevel;
    store.FirstFlags = area.FirstFlags;
    // The old second group is the one the new release calls its third.
    store.ThirdLevel = area.SecondLevel;
    store.ThirdFlags = area.SecondFlags;
    store.EchoTag = area.EchoTag;
    const platform::Status added = store.Add();
    // Reported before the status is checked, so that warnings of a failed Add are shown too.
    ReportFileWarnings(session, store.TakeWarnings());
    if (!added.ok()) {
      session.diag.FileError(added, to);
      return false;
    }
    return true;
  });
  if (!converted) return std::nullopt;
  if (platform::Status s = store.Close(); !s.ok()) {
    session.diag.FileError(s, to);
    return std::nullopt;
  }
  keys.ReportHeld(session, store.files().data_path());
  return Converted{
      .read = sysfile.records_read(),
      .noun = "areas",
      .source = sysfile.path(),
      .verb = "added to",
      .files = {store.files().data_path(), store.files().index_path()},
      .now = keys.now(),
  };
}

}  // namespace tamup
