#pragma once

#include <string>

#include "library/checksum.h"

namespace tamup {

// The echo link, node and packer stores put their file names after the destination
// folder and add a backslash when the folder text does not end in a
// separator, so that "C:\NEW" and "C:\NEW\" name the same files. An empty
// folder is the current directory. A slash counts as a separator too, as it
// does everywhere in the file layer.
inline std::string FolderPrefix(const std::string& folder) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder;
  return folder + "\\";
}

// The new release names its files in lower case, but a folder is the
// sysop's and is found as written: "Out/" is not "out/" where both exist.
inline std::string LowerCaseFileName(const std::string& path) {
  const std::size_t name = path.find_last_of("\\/") + 1;  // 0 when there is no folder
  return path.substr(0, name) + LowerCase(path.substr(name));
}

}  // namespace tamup
