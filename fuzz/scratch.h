#pragma once

// The scratch folder of one fuzz process, made once under the system's
// temporary folder and used by every input.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tamup::fuzz {

// `prefix` starts the folder's name, so that the targets' folders can be
// told apart.
inline std::filesystem::path Scratch(const char* prefix) {
  static const std::filesystem::path folder = [prefix] {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  return folder;
}

}  // namespace tamup::fuzz
