#include "library/key_table.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "library/held_keys.h"

namespace tamup {
namespace {

// Keys of every length from none up, that share prefixes and differ in one
// byte (a NUL among them), many more than the table first holds, against a
// plain map: every key added is found with the value it was first given,
// through every growth of the table and a reserve of room while it holds
// keys, and no other key is.
TEST(KeyTableTest, HoldsEveryKeyAddedWithItsFirstValueThroughEveryGrowth) {
  std::mt19937 random(5);
  std::map<std::string, std::uint32_t> model;
  KeyTable table;
  for (std::uint32_t i = 0; i < 20000; ++i) {
    if (i == 5000) table.Reserve(40000);
    std::string key(random() % 24, 'k');
    for (char& c : key) c = static_cast<char>(random() % 3);
    const auto [value, added] = table.Emplace(key, i);
    const auto [at, added_to_model] = model.emplace(key, i);
    ASSERT_EQ(added, added_to_model) << i;
    ASSERT_EQ(value, at->second) << i;
  }
  EXPECT_EQ(table.size(), model.size());
  for (const auto& [key, value] : model) {
    EXPECT_TRUE(table.Contains(key));
    EXPECT_EQ(table.Emplace(key, 99999).first, value);
  }
  EXPECT_EQ(table.size(), model.size());
  EXPECT_FALSE(table.Contains(std::string(24, 'k')));
  EXPECT_FALSE(KeyTable().Contains(""));
}

// 32-bit numbers, 0 among them, many more than the set first holds,
// against a plain set, through every growth and a reserve while it holds
// numbers.
TEST(NumberSetTest, HoldsEveryNumberInsertedThroughEveryGrowth) {
  std::mt19937 random(9);
  std::set<std::uint32_t> model;
  NumberSet numbers;
  for (std::uint32_t i = 0; i < 30000; ++i) {
    if (i == 7000) numbers.Reserve(50000);
    // Small numbers repeat, large ones seldom; 0 comes too.
    const std::uint32_t n = i % 3 == 0 ? random() % 500 : static_cast<std::uint32_t>(random());
    ASSERT_EQ(numbers.Insert(n), model.insert(n).second) << i;
  }
  EXPECT_EQ(numbers.size(), model.size());
  for (std::uint32_t n : model) EXPECT_TRUE(numbers.Contains(n));
  for (std::uint32_t i = 0; i < 1000; ++i) {
    const std::uint32_t n = static_cast<std::uint32_t>(random());
    EXPECT_EQ(numbers.Contains(n), model.count(n) == 1);
  }
  EXPECT_FALSE(NumberSet().Contains(0));
  EXPECT_FALSE(NumberSet().Contains(7));
}

// The keys of a file and of a run in one table: a key added that the file
// held counts as held every time it is added, and the first add of a key
// in the run is noted, held or not, for the adds after it.
TEST(HeldKeysTest, CountsKeysHeldBeforeAndTellsTheNoteOfTheFirstAddOfTheRun) {
  HeldKeys keys;
  keys.Hold("OLD");
  keys.Hold("OLD");  // two records of the file with one key
  keys.Hold("GONE");
  struct Case {
    const char* key;
    std::uint16_t note;
    std::optional<std::uint16_t> earlier;
  };
  const Case cases[] = {
      {"NEW", 1, std::nullopt},
      {"OLD", 2, std::nullopt},
      {"NEW", 3, 1},
      {"OLD", 4, 2},
      {"old", 5, std::nullopt},
      {"NEW", 6, 1},
      {"", 7, std::nullopt},
      {"", 8, 7},
  };
  for (const Case& c : cases) EXPECT_EQ(keys.AddNoted(c.key, c.note), c.earlier) << c.key << " " << c.note;
  EXPECT_EQ(keys.records(), 3u);
  EXPECT_EQ(keys.added(), 8u);
  EXPECT_EQ(keys.added_held(), 2u);
}

}  // namespace
}  // namespace tamup
