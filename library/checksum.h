#pragma once

// Index files store a checksum of each name instead of the name, and a
// password only as its checksum.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tamup {

// The CRC-32 (reflected polynomial 0xEDB88320) of the text's bytes up to its
// first NUL, started from `initial` and, unlike the usual CRC-32, not
// inverted at the end. Every file of the new release uses 0xFFFFFFFF.
std::uint32_t StringCrc32(std::string_view text, std::uint32_t initial = 0xFFFFFFFFu);

// A 64-bit checksum of any bytes, for a file of this program to tell
// whether bytes it wrote, or found, are still the same: fast enough to cover
// every record of a large file, and no protection against anyone who wants
// to forge it. The checksums of parts in a row fold into one, in order,
// through CombineChecksums.
std::uint64_t Checksum64(std::span<const std::uint8_t> bytes);
std::uint64_t CombineChecksums(std::uint64_t so_far, std::uint64_t next);

// The old release's reversible scramble: each byte of `text` is combined by
// XOR with the matching byte of `key` (repeated), except where the two are
// equal, so no NUL can arise. Applying it twice restores the text.
void XorWithKey(std::string& text, std::string_view key);

// Letters a to z become A to Z; nothing else changes.
std::string UpperCase(std::string_view text);
// The same, in the text's own buffer, for texts such as a password that
// must not be copied.
void UpperCaseInPlace(std::string& text);
// Letters A to Z become a to z; nothing else changes.
std::string LowerCase(std::string_view text);
// The two texts are the same but for the letter case of a to z.
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tamup
