#include "library/limits_store.h"

#include "library/append_set.h"
#include "platform/file.h"

namespace tamup {

using namespace limits_layout;
using platform::Status;

void LimitsStore::Clear() { *this = LimitsStore(path_); }

RecordImage LimitsStore::Image() const {
  RecordImage image(kSize);
  Key.Store(image, kKey);
  Name.Store(image, kName);
  image.Put16(kLimitB, LimitB);
  image.Put16(kLimitA, LimitA);
  image.Put32(kLimitC, static_cast<std::uint32_t>(LimitC));
  return image;
}

Status LimitsStore::Add() {
  platform::File file;
  // The conversion adds to a temporary file (limits.dat.tmp).
  const platform::OpenMode mode{platform::Access::ReadWrite, true, false, platform::Sharing::DenyNone, true};
  if (Status s = file.Open(path_, mode); !s.ok()) return s;
  AppendSet append{&file};
  if (Status s = append.Begin(); !s.ok()) return s;
  if (Status s = append.Write(0, Image().bytes()); !s.ok()) return s;
  return file.Close();
}

}  // namespace tamup
