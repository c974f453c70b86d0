#include "legacy/msg_area.h"

#include "record/field_list.h"

namespace tamup::legacy {

using namespace msg_area_layout;

namespace {

constexpr FieldList kFields(
    MakeField("Name", kName, FieldKind::Text, &LegacyMsgArea::Name, kNameRoom),
    MakeField("AreaNumber", kAreaNumber, FieldKind::Signed, &LegacyMsgArea::AreaNumber),
    MakeField("Path", kPath, FieldKind::Text, &LegacyMsgArea::Path, kPathRoom),
    MakeField("AreaFlags", kAreaFlags, FieldKind::Flags, &LegacyMsgArea::AreaFlags),
    MakeField("EchoTag", kEchoTag, FieldKind::Text, &LegacyMsgArea::EchoTag, kEchoTagRoom),
    MakeField("OtherBaseA", kOtherBaseA, FieldKind::Number, &LegacyMsgArea::OtherBaseA),
    MakeField("SharedBoard", kSharedBoard, FieldKind::Number, &LegacyMsgArea::SharedBoard),
    MakeField("FirstLevel", kFirstLevel, FieldKind::Number, &LegacyMsgArea::FirstLevel),
    MakeField("FirstFlags", kFirstFlags, FieldKind::Flags, &LegacyMsgArea::FirstFlags),
    MakeField("SecondLevel", kSecondLevel, FieldKind::Number, &LegacyMsgArea::SecondLevel),
    MakeField("SecondFlags", kSecondFlags, FieldKind::Flags, &LegacyMsgArea::SecondFlags),
    MakeField("AddressIndex", kAddressIndex, FieldKind::Number, &LegacyMsgArea::AddressIndex),
    MakeField("ExtraWord1", kExtraWord1, FieldKind::Number, &LegacyMsgArea::ExtraWord1),
    MakeField("ExtraWord2", kExtraWord2, FieldKind::Number, &LegacyMsgArea::ExtraWord2),
    MakeField("LinkText", kLinkText[0], FieldKind::Text, &LegacyMsgArea::LinkText, 3 * kLinkTextRoom),
    MakeField("ShortName", kShortName, FieldKind::Text, &LegacyMsgArea::ShortName, kShortNameRoom),
    MakeField("OtherBaseB", kOtherBaseB, FieldKind::Number, &LegacyMsgArea::OtherBaseB));

}  // namespace

LegacyMsgArea LegacyMsgArea::Decode(const RecordImage& r) {
  LegacyMsgArea area;
  kFields.Decode(r, area);
  return area;
}

void LegacyMsgArea::ReadLinked(const RecordImage& r) {
  kFields.DecodeOnly(r, *this, &LegacyMsgArea::AreaNumber, &LegacyMsgArea::Name, &LegacyMsgArea::AreaFlags,
                     &LegacyMsgArea::EchoTag, &LegacyMsgArea::LinkText);
}

std::vector<FieldInfo> LegacyMsgArea::Fields() { return kFields.Describe(); }

}  // namespace tamup::legacy
