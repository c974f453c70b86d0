#include "record/escaped.h"

#include <algorithm>
#include <cstdio>

namespace tamup {

std::string Escaped(std::string_view text) {
  std::string out;
  AppendEscaped(out, text);
  return out;
}

void AppendEscaped(std::string& out, std::string_view text) {
  // Most texts shown need no escape: they are copied whole.
  const auto printable = [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
  };
  if (std::all_of(text.begin(), text.end(), printable)) {
    out += text;
    return;
  }
  out.reserve(out.size() + text.size());
  for (const char c : text) {
    if (printable(c)) {
      out += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
      out += escape;
    }
  }
}

}  // namespace tamup
