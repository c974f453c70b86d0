#pragma once

// sched.dat of the old release: one 122-byte record per timed event, no
// header. Only the fields below carry over; the other bytes are not read.

#include <cstdint>
#include <string>
#include <vector>

#include "record/codec.h"
#include "record/field_list.h"

namespace tamup::legacy {

namespace sched_layout {
constexpr const char* kFileName = "sched.dat";
constexpr std::size_t kSize = 122;
constexpr std::size_t kDays = 0;
constexpr std::size_t kStart = 2;
constexpr std::size_t kDuration = 4;
constexpr std::size_t kOptions = 26;
constexpr std::size_t kNumber32 = 32;
constexpr std::size_t kNumber34 = 34;
constexpr std::size_t kLabel = 38, kLabelRoom = 60;
constexpr std::size_t kZone = 98;
constexpr std::size_t kNet = 100;
constexpr std::size_t kNode = 102;
}  // namespace sched_layout

struct LegacyEvent {
  std::uint16_t Days = 0;     // bit 0 Sunday to bit 6 Saturday
  std::int16_t Start = 0;     // minutes after midnight
  std::uint16_t Duration = 0;  // minutes
  std::uint16_t Options = 0;
  std::uint16_t Number32 = 0;
  std::uint16_t Number34 = 0;
  std::string Label;
  std::int16_t Zone = 0;  // 0: the event has no address
  std::int16_t Net = 0;
  std::int16_t Node = 0;

  static LegacyEvent Decode(const RecordImage& record);
  static std::vector<FieldInfo> Fields();
};

}  // namespace tamup::legacy
