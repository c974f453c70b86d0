#pragma once

// What tamup prints of itself: its name, the banner, the usage text and the
// help, the kinds' parts of them made from the kind table.

#include <ostream>

#include "driver/session.h"

namespace tamup {

const char* ProgramName(Edition edition);
// The old release the edition reads: "2.41" or "2.40".
const char* VersionText(Edition edition);

void PrintBanner(std::ostream& out, Edition edition);
// The usage text of the old release, which a missing or unknown kind gets.
void PrintUsage(std::ostream& out, Edition edition);
void PrintHelp(std::ostream& out, Edition edition);

}  // namespace tamup
