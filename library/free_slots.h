#pragma once

// A set of slot numbers that hands out its lowest member first: the free
// slots of a link file, which new links take lowest first. One bit stands
// for each slot, and each level above holds one bit for every word of the
// level below that has a bit set, so that adding a slot, taking one away and
// finding the lowest after the lowest was taken each cost at most a step per
// level (four levels cover a file of 16 million slots), and the bits of a
// large file fit in a cache.

#include <cstdint>
#include <optional>
#include <vector>

namespace tamup {

class FreeSlots {
 public:
  // Makes room for the slots below `slots`; those not yet in the set stay
  // out of it.
  void Reserve(std::size_t slots) {
    if (levels_.empty() || 64 * levels_[0].size() < slots) Grow(slots);
  }
  // Each takes a slot for which room was made.
  bool Contains(std::size_t slot) const;
  void Insert(std::size_t slot);
  void Erase(std::size_t slot);
  std::optional<std::size_t> Lowest() const { return lowest_; }
  // How many slots the set holds.
  std::size_t Count() const { return count_; }
  void Clear();

 private:
  // The lowest slot, found through the levels.
  std::optional<std::size_t> Search() const;

  void Grow(std::size_t slots);
  // Makes every level above the first anew from the one below it.
  void Summarise();

  std::vector<std::vector<std::uint64_t>> levels_;  // levels_[0] has a bit per slot; the last is one word
  // Kept as slots come and go: slots are mostly taken lowest first, and the
  // next lowest mostly lies in the same word.
  std::optional<std::size_t> lowest_;
  std::size_t count_ = 0;
};

}  // namespace tamup
