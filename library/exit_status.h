#pragma once

// The exit status of both programs.

namespace tamup {

inline constexpr int kExitConverted = 0;
inline constexpr int kExitUsage = 1;
inline constexpr int kExitFailed = 2;

}  // namespace tamup
