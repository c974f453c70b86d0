#include <gtest/gtest.h>

#include "library/checksum.h"

namespace tamup {
namespace {

TEST(ChecksumTest, StringCrc32IsTheUninvertedCrcOfTheBytes) {
  struct Case {
    const char* text;
    std::uint32_t crc;
  };
  const Case cases[] = {
      {"", 0xFFFFFFFFu},
      {"abc", 0xCADBBE3Du},  // the standard CRC-32 of abc, 0x352441C2, inverted
      {"ABC", ~0xA3830348u},
      {"123456789", ~0xCBF43926u},
  };
  for (const Case& c : cases) EXPECT_EQ(StringCrc32(c.text), c.crc) << c.text;
  EXPECT_NE(StringCrc32("abc"), StringCrc32("ABC"));
  EXPECT_EQ(StringCrc32(std::string_view("ab\0cd", 5)), StringCrc32("ab")) << "the text ends at its NUL";
}

TEST(ChecksumTest, XorWithKeyScramblesAllButTheKeysOwnBytesAndUndoesItself) {
  struct Case {
    std::string text, key, scrambled;
  };
  const Case cases[] = {
      {"xax", "x", std::string("x") + char('a' ^ 'x') + "x"},
      {"", "key", ""},
      {"secret", "", "secret"},
      {"AB", "AC", std::string("A") + char('B' ^ 'C')},
      {"abcd", "ab", "ab" + std::string{char('c' ^ 'a'), char('d' ^ 'b')}},  // the key repeats
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    XorWithKey(text, c.key);
    EXPECT_EQ(text, c.scrambled) << c.text << " with " << c.key;
    XorWithKey(text, c.key);
    EXPECT_EQ(text, c.text) << "twice restores " << c.text;
  }
}

}  // namespace
}  // namespace tamup
