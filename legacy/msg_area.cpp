#include "legacy/msg_area.h"

namespace tamup::legacy {

using namespace msg_area_layout;

LegacyMsgArea LegacyMsgArea::Decode(const RecordImage& r) {
  LegacyMsgArea area;
  area.Name = r.GetText(kName, kNameRoom);
  area.AreaNumber = r.GetSigned16(kAreaNumber);
  area.Path = r.GetText(kPath, kPathRoom);
  area.AreaFlags = r.Get8(kAreaFlags);
  area.EchoTag = r.GetText(kEchoTag, kEchoTagRoom);
  area.OtherBaseA = r.Get16(kOtherBaseA);
  area.SharedBoard = r.Get8(kSharedBoard);
  area.FirstLevel = r.Get8(kFirstLevel);
  area.FirstFlags = r.Get32(kFirstFlags);
  area.SecondLevel = r.Get8(kSecondLevel);
  area.SecondFlags = r.Get32(kSecondFlags);
  area.AddressIndex = r.Get8(kAddressIndex);
  area.ExtraWord1 = r.Get16(kExtraWord1);
  area.ExtraWord2 = r.Get16(kExtraWord2);
  for (std::size_t i = 0; i < 3; ++i) area.LinkText[i] = r.GetText(kLinkText[i], kLinkTextRoom);
  area.ShortName = r.GetText(kShortName, kShortNameRoom);
  area.OtherBaseB = r.Get16(kOtherBaseB);
  return area;
}

}  // namespace tamup::legacy
