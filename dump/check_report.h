#pragma once

// The report of tamdump --check: the findings, of each kind in each file
// the first few and how many more there are (or, with `all`, every one, as
// the check makes it), then one line of counts per file that is there, by
// kind of finding, and one naming the files that are not.

#include <cstddef>
#include <ostream>
#include <string>

#include "library/diagnostics.h"
#include "library/folder_check.h"
#include "platform/env.h"

namespace tamup::dump {

// Checks `folder`, writes the report to `out` and reports the files that
// could not be read to `diag`; returns the number of findings that count
// as damage: with `strict`, the notes too.
std::size_t ReportCheck(platform::Env& env, const std::string& folder, bool strict, bool all, std::ostream& out,
                        Diagnostics& diag);

}  // namespace tamup::dump
