#include "library/checksum.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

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
  // The explicit length 5 keeps the NUL and cd in the view; built from the bare literal, the view
  // would end at ab and the check would prove nothing.
  EXPECT_EQ(StringCrc32(std::string_view("ab\0cd", 5)), StringCrc32("ab")) << "the text ends at its NUL";
}

// Eight bytes are taken at a time: every length, every place of a NUL and
// every initial value give the checksum of the bytes taken one by one, up
// to the NUL.
TEST(ChecksumTest, StringCrc32TakesEightBytesAtATimeAsOneByOne) {
  const auto one_by_one = [](std::string_view text, std::uint32_t crc) {
    for (char c : text) {
      if (c == '\0') break;
      for (int bit = 0; bit < 8; ++bit) {
        const std::uint32_t low = (crc ^ (static_cast<std::uint8_t>(c) >> bit)) & 1;
        crc = (crc >> 1) ^ (low != 0 ? 0xEDB88320u : 0);
      }
    }
    return crc;
  };
  std::mt19937 random(11);
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t nul = 0; nul <= length; ++nul) {
      std::string text(length, 'x');
      for (char& c : text) c = static_cast<char>(1 + random() % 255);
      if (nul < length) text[nul] = '\0';
      const std::uint32_t initial = nul % 2 == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(random());
      ASSERT_EQ(StringCrc32(text, initial), one_by_one(text, initial)) << length << " " << nul;
    }
  }
}

// A journal tells damage from what it wrote by these: any one bit changed,
// any byte more or less, and the order of the parts change the checksum.
TEST(ChecksumTest, Checksum64ChangesWithEveryBitTheLengthAndTheOrderOfParts) {
  std::vector<std::uint8_t> bytes(719);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  std::set<std::uint64_t> sums = {Checksum64(bytes)};
  for (std::size_t bit = 0; bit < bytes.size() * 8; ++bit) {
    bytes[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    sums.insert(Checksum64(bytes));
    // Flipping the same bit again restores the buffer, so each sum stands for one changed bit: 719
    // * 8 = 5752 flips and the untouched bytes must give 5753 different sums.
    bytes[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
  }
  EXPECT_EQ(sums.size(), bytes.size() * 8 + 1);
  std::set<std::uint64_t> zeros;
  for (std::size_t length = 0; length <= 100; ++length) zeros.insert(Checksum64(std::vector<std::uint8_t>(length)));
  EXPECT_EQ(zeros.size(), 101u);
  const std::uint64_t a = Checksum64(std::span(bytes).first(100)), b = Checksum64(std::span(bytes).last(100));
  EXPECT_NE(CombineChecksums(CombineChecksums(0, a), b), CombineChecksums(CombineChecksums(0, b), a));
  EXPECT_EQ(Checksum64(bytes), Checksum64(std::vector<std::uint8_t>(bytes))) << "the same bytes, the same checksum";
}

TEST(ChecksumTest, XorWithKeyScramblesAllButTheKeysOwnBytesAndUndoesItself) {
  struct Case {
    std::string text, key, scrambled;
  };
  // A byte equal to the key byte at its place stays, where a plain XOR would give 0: AB with AC
  // keeps A, while B ^ C gives 1.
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
