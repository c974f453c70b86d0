/*
 * Fetches one message area by its number, decodes it into the current record and brings its path
 * into the form readers take.
 */
#include "library/msg_area_store.h"

#include <algorithm>

namespace tamup {

using platform::Status;

namespace {

// With type 3 "/bbs/mail" becomes "\bbs\mail\"; with type 1 "/bbs/mail/" becomes "\bbs\mail". An
// empty folder path becomes a lone backslash.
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

constexpr std::size_t kPath = OffsetOf(kMsgAreaFields, &MsgAreaRecord::Path);

}  // namespace

Status MsgAreaStore::Read(std::size_t n, bool& found) {
  RecordImage image(kMsgAreaFields.end());
  if (Status s = ReadArea(n, image, found); !s.ok() || !found) return s;
  Clear();
  kMsgAreaFields.Decode(image, static_cast<MsgAreaRecord&>(*this));
  // Must follow Decode, which sets the StorageType that decides the path's ending.
  Path.CutToFit(PathAsRead(image.GetText(kPath, Path.kWidth), StorageType));  // read from a field as wide
  LastKey = Key;
  return Status::Ok();
}

}  // namespace tamup
