#include "library/record_list.h"

#include <gtest/gtest.h>

#include <string>

namespace tamup {
namespace {

std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string Text(const std::uint8_t* p) { return p ? reinterpret_cast<const char*>(p) : "<null>"; }

// The whole list, first to last, without moving the cursor for good.
std::string Walk(RecordList& list) {
  const std::string at = Text(list.Current());
  std::string all;
  for (std::uint8_t* p = list.First(); p; p = list.Next()) all += Text(p);
  // Put the cursor back where it was.
  for (std::uint8_t* p = list.First(); p && Text(p) != at; p = list.Next()) {
  }
  return all;
}

TEST(RecordListTest, CursorRules) {
  struct Step {
    const char* op;  // operation and its record
    const char* arg;
    const char* list;     // the list afterwards
    const char* current;  // the record at the cursor afterwards
    int count;
  };
  const Step steps[] = {
      {"First", "", "", "<null>", 0},
      {"Next", "", "", "<null>", 0},
      {"Previous", "", "", "<null>", 0},
      {"Remove", "", "", "<null>", 0},
      {"Add", "a", "a", "a", 1},
      {"Add", "b", "ab", "b", 2},
      {"Add", "c", "abc", "c", 3},
      {"Next", "", "abc", "c", 3},  // at the last record Next stays
      {"First", "", "abc", "a", 3},
      {"Previous", "", "abc", "a", 3},
      {"Add", "d", "abcd", "d", 4},  // Add after First appends at the end
      {"First", "", "abcd", "a", 4},
      {"InsertAfter", "x", "axbcd", "x", 5},
      {"Remove", "", "abcd", "b", 4},  // the cursor moves to the successor
      {"Next", "", "abcd", "c", 4},
      {"Next", "", "abcd", "d", 4},
      {"Remove", "", "abc", "c", 3},  // at the last record, to the predecessor
      {"Clear", "", "", "<null>", 0},
      {"InsertAfter", "e", "e", "e", 1},
      {"Remove", "", "", "<null>", 0},
      {"InsertBefore", "f", "f", "f", 1},
      {"InsertBefore", "g", "gf", "g", 2},
      {"Next", "", "gf", "f", 2},
      {"InsertBefore", "h", "ghf", "h", 3},
  };
  RecordList list;
  for (const Step& s : steps) {
    const std::string op = s.op;
    if (op == "Add") {
      EXPECT_TRUE(list.Add(Bytes(s.arg)));
    }
    if (op == "InsertAfter") {
      EXPECT_TRUE(list.InsertAfter(Bytes(s.arg)));
    }
    if (op == "InsertBefore") {
      EXPECT_TRUE(list.InsertBefore(Bytes(s.arg)));
    }
    if (op == "First") list.First();
    if (op == "Next") list.Next();
    if (op == "Previous") list.Previous();
    if (op == "Remove") list.Remove();
    if (op == "Clear") list.Clear();
    SCOPED_TRACE(op + " " + s.arg);
    EXPECT_EQ(Text(list.Current()), s.current);
    EXPECT_EQ(list.Count(), s.count);
    EXPECT_EQ(Walk(list), s.list);
  }
}

TEST(RecordListTest, EveryCopyEndsInAZeroByte) {
  RecordList list;
  ASSERT_TRUE(list.Add({}));
  EXPECT_EQ(list.Current()[0], 0) << "a record of length 0 is its single zero byte";
  EXPECT_EQ(list.CurrentLength(), 0u);
  const std::string unterminated = "abc";
  ASSERT_TRUE(list.Add(Bytes(unterminated)));
  EXPECT_EQ(Text(list.Current()), "abc");
  EXPECT_EQ(list.CurrentLength(), 3u);
  list.Current()[1] = 'X';  // records are changed in place through the cursor
  EXPECT_EQ(Text(list.Current()), "aXc");
}

TEST(RecordListTest, AnOversizedRecordIsRefusedAndTheListKept) {
  RecordList list;
  ASSERT_TRUE(list.Add(Bytes("a")));
  const std::vector<std::uint8_t> big(RecordList::kMaxRecordLength + 1, 1);
  EXPECT_FALSE(list.Add(big));
  EXPECT_FALSE(list.InsertAfter(big));
  EXPECT_FALSE(list.InsertBefore(big));
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(Text(list.Current()), "a");
}

TEST(RecordListTest, APlaceNotedIsFoundAgain) {
  RecordList list;
  for (const char* r : {"a", "b", "c"}) ASSERT_TRUE(list.Add(Bytes(r)));
  EXPECT_EQ(list.Position(), 2u);
  EXPECT_EQ(Text(list.MoveTo(1)), "b");
  EXPECT_EQ(list.Position(), 1u);
  EXPECT_EQ(list.MoveTo(3), nullptr) << "beyond the last record";
  EXPECT_EQ(Text(list.Current()), "b") << "the cursor stays";
  ASSERT_TRUE(list.InsertAfter(Bytes("x")));
  EXPECT_EQ(list.Position(), 2u);
  EXPECT_EQ(Walk(list), "abxc");
}

// Copies of the list's own records are added while the list's block grows,
// and records are removed from its middle until their room is taken back.
TEST(RecordListTest, OwnRecordsAreCopiedAndRemovedRoomIsTakenBack) {
  RecordList list;
  std::string expected;
  ASSERT_TRUE(list.Add(Bytes("r0")));
  expected = "r0";
  for (int i = 1; i < 200; ++i) {
    std::uint8_t* first = list.First();
    ASSERT_TRUE(list.Add({first, 2}));
    expected += "r0";
  }
  EXPECT_EQ(Walk(list), expected);
  ASSERT_TRUE(list.MoveTo(0) != nullptr);
  list.Current()[1] = '1';
  for (int i = 0; i < 150; ++i) {
    list.MoveTo(1);
    list.Remove();
  }
  list.Add(Bytes("end"));
  EXPECT_EQ(list.Count(), 51);
  EXPECT_EQ(Text(list.First()), "r1");
  std::string rest;
  for (std::uint8_t* p = list.Next(); p; p = list.Next()) rest += Text(p);
  std::string wanted;
  for (int i = 0; i < 49; ++i) wanted += "r0";
  EXPECT_EQ(rest, wanted + "end");
}

}  // namespace
}  // namespace tamup
