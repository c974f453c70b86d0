#pragma once

#include <string>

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

}  // namespace tamup
