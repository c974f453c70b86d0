#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "driver/session.h"
#include "library/exit_status.h"

namespace tamup {

struct CommandLine {
  std::string what;  // empty when not given
  std::string from = ".\\";
  std::string to;
  bool short_names = false;
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The whole program: banner, command line, one conversion. `args` excludes
// the program name. Returns the exit status.
int RunProgram(const std::vector<std::string>& args, Edition edition, std::ostream& out, std::ostream& err,
               std::function<std::uint32_t()> clock);

}  // namespace tamup
