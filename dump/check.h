#pragma once

// Checks a folder of the new release for damage: every file tamdump knows
// is read as far as it goes and every finding is reported, never only the
// first. Nothing is written.

#include <cstddef>
#include <ostream>
#include <string>

#include "driver/diagnostics.h"

namespace tamup::dump {

// Writes one line per finding, "<file>: <record>: <cause>", then one line
// of counts per file, and returns the number of findings. A file that
// cannot be read is reported to `diag`.
std::size_t CheckFolder(const std::string& folder, std::ostream& out, Diagnostics& diag);

}  // namespace tamup::dump
