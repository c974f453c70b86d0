#include "library/msg_area_store.h"

#include <algorithm>

namespace tamup {

using namespace msg_dat_layout;
using platform::Status;

namespace {

std::string PathAsRead(std::string path, std::uint16_t storage_type) {
  const bool ends_in_separator = !path.empty() && (path.back() == '\\' || path.back() == '/');
  if (storage_type == kFidoStorage || storage_type == kSharedBoardStorage) {
    if (!ends_in_separator) path += '\\';
  } else if (ends_in_separator) {
    path.pop_back();
  }
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

constexpr FieldList kFields(
    MakeField("StorageType", kStorageType, FieldKind::Number, &MsgAreaRecord::StorageType),
    MakeField("Path", kPath, FieldKind::Text, &MsgAreaRecord::Path),
    MakeField("EchoMail", kEchoMail, FieldKind::Number, &MsgAreaRecord::EchoMail),
    MakeField("ExtraWord2", kExtraWord2, FieldKind::Number, &MsgAreaRecord::ExtraWord2),
    MakeField("ExtraWord1", kExtraWord1, FieldKind::Number, &MsgAreaRecord::ExtraWord1),
    MakeField("EchoTag", kEchoTag, FieldKind::Text, &MsgAreaRecord::EchoTag),
    MakeField("Address", kAddress, FieldKind::Text, &MsgAreaRecord::Address));

}  // namespace

std::vector<FieldInfo> MsgAreaRecord::Fields() {
  std::vector<FieldInfo> fields;
  DescribeShared(fields);
  kFields.Describe(fields);
  return fields;
}

RecordImage MsgAreaStore::Image() const {
  RecordImage image(kSize);
  for (std::size_t option : kOptionsSetByDefault) image.Put8(option, 1);
  StoreShared(image);
  EncodeFields<kFields>(*this, image);
  return image;
}

Status MsgAreaStore::Read(std::size_t n, bool& found) {
  RecordImage image(kSize);
  if (Status s = files_.Read(n, image, found); !s.ok() || !found) return s;
  Clear();
  LoadShared(image);
  kFields.Decode(image, static_cast<MsgAreaRecord&>(*this));
  Path = PathAsRead(image.GetText(kPath, Path.kWidth), StorageType);
  LastKey = Key.str();
  return Status::Ok();
}

}  // namespace tamup
