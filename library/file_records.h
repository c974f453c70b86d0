#pragma once

// A data file read whole and divided into the records of its kind, as far
// as it goes: a partial record at the end is kept apart, never dropped
// silently.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/codec.h"
#include "library/file_kinds.h"
#include "platform/status.h"

namespace tamup {

struct FileRecords {
  std::optional<RecordImage> header;  // of a kind with a header, when it is whole
  std::vector<RecordImage> records;
  std::size_t tail = 0;  // bytes at the end that are not a whole header or record

  // Where record `n` (from 0) starts in the file.
  std::size_t OffsetOf(const FileKind& kind, std::size_t n) const { return kind.header_size + n * kind.record_size; }
};

// Reads `path` as a file of `kind`; the file is only ever opened to read.
platform::Status ReadRecords(const std::string& path, const FileKind& kind, FileRecords& out);

// What an index entry points at in its data file.
struct Target {
  bool exists = false;  // a whole record of the data file starts at the entry's offset
  std::size_t record = 0;  // its number, from 0
  bool same_key = false;
};

Target Follow(const FileKind& index, const RecordImage& entry, const FileKind& data, const FileRecords& records);

// The path of the data file that the index at `index_path` points into.
std::string DataPathOf(const std::string& index_path, const FileKind& index);

}  // namespace tamup
