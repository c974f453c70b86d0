#include "legacy/msg_area.h"

namespace tamup::legacy {

void LegacyMsgArea::ReadLinked(const RecordImage& r) {
  // AreaFlags is among the members read, so IsEchoMail and IsSquish answer for the current record.
  kMsgAreaFields.DecodeOnly(r, *this, &LegacyMsgArea::AreaNumber, &LegacyMsgArea::Name, &LegacyMsgArea::AreaFlags,
                            &LegacyMsgArea::EchoTag, &LegacyMsgArea::LinkText);
}

}  // namespace tamup::legacy
