#include "library/key_table.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <utility>

namespace tamup {
namespace {

std::uint64_t HashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }
// The low bit is set so that a hash whose high half is 0 does not look like a free slot.
std::uint32_t CheckOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32) | 1; }

}  // namespace

void KeyTable::Reserve(std::size_t keys) {
  if (2 * keys > slots_.size()) Rehash(std::bit_ceil(std::max<std::size_t>(64, 2 * keys)));
  ends_.reserve(keys);
  values_.reserve(keys);
}

std::pair<std::uint32_t&, bool> KeyTable::Emplace(std::string_view key, std::uint32_t value) {
  if (2 * (size() + 1) > slots_.size()) Rehash(std::max<std::size_t>(64, 2 * slots_.size()));
  const std::uint64_t hash = HashOf(key);
  Slot& slot = slots_[Find(key, hash)];
  if (slot.check != 0) return {values_[slot.key], false};
  slot = {CheckOf(hash), static_cast<std::uint32_t>(values_.size())};
  bytes_.append(key);
  ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  values_.push_back(value);
  return {values_.back(), true};
}

bool KeyTable::Contains(std::string_view key) const {
  return !slots_.empty() && slots_[Find(key, HashOf(key))].check != 0;
}

std::size_t KeyTable::Find(std::string_view key, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t check = CheckOf(hash);
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    // Different keys can share a check, so the bytes decide.
    if (slot.check == 0 || (slot.check == check && KeyAt(slot.key) == key)) return at;
  }
}

std::string_view KeyTable::KeyAt(std::uint32_t key) const {
  const std::size_t begin = key == 0 ? 0 : ends_[key - 1];
  return std::string_view(bytes_).substr(begin, ends_[key] - begin);
}

// Each key's hash is made again from its bytes, which are at hand in order,
// so the old slots go before the new are made.
void KeyTable::Rehash(std::size_t slots) {
  std::vector<Slot>().swap(slots_);
  slots_.resize(slots);
  const std::size_t mask = slots - 1;
  for (std::uint32_t key = 0; key < values_.size(); ++key) {
    const std::uint64_t hash = HashOf(KeyAt(key));
    // The keys held are all distinct, so the first free slot will do without comparing bytes.
    std::size_t at = hash & mask;
    while (slots_[at].check != 0) at = (at + 1) & mask;
    slots_[at] = {CheckOf(hash), key};
  }
}

namespace {

// Fibonacci hashing: the high bits of the product spread numbers that
// differ in any bit, such as checksums, over the table.
std::size_t PlaceOf(std::uint32_t number, std::size_t mask) {
  return static_cast<std::size_t>((std::uint64_t{number} * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

}  // namespace

void NumberSet::Reserve(std::size_t numbers) {
  if (2 * numbers > slots_.size()) Rehash(std::bit_ceil(std::max<std::size_t>(64, 2 * numbers)));
}

bool NumberSet::Insert(std::uint32_t number) {
  if (number == 0) {
    if (holds_zero_) return false;
    holds_zero_ = true;
    ++size_;
    return true;
  }
  if (2 * (size_ + 1) > slots_.size()) Rehash(std::max<std::size_t>(64, 2 * slots_.size()));
  std::uint32_t& slot = slots_[Find(number)];
  if (slot != 0) return false;
  slot = number;
  ++size_;
  return true;
}

bool NumberSet::Contains(std::uint32_t number) const {
  if (number == 0) return holds_zero_;
  return !slots_.empty() && slots_[Find(number)] != 0;
}

std::size_t NumberSet::Find(std::uint32_t number) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = PlaceOf(number, mask);
  while (slots_[at] != 0 && slots_[at] != number) at = (at + 1) & mask;
  return at;
}

void NumberSet::Rehash(std::size_t slots) {
  std::vector<std::uint32_t> old = std::exchange(slots_, std::vector<std::uint32_t>(slots, 0));
  for (std::uint32_t number : old) {
    if (number != 0) slots_[Find(number)] = number;
  }
}

}  // namespace tamup
