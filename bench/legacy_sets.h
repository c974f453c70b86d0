#pragma once

// Large legacy data sets for the benchmark, written from code with the
// layouts the conversions read.

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace tamup::bench {

// Writes config.dat and the legacy file of `kind` with `count` records into
// `folder` (which ends in a separator or is empty).
platform::Status MakeLegacySet(const std::string& kind, unsigned count, unsigned seed, const std::string& folder);

// The size of one record of an output file of the program, by the file's
// name; 0 for a name the program does not write.
std::size_t OutputRecordSize(const std::string& name);

}  // namespace tamup::bench
