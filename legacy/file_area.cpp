#include "legacy/file_area.h"

#include "record/field_list.h"

namespace tamup::legacy {

using namespace file_area_layout;

namespace {

constexpr FieldList kFields(
    MakeField("Name", kName, FieldKind::Text, &LegacyFileArea::Name, kNameRoom),
    MakeField("AreaNumber", kAreaNumber, FieldKind::Signed, &LegacyFileArea::AreaNumber),
    MakeField("UploadPath", kUploadPath, FieldKind::Text, &LegacyFileArea::UploadPath, kUploadPathRoom),
    MakeField("DownloadPath", kDownloadPath, FieldKind::Text, &LegacyFileArea::DownloadPath, kDownloadPathRoom),
    MakeField("FirstLevel", kFirstLevel, FieldKind::Number, &LegacyFileArea::FirstLevel),
    MakeField("FirstFlags", kFirstFlags, FieldKind::Flags, &LegacyFileArea::FirstFlags),
    MakeField("SecondLevel", kSecondLevel, FieldKind::Number, &LegacyFileArea::SecondLevel),
    MakeField("SecondFlags", kSecondFlags, FieldKind::Flags, &LegacyFileArea::SecondFlags),
    MakeField("ShortName", kShortName, FieldKind::Text, &LegacyFileArea::ShortName, kShortNameRoom),
    MakeField("EchoTag", kEchoTag, FieldKind::Text, &LegacyFileArea::EchoTag, kEchoTagRoom),
    MakeField("LinkText", kLinkText[0], FieldKind::Text, &LegacyFileArea::LinkText, 3 * kLinkTextRoom));

}  // namespace

LegacyFileArea LegacyFileArea::Decode(const RecordImage& r) {
  LegacyFileArea area;
  kFields.Decode(r, area);
  return area;
}

void LegacyFileArea::ReadLinked(const RecordImage& r) {
  kFields.DecodeOnly(r, *this, &LegacyFileArea::AreaNumber, &LegacyFileArea::Name, &LegacyFileArea::EchoTag,
                     &LegacyFileArea::LinkText);
}

std::vector<FieldInfo> LegacyFileArea::Fields() { return kFields.Describe(); }

}  // namespace tamup::legacy
