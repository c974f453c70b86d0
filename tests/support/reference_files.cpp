/*
 * Puts a test file into a given state, present or absent, and compares two files: existence first,
 * then bytes if there are any.
 */
#include "tests/support/reference_files.h"

#include <filesystem>

namespace tamup::test {

void PlaceFile(const std::string& path, const Bytes& bytes) {
  if (bytes.empty()) {
    std::filesystem::remove(path);
  } else {
    WriteBytes(path, bytes);
  }
}

void ExpectSameFile(const std::string& path, const std::string& reference) {
  ASSERT_EQ(Exists(path), Exists(reference)) << path;
  if (Exists(reference)) {
    EXPECT_EQ(ReadBytes(path), ReadBytes(reference)) << path;
  }
}

}  // namespace tamup::test
