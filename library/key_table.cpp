#include "library/key_table.h"

#include <functional>

namespace tamup {

std::pair<std::uint32_t, bool> KeyTable::Emplace(std::string_view key, std::uint32_t value) {
  if (2 * (count_ + 1) > slots_.size()) Grow();
  const std::uint64_t hash = std::hash<std::string_view>{}(key);
  Slot& slot = slots_[Find(key, hash)];
  if (slot.used) return {slot.value, false};
  slot = {hash, bytes_.size(), static_cast<std::uint32_t>(key.size()), value, true};
  bytes_.append(key);
  ++count_;
  return {value, true};
}

bool KeyTable::Contains(std::string_view key) const {
  if (slots_.empty()) return false;
  return slots_[Find(key, std::hash<std::string_view>{}(key))].used;
}

std::size_t KeyTable::Find(std::string_view key, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (!slot.used || (slot.hash == hash && KeyAt(slot) == key)) return at;
  }
}

void KeyTable::Grow() {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(64, 2 * slots_.size())));
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (!slot.used) continue;
    std::size_t at = slot.hash & mask;
    while (slots_[at].used) at = (at + 1) & mask;
    slots_[at] = slot;
  }
}

}  // namespace tamup
