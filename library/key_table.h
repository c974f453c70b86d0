#pragma once

// Byte strings, each with a number, held in one block of bytes and one
// open-addressed table. The keys a file already holds and the keys of a run
// are looked up for every record converted; a set of separately allocated
// strings costs an allocation per key and a miss or two in memory per
// look-up, where here a look-up of a key not held touches one place.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamup {

class KeyTable {
 public:
  // Adds `key` with `value` unless it is held; gives the value it has and
  // whether it was added.
  std::pair<std::uint32_t, bool> Emplace(std::string_view key, std::uint32_t value = 0);
  bool Contains(std::string_view key) const;
  std::size_t size() const { return count_; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t at = 0;  // of the key in bytes_
    std::uint32_t size = 0;
    std::uint32_t value = 0;
    bool used = false;
  };
  // The slot that holds `key`, or the free one where it would go.
  std::size_t Find(std::string_view key, std::uint64_t hash) const;
  std::string_view KeyAt(const Slot& slot) const { return std::string_view(bytes_).substr(slot.at, slot.size); }
  void Grow();

  std::vector<Slot> slots_;  // a power of two of them, at most half used
  std::string bytes_;
  std::size_t count_ = 0;
};

}  // namespace tamup
