#pragma once

// limits.dat: one 132-byte record of limits per security level.

#include <cstdint>
#include <string>
#include <vector>

#include "library/file_names.h"
#include "platform/env.h"
#include "platform/status.h"
#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup {

// The limits of one security level.
struct LimitsRecord {
  FixedText<16> Key;
  FixedText<32> Name;
  std::uint16_t LimitA = 0;
  std::uint16_t LimitB = 0;
  std::int32_t LimitC = 0;
};

inline constexpr auto kLimitsFields = RecordFields<LimitsRecord, 132>(
    MakeField("Key", 0, FieldKind::Text, &LimitsRecord::Key),
    MakeField("Name", 16, FieldKind::Text, &LimitsRecord::Name), ReservedField{48, 40},
    MakeField("LimitB", 88, FieldKind::Number, &LimitsRecord::LimitB),
    MakeField("LimitA", 90, FieldKind::Number, &LimitsRecord::LimitA), ReservedField{92, 12},
    MakeField("LimitC", 104, FieldKind::Signed, &LimitsRecord::LimitC), ReservedField{108, 24});

class LimitsStore : public LimitsRecord {
 public:
  // The store writes to `path`; the library's own default is limits.dat in
  // the current directory.
  explicit LimitsStore(platform::Env& env, std::string path = new_file::kLimitsDat)
      : env_(&env), path_(std::move(path)) {}

  void Clear();
  // Appends the current record to the file.
  platform::Status Add();

 private:
  platform::Env* env_;  // a pointer, so that Clear can assign a new store
  std::string path_;
};

}  // namespace tamup
