/*
 * Hands the words after the program name to RunDump and turns running out of memory into a message
 * and a failing exit status.
 */
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "dump/program.h"
#include "library/exit_status.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return tamup::dump::RunDump(args, std::cout, std::cerr, tamup::platform::Env::Default());
  } catch (const std::bad_alloc&) {
    std::cerr << "tamdump: out of memory\n";
    return tamup::kExitFailed;
  }
}
