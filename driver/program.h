#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "driver/session.h"
#include "library/command_line.h"
#include "library/exit_status.h"

namespace tamup {

struct CommandLine {
  std::string what;  // empty when not given
  std::string from = ".\\";
  std::string to;
  // Every operand after `what`: from, to and any more, as given.
  std::vector<std::string> folders;
  bool short_names = false;
  bool help = false;     // "--help" stood anywhere on the line
  bool version = false;  // "--version" stood anywhere on the line
  // Every option given, and the first fault of the grammar itself.
  ParsedLine parsed;
};

// Scans the arguments (the program name left out) by the grammar of every
// kind's options together; which kind takes which is checked once the kind
// is known.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The whole program: banner, command line, one conversion. `args` excludes
// the program name; every file, the clock and every pause come through
// `env`. Returns the exit status.
int RunProgram(const std::vector<std::string>& args, Edition edition, std::ostream& out, std::ostream& err,
               platform::Env& env);

}  // namespace tamup
