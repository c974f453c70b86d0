#include "library/record_list.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace tamup {

namespace {

// A record of a link list (51 bytes) is copied in two moves of fixed
// length, which may overlap, rather than through a call that finds its
// length first: the link stores copy a record for every link they add.
void CopyBytes(std::span<const std::uint8_t> from, std::uint8_t* to) {
  constexpr std::size_t kHalf = 32;
  if (from.size() >= kHalf && from.size() <= 2 * kHalf) {
    std::memcpy(to, from.data(), kHalf);
    std::memcpy(to + from.size() - kHalf, from.data() + from.size() - kHalf, kHalf);
  } else {
    std::copy(from.begin(), from.end(), to);
  }
}

}  // namespace

bool RecordList::Insert(std::size_t position, std::span<const std::uint8_t> record) {
  if (record.size() > kMaxRecordLength || order_.size() == 0xFFFF) return false;
  const std::size_t at = used_;
  const std::size_t end = at + record.size() + 1;
  // The record may be one of the list's own: a block outgrown is kept until
  // the record is copied.
  std::unique_ptr<std::uint8_t[]> outgrown;
  try {
    if (order_.size() == order_.capacity()) order_.reserve(std::max<std::size_t>(16, 2 * order_.capacity()));
    if (end > room_) {
      const std::size_t room = std::max(end, 2 * room_);
      std::unique_ptr<std::uint8_t[]> grown = std::make_unique_for_overwrite<std::uint8_t[]>(room);
      std::copy_n(block_.get(), used_, grown.get());
      outgrown = std::exchange(block_, std::move(grown));
      room_ = room;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  CopyBytes(record, block_.get() + at);
  block_[end - 1] = 0;
  used_ = end;
  order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(position), Entry{at, record.size()});
  cursor_ = position;
  return true;
}

bool RecordList::Add(std::span<const std::uint8_t> record) { return Insert(order_.size(), record); }

bool RecordList::InsertAfter(std::span<const std::uint8_t> record) {
  return Insert(order_.empty() ? 0 : cursor_ + 1, record);
}

bool RecordList::InsertBefore(std::span<const std::uint8_t> record) { return Insert(cursor_, record); }

void RecordList::Remove() {
  if (order_.empty()) return;
  const Entry gone = order_[cursor_];
  order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(cursor_));
  // The position already names the follower, except when the last record in order went.
  if (cursor_ == order_.size() && cursor_ != 0) --cursor_;
  if (gone.at + gone.length + 1 == used_) {
    used_ = gone.at;
  } else {
    removed_ += gone.length + 1;
  }
  if (order_.empty()) {
    Clear();
  } else if (2 * removed_ > used_) {
    // With copies taking 3, 10 and 4 bytes, removing the middle one makes removed_ 10 of used_ 17;
    // 20 > 17, so the third moves from 13 to 3 and used_ becomes 7.
    Pack();
  }
}

void RecordList::Pack() {
  // In the order the copies lie, each moves down over the room before it.
  std::vector<Entry*> by_place;
  try {
    by_place.reserve(order_.size());
  } catch (const std::bad_alloc&) {
    return;  // the room stays taken, and nothing is lost
  }
  for (Entry& e : order_) by_place.push_back(&e);
  std::sort(by_place.begin(), by_place.end(), [](const Entry* a, const Entry* b) { return a->at < b->at; });
  std::size_t to = 0;
  for (Entry* e : by_place) {
    std::copy_n(block_.get() + e->at, e->length + 1, block_.get() + to);
    e->at = to;
    to += e->length + 1;
  }
  used_ = to;
  removed_ = 0;
}

void RecordList::Clear() {
  order_.clear();
  used_ = 0;
  removed_ = 0;
  cursor_ = 0;
}

}  // namespace tamup
