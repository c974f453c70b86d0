#include "library/key_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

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

}  // namespace
}  // namespace tamup
