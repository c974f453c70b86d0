#pragma once

// Byte strings, each with a number, held in one block of bytes and one
// open-addressed table of small slots. The keys a file already holds and
// the keys of a run are looked up for every record converted; a set of
// separately allocated strings costs an allocation and some 70 bytes per
// key and a miss or two in memory per look-up, where here a key costs its
// bytes and some 30 more, and a look-up of a key not held mostly touches
// one place.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamup {

class KeyTable {
 public:
  // Makes room for `keys` keys in all, so that the table need not grow on
  // the way there.
  void Reserve(std::size_t keys);
  // Adds `key` with `value` unless it is held; gives the value it has, to
  // read or change until the next Emplace, and whether it was added.
  std::pair<std::uint32_t&, bool> Emplace(std::string_view key, std::uint32_t value = 0);
  bool Contains(std::string_view key) const;
  std::size_t size() const { return values_.size(); }

 private:
  // The high bits of a key's hash, never 0, which marks a free slot, and
  // where the key lies in ends_ and values_.
  struct Slot {
    std::uint32_t check = 0;
    std::uint32_t key = 0;
  };
  // The slot that holds `key`, or the free one where it would go.
  std::size_t Find(std::string_view key, std::uint64_t hash) const;
  std::string_view KeyAt(std::uint32_t key) const;
  void Rehash(std::size_t slots);

  std::vector<Slot> slots_;          // a power of two of them, at most half used
  std::string bytes_;                // every key, one after the other
  std::vector<std::uint32_t> ends_;  // of each key in bytes_
  std::vector<std::uint32_t> values_;
};

// 32-bit numbers, such as the checksums of names, held in one open-addressed
// table of the numbers themselves: 8 bytes or less a number.
class NumberSet {
 public:
  void Reserve(std::size_t numbers);
  // Adds `number`; false when it was held.
  bool Insert(std::uint32_t number);
  bool Contains(std::uint32_t number) const;
  std::size_t size() const { return size_; }

 private:
  std::size_t Find(std::uint32_t number) const;
  void Rehash(std::size_t slots);

  std::vector<std::uint32_t> slots_;  // a power of two of them, at most half used; 0 is free
  bool holds_zero_ = false;           // 0, which marks a free slot, is held apart
  std::size_t size_ = 0;
};

}  // namespace tamup
