#pragma once

// The one container of the data library: a doubly linked list of record
// copies with a single cursor, through which all reading and most changing
// is done. The list knows nothing of what its records hold. The nodes that
// Remove and Clear take out are kept for the records added next, so that a
// list that is emptied and filled again, as the link stores do for every
// area, asks the heap for no more than its largest content once.

#include <cstdint>
#include <list>
#include <span>
#include <vector>

namespace tamup {

class RecordList {
 public:
  static constexpr std::size_t kMaxRecordLength = 65522;

  // Appends a copy at the end of the list (walking there from the cursor);
  // the cursor moves to it. False when the record cannot be held (longer
  // than kMaxRecordLength, the count would pass 65535, or memory is out); the
  // list is then as it was.
  bool Add(std::span<const std::uint8_t> record);
  // Inserts a copy right after the cursor; the cursor moves to it. In an
  // empty list it becomes the only record.
  bool InsertAfter(std::span<const std::uint8_t> record);

  // Each returns the record's bytes (the copy is followed by one zero byte,
  // so a copied text always ends), or null where there is no record. Defined
  // here, since the link stores walk their lists for every link they add.
  std::uint8_t* First() {
    if (nodes_.empty()) return nullptr;
    cursor_ = nodes_.begin();
    return cursor_->data();
  }
  // Stays on the last record at the end.
  std::uint8_t* Next() {
    if (nodes_.empty() || std::next(cursor_) == nodes_.end()) return nullptr;
    ++cursor_;
    return cursor_->data();
  }
  // Stays on the first record at the start.
  std::uint8_t* Previous() {
    if (nodes_.empty() || cursor_ == nodes_.begin()) return nullptr;
    --cursor_;
    return cursor_->data();
  }
  std::uint8_t* Current() { return nodes_.empty() ? nullptr : cursor_->data(); }
  // The length of the record at the cursor, 0 when there is none.
  std::size_t CurrentLength() const;

  // Removes the record at the cursor; the cursor moves to the one that
  // followed it, else to the one before, else the list is empty.
  void Remove();
  void Clear();

  std::uint16_t Count() const { return count_; }

 private:
  using Node = std::vector<std::uint8_t>;
  bool Insert(std::list<Node>::iterator before, std::span<const std::uint8_t> record);

  std::list<Node> nodes_;
  std::list<Node> spare_;  // nodes taken out, for reuse
  std::list<Node>::iterator cursor_ = nodes_.end();
  std::uint16_t count_ = 0;
};

}  // namespace tamup
