#pragma once

// The sample data set converted as a sysop would: every kind in the order
// the README gives, run from inside the new folder so that limits.dat and
// stats.dat land there too.

#include <string>
#include <vector>

#include "driver/kind_table.h"
#include "tests/support/scratch.h"

namespace tamup::test {

// The kinds' keywords in the README's order, which is migrate's.
inline const std::vector<std::string> kSysopOrder = [] {
  std::vector<std::string> keywords;
  for (const KindRow* row : KindsInMigrateOrder()) keywords.emplace_back(row->keyword());
  return keywords;
}();

// Writes the sample into `old_folder` and converts it into `new_folder`,
// both under the current directory, which stays as it was.
void ConvertSample(const std::string& old_folder, const std::string& new_folder);

// Runs tamdump in-process through `env`, or through a FaultEnv of its own.
RunResult RunTamdump(const std::vector<std::string>& args);
RunResult RunTamdump(platform::Env& env, const std::vector<std::string>& args);

}  // namespace tamup::test
