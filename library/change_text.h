#pragma once

#include <string>
#include <string_view>

#include "record/escaped.h"

namespace tamup {

// How every warning of a text that was changed reads after the record it is
// of: the field by what it holds, what was done to it, and the text as it
// was and as it is now, so that the sysop can put it right in the new files.
// The texts come from the data and are shown escaped.
inline std::string ChangeText(std::string_view field, std::string_view change, std::string_view was,
                              std::string_view now) {
  return std::string(field) + " " + std::string(change) + ": was \"" + Escaped(was) + "\", now \"" + Escaped(now) +
         "\"";
}

// ChangeText for a text cut to the `width` - 1 characters its field holds.
inline std::string CutText(std::string_view field, std::size_t width, std::string_view was, std::string_view now) {
  return ChangeText(field, "was cut to " + std::to_string(width - 1) + " characters", was, now);
}

}  // namespace tamup
