#pragma once

// A data file divided into the records of its kind and read a batch at a
// time, so that a file of any size takes the same memory. A partial record
// at the end is kept apart, never dropped silently.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "library/file_kinds.h"
#include "platform/file.h"
#include "platform/status.h"
#include "record/codec.h"

namespace tamup {

class RecordReader {
 public:
  // Opens `path` to read only, as a file of `kind`, and reads its header.
  platform::Status Open(platform::Env& env, const std::string& path, const FileKind& kind);

  const FileKind& kind() const { return *kind_; }
  const std::string& path() const { return path_; }
  // Of a kind with a header, when it is whole.
  const std::optional<RecordImage>& header() const { return header_; }
  // The whole records the file held when it was opened.
  std::size_t records() const { return records_; }
  // Bytes at the end that are not a whole header or record.
  std::size_t tail() const { return tail_; }
  // Where record `n` (from 0) starts in the file.
  std::uint64_t OffsetOf(std::size_t n) const { return kind_->header_size + std::uint64_t{n} * kind_->record_size; }

  // Calls `each` with every whole record in order, from record 0.
  platform::Status ForEach(const std::function<void(std::size_t n, const RecordImage& record)>& each);
  // Reads record `n` alone.
  platform::Status Read(std::size_t n, RecordImage& record);

 private:
  platform::Status Fill(std::uint64_t offset, std::span<std::uint8_t> bytes);

  platform::File file_;
  std::string path_;
  const FileKind* kind_ = nullptr;
  std::optional<RecordImage> header_;
  std::size_t records_ = 0;
  std::size_t tail_ = 0;
};

// What an index entry points at in its data file.
struct Target {
  bool exists = false;     // a whole record of the data file starts at the entry's offset
  std::size_t record = 0;  // its number, from 0
  bool same_key = false;
};

// The record number an index entry's offset names in a data file of
// `records` records; none when no whole record starts there.
std::optional<std::size_t> PointedRecord(const FileKind& index, const RecordImage& entry, const FileKind& data,
                                         std::size_t records);

// What of an index entry (`entry` true) or of a record of its data file
// must agree for the entry to point at a record of the same key: the two
// are equal when the entry points at a record of its own key.
std::string KeyOf(const FileKind& index, const RecordImage& image, bool entry);

// Follows an index entry into its data file.
platform::Status Follow(const FileKind& index, const RecordImage& entry, RecordReader& data, Target& target);

// The path of the data file that the index at `index_path` points into.
std::string DataPathOf(const std::string& index_path, const FileKind& index);

}  // namespace tamup
