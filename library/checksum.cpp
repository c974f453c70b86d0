#include "library/checksum.h"

#include <array>

namespace tamup {
namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

std::uint32_t StringCrc32(std::string_view text, std::uint32_t initial) {
  std::uint32_t crc = initial;
  for (char c : text) {
    if (c == '\0') break;
    crc = kTable[(crc ^ static_cast<std::uint8_t>(c)) & 0xFF] ^ (crc >> 8);
  }
  return crc;
}

void XorWithKey(std::string& text, std::string_view key) {
  const std::size_t key_length = key.find('\0') == std::string_view::npos ? key.size() : key.find('\0');
  if (key_length == 0) return;
  std::size_t k = 0;
  for (char& c : text) {
    if (c == '\0') break;
    if (c != key[k]) c = static_cast<char>(c ^ key[k]);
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

}  // namespace tamup
