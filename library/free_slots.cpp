#include "library/free_slots.h"

#include <algorithm>
#include <bit>

namespace tamup {

namespace {
constexpr std::size_t kBits = 64;
std::uint64_t Bit(std::size_t at) { return std::uint64_t{1} << (at % kBits); }
}  // namespace

void FreeSlots::Grow(std::size_t slots) {
  const std::size_t words = (slots + kBits - 1) / kBits;
  // Grown by half again at least, so that slots added one at a time cost
  // the summaries little.
  const std::size_t room = levels_.empty() ? words : std::max(words, levels_[0].size() * 3 / 2);
  levels_.resize(1);
  levels_[0].resize(std::max<std::size_t>(room, 1), 0);
  Summarise();
}

void FreeSlots::Summarise() {
  levels_.resize(1);
  while (levels_.back().size() > 1) {
    const std::vector<std::uint64_t>& below = levels_.back();
    std::vector<std::uint64_t> above((below.size() + kBits - 1) / kBits, 0);
    for (std::size_t word = 0; word < below.size(); ++word) {
      if (below[word] != 0) above[word / kBits] |= Bit(word);
    }
    levels_.push_back(std::move(above));
  }
}

bool FreeSlots::Contains(std::size_t slot) const { return (levels_[0][slot / kBits] & Bit(slot)) != 0; }

void FreeSlots::Insert(std::size_t slot) {
  if (!Contains(slot)) ++count_;
  if (!lowest_ || slot < *lowest_) lowest_ = slot;
  for (std::vector<std::uint64_t>& level : levels_) {
    level[slot / kBits] |= Bit(slot);
    slot /= kBits;
  }
}

void FreeSlots::Erase(std::size_t slot) {
  if (!Contains(slot)) return;
  --count_;
  const bool was_lowest = lowest_ == slot;
  // A word left empty clears its bit in the level above, and so on up.
  std::size_t at = slot;
  for (std::vector<std::uint64_t>& level : levels_) {
    std::uint64_t& word = level[at / kBits];
    word &= ~Bit(at);
    if (word != 0) break;
    at /= kBits;
  }
  if (!was_lowest) return;
  // Nothing below the lowest is in the set, so the rest of its word is
  // looked at first.
  if (const std::uint64_t above = levels_[0][slot / kBits]; above != 0) {
    lowest_ = slot - slot % kBits + static_cast<std::size_t>(std::countr_zero(above));
  } else {
    lowest_ = Search();
  }
}

std::optional<std::size_t> FreeSlots::Search() const {
  if (levels_.empty() || levels_.back()[0] == 0) return std::nullopt;
  std::size_t at = 0;
  for (auto level = levels_.rbegin(); level != levels_.rend(); ++level) {
    at = at * kBits + static_cast<std::size_t>(std::countr_zero((*level)[at]));
  }
  return at;
}

void FreeSlots::Clear() {
  levels_.clear();
  lowest_.reset();
  count_ = 0;
}

}  // namespace tamup
