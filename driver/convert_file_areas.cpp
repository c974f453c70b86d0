// file, sysfile: every file area of sysfile.dat becomes a file area of
// file.dat and file.idx in the destination folder, after the areas already
// there.

#include "driver/appending.h"
#include "driver/area_key.h"
#include "driver/conversions.h"
#include "legacy/file_area.h"
#include "library/file_area_store.h"

namespace tamup {

Conversion ConvertFileAreas(Session& session, const std::string& from, const std::string& to, bool use_short_names) {
  Turns turns(session);
  FileAreaStore store(session.env, to, session.diag);
  if (!turns.Take(store.files().data_path(), to)) return std::nullopt;
  legacy::RecordFile sysfile(from + legacy::LegacyFileArea::kFileName, legacy::LegacyFileArea::kSize);
  if (!OpenLegacy(session, sysfile, from)) return std::nullopt;
  if (!OpenExisting(session, store, to)) return std::nullopt;

  legacy::LegacyFileArea area;  // read into anew for each record, so that its texts keep their room
  const bool converted = ForEachRecord(session, sysfile, [&](const RecordImage& record) {
    // The link lists are filelink's to read.
    legacy::kFileAreaFields.DecodeAllBut(record, area, &legacy::LegacyFileArea::LinkText);
    store.Clear();
    const RecordName subject = [&] { return AreaSubject(sysfile.path(), area.AreaNumber, area.Name); };
    SetAreaKey(session, store.Key, area.ShortName, area.AreaNumber, use_short_names, subject);
    AddAreaKey(session, store.keys(), store.Key.str(), area.AreaNumber, subject);
    CarryText<legacy::kFileAreaFields, &legacy::LegacyFileArea::Name>(store.Name, area.Name);
    CarryText<legacy::kFileAreaFields, &legacy::LegacyFileArea::DownloadPath>(store.DownloadPath, area.DownloadPath);
    CarryText<legacy::kFileAreaFields, &legacy::LegacyFileArea::UploadPath>(store.UploadPath, area.UploadPath);
    store.FirstLevel = area.FirstLevel;
    store.FirstFlags = area.FirstFlags;
    // The old second group is the one the new release calls its third.
    store.ThirdLevel = area.SecondLevel;
    store.ThirdFlags = area.SecondFlags;
    CarryText<legacy::kFileAreaFields, &legacy::LegacyFileArea::EchoTag>(store.EchoTag, area.EchoTag);
    return AppendRecord(session, store, to);
  });
  return AppendedTo(session, store, converted, sysfile, "areas", "area keys");
}

}  // namespace tamup
