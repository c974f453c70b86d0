#include "library/limits_store.h"

#include "library/append_set.h"
#include "platform/file.h"
#include "record/field_list.h"

namespace tamup {

using namespace limits_layout;
using platform::Status;

void LimitsStore::Clear() { *this = LimitsStore(path_); }

namespace {

constexpr FieldList kFields(MakeField("Key", kKey, FieldKind::Text, &LimitsStore::Key),
                        MakeField("Name", kName, FieldKind::Text, &LimitsStore::Name),
                        MakeField("LimitB", kLimitB, FieldKind::Number, &LimitsStore::LimitB),
                        MakeField("LimitA", kLimitA, FieldKind::Number, &LimitsStore::LimitA),
                        MakeField("LimitC", kLimitC, FieldKind::Signed, &LimitsStore::LimitC));

}  // namespace

RecordImage LimitsStore::Image() const {
  RecordImage image(kSize);
  EncodeFields<kFields>(*this, image);
  return image;
}

std::vector<FieldInfo> LimitsStore::Fields() { return kFields.Describe(); }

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
