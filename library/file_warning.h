#pragma once

#include <string>

namespace tamup {

// Something a store found and put right in one of its files, for the sysop
// to be told: the file and what was done.
struct FileWarning {
  std::string file;
  std::string text;
};

}  // namespace tamup
