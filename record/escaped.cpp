/*
 * Builds a printable copy of a text byte by byte; a backslash already there passes unchanged, so
 * the result cannot be turned back unambiguously.
 */
#include "record/escaped.h"

#include <cstdio>

namespace tamup {

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    }
  }
  return out;
}

}  // namespace tamup
