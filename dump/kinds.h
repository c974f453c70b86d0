#pragma once

// The kinds of file tamdump reads: those of the new release and those of
// the old one, each known by its file name.

#include <string_view>
#include <vector>

#include "library/file_kinds.h"

namespace tamup::dump {

const std::vector<FileKind>& OldKinds();

// The kind of the file named `path` (its last component, letter case
// aside); null when there is none of that name in the release.
const FileKind* KindOfFile(std::string_view path, bool old);
const FileKind* KindNamed(std::string_view name, bool old);

}  // namespace tamup::dump
