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

}  // namespace

RecordImage MsgAreaStore::Image() const {
  RecordImage image(kSize);
  for (std::size_t option : kOptionsSetByDefault) image.Put8(option, 1);
  StoreShared(image);
  image.Put16(kStorageType, StorageType);
  Path.Store(image, kPath);
  image.Put8(kEchoMail, EchoMail);
  image.Put16(kExtraWord2, ExtraWord2);
  image.Put16(kExtraWord1, ExtraWord1);
  EchoTag.Store(image, kEchoTag);
  Address.Store(image, kAddress);
  return image;
}

Status MsgAreaStore::Read(std::size_t n, bool& found) {
  RecordImage image(kSize);
  if (Status s = files_.Read(n, image, found); !s.ok() || !found) return s;
  Clear();
  LoadShared(image);
  StorageType = image.Get16(kStorageType);
  Path = PathAsRead(image.GetText(kPath, Path.kWidth), StorageType);
  EchoMail = image.Get8(kEchoMail);
  ExtraWord2 = image.Get16(kExtraWord2);
  ExtraWord1 = image.Get16(kExtraWord1);
  EchoTag = image.GetText(kEchoTag, EchoTag.kWidth);
  Address = image.GetText(kAddress, Address.kWidth);
  LastKey = Key.str();
  return Status::Ok();
}

}  // namespace tamup
