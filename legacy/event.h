#pragma once

// sched.dat of the old release: one 122-byte record per timed event, no
// header. Only the fields below carry over; the other bytes are not read.

#include <cstdint>
#include <string>

#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup::legacy {

struct LegacyEvent {
  static constexpr const char* kFileName = "sched.dat";
  static constexpr std::size_t kSize = 122;

  std::uint16_t Days = 0;      // bit 0 Sunday to bit 6 Saturday
  std::int16_t Start = 0;      // minutes after midnight
  std::uint16_t Duration = 0;  // minutes
  std::uint16_t Options = 0;
  // Two numbers whose use the old release never made known, named by their
  // offset as the new record's are; they carry over crossed.
  std::uint16_t Number32 = 0;
  std::uint16_t Number34 = 0;
  std::string Label;
  std::int16_t Zone = 0;  // 0: the event has no address
  std::int16_t Net = 0;
  std::int16_t Node = 0;
};

inline constexpr auto kEventFields = RecordFields<LegacyEvent, LegacyEvent::kSize>(
    MakeField("Days", 0, FieldKind::Flags, &LegacyEvent::Days),
    MakeField("Start", 2, FieldKind::Signed, &LegacyEvent::Start),
    MakeField("Duration", 4, FieldKind::Number, &LegacyEvent::Duration), ReservedField{6, 20},
    MakeField("Options", 26, FieldKind::Flags, &LegacyEvent::Options), ReservedField{28, 4},
    MakeField("Number32", 32, FieldKind::Number, &LegacyEvent::Number32),
    MakeField("Number34", 34, FieldKind::Number, &LegacyEvent::Number34), ReservedField{36, 2},
    MakeField("Label", 38, FieldKind::Text, &LegacyEvent::Label, 60),
    MakeAddress("Address", 98, &LegacyEvent::Zone, &LegacyEvent::Net, &LegacyEvent::Node), ReservedField{104, 18});

}  // namespace tamup::legacy
