#pragma once

#include <string>
#include <string_view>

namespace tamup {

// A text of the data as it may be shown on a terminal: every byte outside
// printable ASCII as \xHH, so that control bytes stored in a record (an
// escape sequence in a user's location) are seen rather than obeyed.
std::string Escaped(std::string_view text);
// Escaped(text) put at the end of `out`, for a text built of several parts.
void AppendEscaped(std::string& out, std::string_view text);

}  // namespace tamup
