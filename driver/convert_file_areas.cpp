// file, sysfile: every file area of sysfile.dat becomes a file area of
// file.dat and file.idx in the destination folder, after the areas already
// there.

#include "driver/area_key.h"
#include "driver/conversions.h"
#include "legacy/file_area.h"
#include "library/file_area_store.h"

namespace tamup {

bool ConvertFileAreas(Session& session, const std::string& from, const std::string& to, bool use_short_names) {
  Turns turns(session);
  FileAreaStore store(to);
  if (!turns.Take(store.files().data_path(), to)) return false;
  legacy::RecordFile sysfile(from + legacy::file_area_layout::kFileName, legacy::file_area_layout::kSize);
  if (!OpenLegacy(session, sysfile, from)) return false;

  return ForEachRecord(session, sysfile, [&](const RecordImage& record) {
    const legacy::LegacyFileArea area = legacy::LegacyFileArea::Decode(record);
    store.Clear();
    SetAreaKey(session, store.Key, area.ShortName, area.AreaNumber, use_short_names,
               AreaSubject(sysfile.path(), area.AreaNumber));
    store.Name = area.Name;
    store.DownloadPath = area.DownloadPath;
    store.UploadPath = area.UploadPath;
    store.FirstLevel = area.FirstLevel;
    store.FirstFlags = area.FirstFlags;
    // The old second group is the one the new release calls its third.
    store.ThirdLevel = area.SecondLevel;
    store.ThirdFlags = area.SecondFlags;
    store.EchoTag = area.EchoTag;
    if (platform::Status s = store.Add(); !s.ok()) {
      session.diag.FileError(s, to);
      return false;
    }
    return true;
  });
}

}  // namespace tamup
