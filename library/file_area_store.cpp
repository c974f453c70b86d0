/*
 * Describes the fields of a file area and encodes the current area into a record image. The shared
 * area fields come from DescribeShared and StoreShared, the rest from one table that serves both
 * uses, so that the description and the bytes written agree.
 */
#include "library/file_area_store.h"

#include "record/field_list.h"

namespace tamup {

using namespace file_dat_layout;

namespace {

// Holds just the members FileAreaRecord adds to AreaFields.
constexpr FieldList kFields(
    MakeField("ThirdLevel", kThirdLevel, FieldKind::Number, &FileAreaRecord::ThirdLevel),
    MakeField("ThirdFlags", kThirdFlags, FieldKind::Flags, &FileAreaRecord::ThirdFlags),
    MakeField("ThirdExtraFlags", kThirdExtraFlags, FieldKind::Flags, &FileAreaRecord::ThirdExtraFlags),
    MakeField("DownloadPath", kDownloadPath, FieldKind::Text, &FileAreaRecord::DownloadPath),
    MakeField("UploadPath", kUploadPath, FieldKind::Text, &FileAreaRecord::UploadPath),
    MakeField("FileCount", kFileCount, FieldKind::Number, &FileAreaRecord::FileCount),
    MakeField("EchoTag", kEchoTag, FieldKind::Text, &FileAreaRecord::EchoTag));

}  // namespace

std::vector<FieldInfo> FileAreaRecord::Fields() {
  std::vector<FieldInfo> fields;
  DescribeShared(fields);
  kFields.Describe(fields);
  return fields;
}

RecordImage FileAreaStore::Image() const {
  RecordImage image(kSize);
  // No member stands for this byte, so EncodeFields cannot set it.
  image.Put8(kOptionSetByDefault, 1);
  StoreShared(image);
  EncodeFields<kFields>(*this, image);
  return image;
}

}  // namespace tamup
