#include "library/checksum.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(StringCrc32(std::string_view("ab\0cd", 5)), StringCrc32("ab")) << "the text ends at its NUL";
}

// Eight bytes are taken at a time: every length, and a NUL anywhere, give
// the checksum of one byte at a time.
TEST(ChecksumTest, StringCrc32OfEveryLengthAndNulIsThatOfOneByteAtATime) {
  const auto bytewise = [](std::string_view text, std::uint32_t crc) {
    for (const char c : text) {
      if (c == '\0') break;
      crc ^= static_cast<std::uint8_t>(c);
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc;
  };
  std::string text;
  for (int i = 0; i < 40; ++i) text += static_cast<char>(0x80 + i * 37);
  for (std::size_t length = 0; length <= text.size(); ++length) {
    const std::string_view part(text.data(), length);
    EXPECT_EQ(StringCrc32(part), bytewise(part, 0xFFFFFFFFu)) << length;
    EXPECT_EQ(StringCrc32(part, 0x12345678u), bytewise(part, 0x12345678u)) << length;
    std::string with_nul(part);
    with_nul.insert(length / 2, 1, '\0');
    EXPECT_EQ(StringCrc32(with_nul), bytewise(part.substr(0, length / 2), 0xFFFFFFFFu)) << length;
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
