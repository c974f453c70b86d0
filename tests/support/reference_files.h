#pragma once

// For tests that run a fast path and its reference on copies of one file
// and compare what each leaves.

#include <string>

#include "tests/support/scratch.h"

namespace tamup::test {

// Puts `bytes` in the file; no bytes stand for no file at all.
void PlaceFile(const std::string& path, const Bytes& bytes);

// The file at `path` exists exactly when the one at `reference` does, with
// the same bytes.
void ExpectSameFile(const std::string& path, const std::string& reference);

}  // namespace tamup::test
