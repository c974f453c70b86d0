#pragma once

// The one container of the data library: a list of record copies with a
// single cursor, through which all reading and most changing is done. The
// list knows nothing of what its records hold. The copies lie one after the
// other in one block and the list's order is a table of where each lies, so
// that a walk reads memory in sequence; the link stores walk their lists for
// every link they add. The block is kept when the list is emptied, so that a
// list that is emptied and filled again, as the link stores do for every
// area, asks the heap for no more than its largest content once.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tamup {

class RecordList {
 public:
  // A record's length is a 16-bit number, as in the new release's list, whose
  // block for a record held 13 bytes of links besides it and was sized in 16
  // bits too: 65535 - 13. Records longer than that were never in a list.
  static constexpr std::size_t kMaxRecordLength = 65522;

  // Appends a copy at the end of the list; the cursor moves to it. False
  // when the record cannot be held (longer than kMaxRecordLength, the count
  // would pass 65535, or memory is out); the list is then as it was. The
  // record may be one of the list's own.
  bool Add(std::span<const std::uint8_t> record);
  // Inserts a copy right after, or right before, the cursor; the cursor
  // moves to it. In an empty list it becomes the only record.
  bool InsertAfter(std::span<const std::uint8_t> record);
  bool InsertBefore(std::span<const std::uint8_t> record);

  // Each returns the record's bytes (the copy is followed by one zero byte,
  // so a copied text always ends), or null where there is no record. The
  // bytes stay where they are until a record is added or removed. Defined
  // here, since the link stores walk their lists for every link they add.
  std::uint8_t* First() {
    if (order_.empty()) return nullptr;
    cursor_ = 0;
    return Record(cursor_);
  }
  // Stays on the last record at the end.
  std::uint8_t* Next() {
    if (cursor_ + 1 >= order_.size()) return nullptr;
    return Record(++cursor_);
  }
  // Stays on the first record at the start.
  std::uint8_t* Previous() {
    if (order_.empty() || cursor_ == 0) return nullptr;
    return Record(--cursor_);
  }
  std::uint8_t* Current() { return order_.empty() ? nullptr : Record(cursor_); }
  // The length of the record at the cursor, 0 when there is none.
  std::size_t CurrentLength() const { return order_.empty() ? 0 : order_[cursor_].length; }

  // Where the cursor is, counted from 0 at the first record (0 in an empty
  // list), and the move back there: a walk can note a place and return to
  // it without walking again. MoveTo gives null, and leaves the cursor, for
  // a place beyond the last record.
  std::size_t Position() const { return cursor_; }
  std::uint8_t* MoveTo(std::size_t position) {
    if (position >= order_.size()) return nullptr;
    cursor_ = position;
    return Record(cursor_);
  }

  // The record at `position`, leaving the cursor where it is; null beyond
  // the last record.
  const std::uint8_t* At(std::size_t position) const {
    return position < order_.size() ? block_.get() + order_[position].at : nullptr;
  }

  // Removes the record at the cursor; the cursor moves to the one that
  // followed it, else to the one before, else the list is empty.
  void Remove();
  void Clear();

  std::uint16_t Count() const { return static_cast<std::uint16_t>(order_.size()); }

 private:
  struct Entry {
    std::size_t at;  // in block_
    std::size_t length;
  };
  std::uint8_t* Record(std::size_t position) { return block_.get() + order_[position].at; }
  bool Insert(std::size_t position, std::span<const std::uint8_t> record);
  // Moves the copies together when removed ones take up more room than
  // those kept.
  void Pack();

  std::vector<Entry> order_;
  // The copies, each with its zero byte, in the first used_ of room_ bytes.
  std::unique_ptr<std::uint8_t[]> block_;
  std::size_t used_ = 0;
  std::size_t room_ = 0;
  std::size_t removed_ = 0;  // bytes of those used that no record holds
  std::size_t cursor_ = 0;
};

}  // namespace tamup
