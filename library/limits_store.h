#pragma once

// limits.dat: one 132-byte record of limits per security level.

#include <cstdint>
#include <string>
#include <vector>

#include "library/file_kinds.h"
#include "platform/status.h"
#include "record/codec.h"
#include "record/field_list.h"

namespace tamup {

namespace limits_layout {
constexpr std::size_t kSize = 132;
constexpr std::size_t kKey = 0;
constexpr std::size_t kName = 16;
constexpr std::size_t kLimitB = 88;
constexpr std::size_t kLimitA = 90;
constexpr std::size_t kLimitC = 104;
}  // namespace limits_layout

class LimitsStore {
 public:
  // The store writes to `path`; the library's own default is limits.dat in
  // the current directory.
  explicit LimitsStore(std::string path = new_file::kLimitsDat) : path_(std::move(path)) {}

  void Clear();
  // Appends the current record to the file.
  platform::Status Add();
  RecordImage Image() const;
  static std::vector<FieldInfo> Fields();

  FixedText<16> Key;
  FixedText<32> Name;
  std::uint16_t LimitA = 0;
  std::uint16_t LimitB = 0;
  std::int32_t LimitC = 0;

 private:
  std::string path_;
};

}  // namespace tamup
