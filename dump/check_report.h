#pragma once

// The report of tamdump --check: one line per finding, then one line of
// counts per file that is there and one naming the files that are not.

#include <cstddef>
#include <ostream>

#include "library/diagnostics.h"
#include "library/folder_check.h"

namespace tamup::dump {

// Writes the report of `check` to `out` and reports the files that could
// not be read to `diag`; returns the number of findings that count as
// damage: with `strict`, the notes too.
std::size_t PrintCheck(const FolderCheck& check, bool strict, std::ostream& out, Diagnostics& diag);

}  // namespace tamup::dump
