#pragma once

// Walks a file of the old release: a plain sequence of fixed-size records
// with no header, handed out one record at a time until the first short
// read. The file is read some 64 KiB at a time, so that a large file costs
// few reads.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"
#include "record/codec.h"

namespace tamup::legacy {

class RecordFile {
 public:
  RecordFile(std::string path, std::size_t record_size);

  const std::string& path() const { return path_; }
  std::size_t record_size() const { return record_size_; }
  platform::Status Open(platform::Env& env);
  // Reads the next whole record into `record` (of the record size) and sets
  // `got` to true, or sets it to false at the end. The bytes of a partial
  // last record are counted in trailing_bytes().
  platform::Status Next(RecordImage& record, bool& got);
  std::size_t trailing_bytes() const { return trailing_; }
  // The whole records handed out so far.
  std::size_t records_read() const { return read_; }

 private:
  std::string path_;
  std::size_t record_size_;
  std::size_t trailing_ = 0;
  std::size_t read_ = 0;
  platform::File file_;
  std::vector<std::uint8_t> buffer_;  // whole records
  std::size_t next_ = 0;              // where the next record starts in it
  std::size_t held_ = 0;              // how much of it the last read filled
};

}  // namespace tamup::legacy
