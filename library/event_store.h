#pragma once

// events.dat: the timed events of the system, one 416-byte record each with
// no header, in ascending order of the minute at which each event ends. The
// store keeps every event in memory and writes the whole file at once.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "library/file_warning.h"
#include "platform/env.h"
#include "platform/memory.h"
#include "platform/status.h"
#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup {

// The event being filled in. The option bytes and numbers that the store's
// own logic never looks at are named by their offset in the record.
struct EventRecord {
  FixedText<32> Label;
  std::uint8_t StartHour = 0;
  std::uint8_t StartMinute = 0;
  // One byte per weekday, Sunday first; only a byte of exactly 1 marks its
  // day in the record.
  std::array<std::uint8_t, 7> Days{};
  std::uint16_t Duration = 1;  // minutes
  std::uint16_t LastDay = 0;   // day of the year the event last began, 0 for 1 January
  std::array<std::uint8_t, 4> Options40{};
  FixedText<32> Address;  // zone:net/node.point
  std::array<std::uint8_t, 4> Options76{};
  // A new event of the new release holds 30 here, and the conversion leaves
  // it so: nothing of the old event stands for it.
  std::uint16_t Number80 = 30;
  std::array<std::uint8_t, 6> Options82{};
  FixedText<64> Text88;
  FixedText<128> Text152;
  std::uint16_t Number280 = 0;
  std::uint16_t Number282 = 0;
  std::array<std::uint8_t, 4> Options284{};
};

// Days: one byte per weekday in the current event, one bit per weekday in
// the record. Bytes 288 to the end are reserved and always zero.
inline constexpr auto kEventFields = RecordFields<EventRecord, 416>(
    MakeField("Label", 0, FieldKind::Text, &EventRecord::Label),
    MakeField("StartHour", 32, FieldKind::Number, &EventRecord::StartHour),
    MakeField("StartMinute", 33, FieldKind::Number, &EventRecord::StartMinute),
    MakeBits("Days", 34, 2, &EventRecord::Days), MakeField("Duration", 36, FieldKind::Number, &EventRecord::Duration),
    MakeField("LastDay", 38, FieldKind::Number, &EventRecord::LastDay),
    MakeField("Options40", 40, FieldKind::Number, &EventRecord::Options40),
    MakeField("Address", 44, FieldKind::Text, &EventRecord::Address),
    MakeField("Options76", 76, FieldKind::Number, &EventRecord::Options76),
    MakeField("Number80", 80, FieldKind::Number, &EventRecord::Number80),
    MakeField("Options82", 82, FieldKind::Number, &EventRecord::Options82),
    MakeField("Text88", 88, FieldKind::Text, &EventRecord::Text88),
    MakeField("Text152", 152, FieldKind::Text, &EventRecord::Text152),
    MakeField("Number280", 280, FieldKind::Number, &EventRecord::Number280),
    MakeField("Number282", 282, FieldKind::Number, &EventRecord::Number282),
    MakeField("Options284", 284, FieldKind::Number, &EventRecord::Options284), ReservedField{288, 128});

// The minute at which the event of a record of events.dat ends, by which
// the file is ordered; `record` holds at least one whole record.
std::uint16_t EventEndTime(std::span<const std::uint8_t> record);

class EventStore : public EventRecord {
 public:
  // The path is kept with its file name in lower case and its folders as
  // given; one without any "." gets ".dat". The file is not read: what Save
  // writes replaces it. A new file left beside it by a run that was stopped,
  // which Save removes, is told to `warnings`.
  EventStore(platform::Env& env, const std::string& path, WarningSink& warnings);

  const std::string& path() const { return path_; }

  void Clear() { static_cast<EventRecord&>(*this) = EventRecord{}; }
  // Puts the current event into the list in front of the first listed event
  // that ends at the same minute or later, and sets Position. Fails, with
  // the list as it was, when no more events can be held: 65535 in all, and
  // only 65534 when the new event would go first.
  platform::Status Add();
  // Writes the whole list in its order in place of the file, which changes
  // only when the new content is complete.
  platform::Status Save();

  // The place, counted from 1, of the event last added.
  std::uint16_t Position = 0;

 private:
  // The events are kept in the order they came and put in list order only
  // by Save, so that adding one costs no walk through the list.
  std::vector<std::uint32_t> ListOrder() const;
  platform::Status NoRoom() const;

  platform::Env& env_;
  std::string path_;
  RecordImage record_{kEventFields.end()};  // of the event being added
  platform::LargeBuffer events_;            // the records but their reserved bytes and texts, in the order added
  std::size_t count_ = 0;                   // of the events held
  std::vector<std::uint8_t> texts_;         // the two long texts of those that give one
  // How many events end at each minute, as a tree of partial sums, so that
  // an Add finds its place in the list without walking it.
  std::vector<std::uint16_t> ending_;
  std::uint16_t earliest_end_ = 0;  // of the events added so far
  WarningSink& warnings_;
};

}  // namespace tamup
