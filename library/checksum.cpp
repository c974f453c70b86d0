#include "library/checksum.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tamup {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    // Each step shifts out one bit and folds the polynomial in when that bit was 1. For i = 128,
    // seven shifts leave 1 and the eighth gives 0xEDB88320.
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

// kSliced[k][b]: the checksum of byte b followed by k zero bytes, so that
// eight bytes are taken in one step of eight look-ups that the processor
// makes at once, rather than eight steps one after the other.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeSliced() {
  std::array<std::array<std::uint32_t, 256>, 8> sliced{};
  sliced[0] = MakeTable();
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::uint32_t b = 0; b < 256; ++b) {
      const std::uint32_t c = sliced[k - 1][b];
      sliced[k][b] = sliced[0][c & 0xFF] ^ (c >> 8);
    }
  }
  return sliced;
}

constexpr std::array<std::array<std::uint32_t, 256>, 8> kSliced = MakeSliced();

// True when one of the eight bytes of `word` is 0.
constexpr bool HasZeroByte(std::uint64_t word) {
  return ((word - 0x0101010101010101u) & ~word & 0x8080808080808080u) != 0;
}

// Four independent lanes of multiply and rotate over 32 bytes at a time, so
// that the processor works on them at once, then a mix that spreads every
// bit over the whole result.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87u;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Fu;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9u;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63u;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5u;

// `by` must lie in 1 to 63, since shifting a 64-bit value by 64 is undefined.
constexpr std::uint64_t RotateLeft(std::uint64_t value, int by) { return (value << by) | (value >> (64 - by)); }

// Eight bytes as a little-endian number, on every machine alike.
std::uint64_t Word(const std::uint8_t* at) {
  std::uint64_t value = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Copied rather than read through a cast pointer, as `at` need not be aligned.
    std::memcpy(&value, at, sizeof value);
  } else {
    for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
  }
  return value;
}

std::uint64_t Round(std::uint64_t lane, std::uint64_t word) { return RotateLeft(lane + word * kPrime2, 31) * kPrime1; }

// A product carries bits only upward, so the right shifts bring the high bits back down.
std::uint64_t Mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= kPrime2;
  value ^= value >> 29;
  value *= kPrime3;
  return value ^ (value >> 32);
}

}  // namespace

std::uint32_t StringCrc32(std::string_view text, std::uint32_t initial) {
  std::uint32_t crc = initial;
  const auto* at = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::uint8_t* const end = at + text.size();
  // Eight bytes at a time up to the eight that hold the NUL, if any.
  for (; end - at >= 8; at += 8) {
    const std::uint64_t word = Word(at);
    if (HasZeroByte(word)) break;
    const std::uint64_t mixed = word ^ crc;
    crc = kSliced[7][mixed & 0xFF] ^ kSliced[6][(mixed >> 8) & 0xFF] ^ kSliced[5][(mixed >> 16) & 0xFF] ^
          kSliced[4][(mixed >> 24) & 0xFF] ^ kSliced[3][(mixed >> 32) & 0xFF] ^ kSliced[2][(mixed >> 40) & 0xFF] ^
          kSliced[1][(mixed >> 48) & 0xFF] ^ kSliced[0][mixed >> 56];
  }
  for (; at < end && *at != 0; ++at) crc = kTable[(crc ^ *at) & 0xFF] ^ (crc >> 8);
  return crc;
}

// 45 bytes, for example, go through as one 32-byte block, one 8-byte word and five single bytes.
std::uint64_t Checksum64(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* at = bytes.data();
  const std::uint8_t* const end = at + bytes.size();
  std::uint64_t sum = kPrime5;
  if (bytes.size() >= 32) {
    std::uint64_t lanes[4] = {kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1};
    for (; end - at >= 32; at += 32) {
      for (int i = 0; i < 4; ++i) lanes[i] = Round(lanes[i], Word(at + 8 * i));
    }
    sum = RotateLeft(lanes[0], 1) + RotateLeft(lanes[1], 7) + RotateLeft(lanes[2], 12) + RotateLeft(lanes[3], 18);
    for (std::uint64_t lane : lanes) sum = (sum ^ Round(0, lane)) * kPrime1 + kPrime4;
  }
  sum += bytes.size();
  for (; end - at >= 8; at += 8) sum = RotateLeft(sum ^ Round(0, Word(at)), 27) * kPrime1 + kPrime4;
  for (; at < end; ++at) sum = RotateLeft(sum ^ (*at * kPrime5), 11) * kPrime1;
  return Mix(sum);
}

std::uint64_t CombineChecksums(std::uint64_t so_far, std::uint64_t next) {
  // Only `so_far` is rotated and multiplied, which makes the order of the parts count.
  return Mix(RotateLeft(so_far, 23) * kPrime1 + next);
}

void XorWithKey(std::string& text, std::string_view key) {
  const std::size_t key_length = key.find('\0') == std::string_view::npos ? key.size() : key.find('\0');
  // Without this an empty key would be indexed below.
  if (key_length == 0) return;
  std::size_t k = 0;
  for (char& c : text) {
    if (c == '\0') break;
    // The XOR of a byte that is not NUL never equals the key byte, so a second pass changes back
    // just the bytes changed here.
    if (c != key[k]) c = static_cast<char>(c ^ key[k]);
    // The key moves on past bytes left alone too, which keeps both passes paired alike.
    if (++k == key_length) k = 0;
  }
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  UpperCaseInPlace(upper);
  return upper;
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

void UpperCaseInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

// Compared a letter at a time: addresses are read with it for every link.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace tamup
