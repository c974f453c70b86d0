#pragma once

// Appends one record to each of a set of files so that they stay in step:
// either every file receives its record whole, or every file is cut back to
// the length it had before. A data file and its index never disagree about
// how many records there are, and no file ends in a partial record.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "platform/file.h"

namespace tamup {

class AppendSet {
 public:
  // The files must be open for writing; they are positioned at their ends.
  explicit AppendSet(std::initializer_list<platform::File*> files);

  // Moves every file to its end and notes its length there.
  platform::Status Begin();
  // The length that file `index` (in the order given) had at Begin.
  std::uint64_t StartLength(std::size_t index) const { return starts_[index]; }
  // Writes one record to file `index`; on failure every file is cut back.
  // The files are written in the order given, a data file before its index.
  platform::Status Write(std::size_t index, std::span<const std::uint8_t> bytes);
  // Flushes file `index` to disk, so that what is written to the files after
  // it never reaches the disk before it; on failure every file is cut back.
  platform::Status Sync(std::size_t index);
  // Cuts every file back to its length at Begin, as a failed write does.
  void CutBack();

 private:
  std::vector<platform::File*> files_;
  std::vector<std::uint64_t> starts_;
};

}  // namespace tamup
