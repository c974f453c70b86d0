#pragma once

// The labels of an events.dat, first record to last: the order in which
// the scheduler will see the events.

#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace tamup::test {

inline constexpr std::size_t kEventSize = 416;

inline std::vector<std::string> EventLabels(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  EXPECT_EQ(bytes.size() % kEventSize, 0u) << path;
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < bytes.size() / kEventSize; ++i) {
    labels.push_back(RecordAt(path, kEventSize, i).GetText(0, 32));
  }
  return labels;
}

}  // namespace tamup::test
