#include "library/limits_store.h"

#include "library/append_set.h"
#include "platform/file.h"
#include "record/field_list.h"

namespace tamup {

using platform::Status;

// Only the record part is assigned; env_ and path_ stay, so the store can be filled again.
void LimitsStore::Clear() { static_cast<LimitsRecord&>(*this) = LimitsRecord{}; }

Status LimitsStore::Add() {
  platform::File file;
  // The conversion adds to a temporary file (limits.dat.tmp).
  const platform::OpenMode mode{.access = platform::Access::ReadWrite, .create = true, .own_file_only = true};
  if (Status s = file.Open(*env_, path_, mode); !s.ok()) return s;
  AppendSet append{&file};
  if (Status s = append.Begin(); !s.ok()) return s;
  if (Status s = append.Write(0, ImageOf<kLimitsFields>(*this).bytes()); !s.ok()) return s;
  return file.Close();
}

}  // namespace tamup
