#include "legacy/file_area.h"

namespace tamup::legacy {

using namespace file_area_layout;

LegacyFileArea LegacyFileArea::Decode(const RecordImage& r) {
  LegacyFileArea area;
  area.Name = r.GetText(kName, kNameRoom);
  area.AreaNumber = r.GetSigned16(kAreaNumber);
  area.UploadPath = r.GetText(kUploadPath, kUploadPathRoom);
  area.DownloadPath = r.GetText(kDownloadPath, kDownloadPathRoom);
  area.FirstLevel = r.Get8(kFirstLevel);
  area.FirstFlags = r.Get32(kFirstFlags);
  area.SecondLevel = r.Get8(kSecondLevel);
  area.SecondFlags = r.Get32(kSecondFlags);
  area.ShortName = r.GetText(kShortName, kShortNameRoom);
  area.EchoTag = r.GetText(kEchoTag, kEchoTagRoom);
  for (std::size_t i = 0; i < 3; ++i) area.LinkText[i] = r.GetText(kLinkText[i], kLinkTextRoom);
  return area;
}

}  // namespace tamup::legacy
