#pragma once

// The exit status of both programs.

namespace tamup {

inline constexpr int kExitConverted = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitFailed = 2;
// A migrate stopped by Ctrl-C (SIGINT) before it changed anything: 128 plus
// the signal's number, as a shell reports a program that signal ended.
inline constexpr int kExitInterrupted = 130;

}  // namespace tamup
