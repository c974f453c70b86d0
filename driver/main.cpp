/*
 * Hands the command line and the edition fixed at build time to RunProgram, whose result becomes
 * the exit code; running out of memory there ends in a message and kExitFailed.
 */
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "driver/program.h"

#ifndef TAMUP_EDITION
#error "TAMUP_EDITION selects the old release the program reads: 241 or 240"
#endif

int main(int argc, char** argv) {
  // 240 gives Release240; any other number, not just 241, gives Release241.
  constexpr tamup::Edition kEdition = TAMUP_EDITION == 240 ? tamup::Edition::Release240 : tamup::Edition::Release241;
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return tamup::RunProgram(args, kEdition, std::cout, std::cerr, tamup::platform::Env::Default());
  } catch (const std::bad_alloc&) {
    // Only literals are streamed, so the message builds no string while memory is short.
    std::cerr << (kEdition == tamup::Edition::Release240 ? "tamup240" : "tamup") << ": out of memory\n";
    return tamup::kExitFailed;
  }
}
