#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/session.h"
#include "library/exit_status.h"

namespace tamup {

// An option of the form "--name" that a kind of data takes, with or without
// a value in the argument after it.
struct Option {
  std::string_view name;
  bool takes_value = false;
};

struct CommandLine {
  std::string what;  // empty when not given
  std::string from = ".\\";
  std::string to;
  int folders = 0;  // how many arguments stood after `what`: from, to and any more
  bool short_names = false;
  bool help = false;     // "--help" stood anywhere on the line
  bool version = false;  // "--version" stood anywhere on the line
  // The options of `known` given, in their order, each with its value.
  std::vector<std::pair<std::string, std::string>> options;
  // The first argument that starts with "--" and is none of `known`; empty
  // when there is none.
  std::string unknown;
  // An option of `known` that stood last, without the value it takes.
  std::string missing_value;
};

// Scans the arguments (the program name left out). `known` holds every
// option that some kind takes; which kind takes which is checked when the
// kind is known.
CommandLine ParseCommandLine(const std::vector<std::string>& args, std::span<const Option> known = {});

// The whole program: banner, command line, one conversion. `args` excludes
// the program name; every file, the clock and every pause come through
// `env`. Returns the exit status.
int RunProgram(const std::vector<std::string>& args, Edition edition, std::ostream& out, std::ostream& err,
               platform::Env& env);

}  // namespace tamup
