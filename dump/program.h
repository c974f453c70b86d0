#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/env.h"

namespace tamup::dump {

// The whole of tamdump: the command line, then showing files or checking a
// folder. `args` excludes the program name. Returns the exit status: 0 when
// all went well, 1 for bad usage, 2 when a file could not be read whole or
// the check found anything. Every file is read through `env`.
int RunDump(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, platform::Env& env);

}  // namespace tamup::dump
