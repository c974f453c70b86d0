#include "library/free_slots.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <set>

namespace tamup {
namespace {

std::optional<std::size_t> LowestOf(const std::set<std::size_t>& model) {
  if (model.empty()) return std::nullopt;
  return *model.begin();
}

TEST(FreeSlotsTest, AnEmptySetHasNoLowestSlot) {
  FreeSlots free;
  EXPECT_EQ(free.Lowest(), std::nullopt);
  free.Reserve(1000);
  EXPECT_EQ(free.Lowest(), std::nullopt);
  EXPECT_FALSE(free.Contains(999));
}

// Slots at the edges of the words of every level: the lowest is found
// through each level, and taking it leaves the next one found.
TEST(FreeSlotsTest, HandsOutSlotsLowestFirstAcrossTheLevels) {
  const std::size_t slots[] = {262144, 4096, 4095, 64, 63, 1, 262143, 0, (1u << 20) + 5};
  FreeSlots free;
  free.Reserve((1u << 20) + 6);
  std::set<std::size_t> model;
  for (std::size_t slot : slots) {
    free.Insert(slot);
    model.insert(slot);
    EXPECT_EQ(free.Lowest(), LowestOf(model)) << "after adding " << slot;
  }
  while (!model.empty()) {
    const std::size_t lowest = *free.Lowest();
    EXPECT_EQ(lowest, *model.begin());
    EXPECT_TRUE(free.Contains(lowest));
    free.Erase(lowest);
    model.erase(lowest);
    EXPECT_FALSE(free.Contains(lowest));
    EXPECT_EQ(free.Lowest(), LowestOf(model));
  }
}

// Slots added one at a time beyond the room made, as slots appended to a
// file are, keep what the set held and how many it holds; taking a slot
// that is not in it changes nothing.
TEST(FreeSlotsTest, GrowingAndRandomChangesAgreeWithASortedSet) {
  FreeSlots free;
  std::set<std::size_t> model;
  std::mt19937 random(17);
  std::size_t room = 0;
  for (int step = 0; step < 200000; ++step) {
    if (random() % 4 == 0) free.Reserve(++room + random() % 3);
    if (room == 0) continue;
    const std::size_t slot = random() % room;
    if (random() % 2 == 0) {
      free.Insert(slot);
      model.insert(slot);
    } else {
      free.Erase(slot);
      model.erase(slot);
    }
    ASSERT_EQ(free.Lowest(), LowestOf(model)) << "step " << step;
    ASSERT_EQ(free.Contains(slot), model.count(slot) == 1) << "step " << step;
    ASSERT_EQ(free.Count(), model.size()) << "step " << step;
  }
}

}  // namespace
}  // namespace tamup
