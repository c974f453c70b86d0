#include "library/record_list.h"

#include <new>

namespace tamup {

bool RecordList::Insert(std::list<Node>::iterator before, std::span<const std::uint8_t> record) {
  if (record.size() > kMaxRecordLength || count_ == 0xFFFF) return false;
  try {
    if (spare_.empty()) spare_.emplace_back();
    // A spare node mostly held a record of the same length, so resizing it
    // writes nothing.
    Node& node = spare_.front();
    node.resize(record.size() + 1);
    std::copy(record.begin(), record.end(), node.begin());
    node.back() = 0;
  } catch (const std::bad_alloc&) {
    return false;
  }
  nodes_.splice(before, spare_, spare_.begin());
  cursor_ = std::prev(before);
  ++count_;
  return true;
}

bool RecordList::Add(std::span<const std::uint8_t> record) { return Insert(nodes_.end(), record); }

bool RecordList::InsertAfter(std::span<const std::uint8_t> record) {
  return Insert(cursor_ == nodes_.end() ? nodes_.end() : std::next(cursor_), record);
}

std::size_t RecordList::CurrentLength() const { return nodes_.empty() ? 0 : cursor_->size() - 1; }

void RecordList::Remove() {
  if (nodes_.empty()) return;
  const bool last = std::next(cursor_) == nodes_.end();
  const auto before = cursor_ == nodes_.begin() ? nodes_.end() : std::prev(cursor_);
  const auto after = std::next(cursor_);
  spare_.splice(spare_.begin(), nodes_, cursor_);
  cursor_ = last ? before : after;
  --count_;
}

void RecordList::Clear() {
  spare_.splice(spare_.begin(), nodes_);
  cursor_ = nodes_.end();
  count_ = 0;
}

}  // namespace tamup
