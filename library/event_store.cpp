#include "library/event_store.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "library/checksum.h"
#include "library/folder.h"
#include "library/replacement.h"
#include "library/writeback.h"
#include "platform/file.h"
#include "record/field_list.h"

namespace tamup {

using platform::Status;

namespace {

// The fields read in place, and the record's size.
constexpr std::size_t kSize = kEventFields.end();
// The bytes of a record the store holds: those after them are reserved and
// zero in every record.
constexpr std::size_t kHeld =
    OffsetOf(kEventFields, &EventRecord::Options284) + WidthOf(kEventFields, &EventRecord::Options284);
// The two long texts, which most events leave empty, are held apart, and
// only where an event gives one: an event held takes the bytes before them,
// those after them and the number of its texts in texts_ (from 1; 0 for
// none), some 100 bytes rather than 288.
constexpr std::size_t kTexts = OffsetOf(kEventFields, &EventRecord::Text88);
constexpr std::size_t kTextsEnd = OffsetOf(kEventFields, &EventRecord::Number280);
constexpr std::size_t kTextBytes = kTextsEnd - kTexts;
constexpr std::size_t kTail = kHeld - kTextsEnd;
constexpr std::size_t kTextsNumber = kTexts + kTail;
constexpr std::size_t kHeldEvent = kTextsNumber + 4;
static_assert(OffsetOf(kEventFields, &EventRecord::Text152) + WidthOf(kEventFields, &EventRecord::Text152) ==
              kTextsEnd);
constexpr std::size_t kStartHour = OffsetOf(kEventFields, &EventRecord::StartHour);
constexpr std::size_t kStartMinute = OffsetOf(kEventFields, &EventRecord::StartMinute);
constexpr std::size_t kDuration = OffsetOf(kEventFields, &EventRecord::Duration);

// The library's list holds at most 65535 records.
constexpr std::size_t kMostListed = 0xFFFF;
constexpr std::size_t kEndTimes = 0x10000;
// Some 1 MiB of records to a write.
constexpr std::size_t kBatchEvents = (std::size_t{1} << 20) / kSize;

// The minute of the day at which a listed event ends, summed in 16 bits as
// the scheduler does, so that a sum past 65535 wraps and sorts by its rest.
std::uint16_t EndTime(const std::uint8_t* record) {
  return static_cast<std::uint16_t>(record[kStartHour] * 60 + record[kStartMinute] + DecodeFixed16(record + kDuration));
}

}  // namespace

std::uint16_t EventEndTime(std::span<const std::uint8_t> record) { return EndTime(record.data()); }

EventStore::EventStore(platform::Env& env, const std::string& path, WarningSink& warnings)
    : env_(env), path_(LowerCaseFileName(path)), warnings_(warnings) {
  if (path_.find('.') == std::string::npos) path_ += ".dat";
}

Status EventStore::Add() {
  EncodeFields<kEventFields>(*this, record_);
  const std::uint16_t end = EndTime(record_.data());
  const std::size_t held = count_;
  // The list inserts only after its cursor: an event that goes first goes in
  // behind the first one, with a copy of the first behind it until the first
  // is dropped, and so needs room for two.
  const bool first = held > 0 && end <= earliest_end_;
  if (held + (first ? 2 : 1) > kMostListed) return NoRoom();
  std::uint32_t texts = 0;
  try {
    if (ending_.empty()) {
      ending_.resize(kEndTimes + 1);
      // Room for the most the list holds, taken once, so that the events
      // are never moved: room never written costs no memory.
      events_ = platform::LargeBuffer(kMostListed * kHeldEvent);
    }
    // Texts that are empty are all zeros in the record.
    if (!Text88.empty() || !Text152.empty()) {
      texts_.insert(texts_.end(), record_.data() + kTexts, record_.data() + kTextsEnd);
      texts = static_cast<std::uint32_t>(texts_.size() / kTextBytes);
    }
  } catch (const std::bad_alloc&) {
    return NoRoom();
  }
  std::uint8_t* const event = events_.data() + count_ * kHeldEvent;
  std::copy_n(record_.data(), kTexts, event);
  std::copy_n(record_.data() + kTextsEnd, kTail, event + kTexts);
  EncodeFixed32(event + kTextsNumber, texts);
  ++count_;
  if (held == 0 || end < earliest_end_) earliest_end_ = end;
  // Its place is behind every event that ends earlier. Those are counted in
  // a Fenwick tree over the 65536 end minutes (entry m + 1 for minute m):
  // counting the events that end before a minute, and noting one more that
  // ends at it, then take some 16 steps each, where a walk of the list or a
  // sum of plain counts per minute would cost up to 65535 steps for every
  // event added.
  Position = 1;
  for (std::size_t at = end; at > 0; at &= at - 1) Position += ending_[at];
  for (std::size_t at = end + 1u; at <= kEndTimes; at += at & (~at + 1)) ++ending_[at];
  return Status::Ok();
}

Status EventStore::NoRoom() const { return Status::Failed(path_, "no room in memory for another event"); }

// In front of every event that ends at the same minute, so of those the one
// added last comes first. Counted out by end time: the events that end at a
// minute take their places after all that end earlier, the last added first.
std::vector<std::uint32_t> EventStore::ListOrder() const {
  const std::size_t count = count_;
  std::vector<std::uint32_t> place(kEndTimes + 1, 0);  // of the next event ending at each minute
  for (std::size_t i = 0; i < count; ++i) ++place[EndTime(events_.data() + i * kHeldEvent) + 1u];
  for (std::size_t end = 1; end <= kEndTimes; ++end) place[end] += place[end - 1];
  std::vector<std::uint32_t> order(count);
  for (std::size_t i = count; i-- > 0;)
    order[place[EndTime(events_.data() + i * kHeldEvent)]++] = static_cast<std::uint32_t>(i);
  return order;
}

Status EventStore::Save() {
  Replacement replacement(env_, path_);
  Status prepared = replacement.Prepare();
  for (const FileWarning& warning : replacement.TakeWarnings()) warnings_.Warn(warning);
  if (!prepared.ok()) return prepared;
  platform::File file;
  const platform::OpenMode mode{
      .access = platform::Access::Write, .create = true, .truncate = true, .own_file_only = true};
  if (Status s = file.Open(env_, replacement.temporary(), mode); !s.ok()) return s;
  // Some thousand events to a write rather than one, and the system asked
  // to begin writing them to disk as they come, so that the flush of
  // Commit finds little left to wait for.
  const std::vector<std::uint32_t> order = ListOrder();
  WritebackAhead writeback(file);
  std::uint64_t written = 0;
  // The reserved bytes of each record in the batch stay as made, zero.
  std::vector<std::uint8_t> batch(kBatchEvents * kSize, 0);
  for (std::size_t next = 0; next < order.size();) {
    std::size_t in_batch = 0;
    for (const std::size_t end = std::min(order.size(), next + kBatchEvents); next < end; ++next, ++in_batch) {
      const std::uint8_t* const event = events_.data() + order[next] * kHeldEvent;
      std::uint8_t* const record = &batch[in_batch * kSize];
      std::copy_n(event, kTexts, record);
      std::copy_n(event + kTexts, kTail, record + kTextsEnd);
      const std::uint32_t texts = DecodeFixed32(event + kTextsNumber);
      if (texts == 0) {
        std::fill_n(record + kTexts, kTextBytes, 0);
      } else {
        std::copy_n(&texts_[(texts - 1) * kTextBytes], kTextBytes, record + kTexts);
      }
    }
    if (Status s = file.Write(std::span(batch).first(in_batch * kSize)); !s.ok()) return s;
    written += in_batch * kSize;
    writeback.Written(written);
  }
  if (Status s = file.Close(); !s.ok()) return s;
  return replacement.Commit();
}

}  // namespace tamup
