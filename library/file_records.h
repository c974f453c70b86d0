#pragma once

// A data file divided into the records of its kind and read a batch at a
// time, so that a file of any size takes the same memory. A partial record
// at the end is kept apart, never dropped silently.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library/file_kinds.h"
#include "platform/file.h"
#include "platform/status.h"
#include "record/codec.h"

namespace tamup {

class RecordReader {
 public:
  // Records read at one call: big enough that a large file reads at the
  // speed of the disk, small enough that memory stays flat. Larger calls
  // are slower, not faster, into a buffer the C library maps by itself (as
  // it maps every large one): 4.4 GB from the system's cache took 0.6 s in
  // calls of 128 KiB, 2.1 s in calls of 256 KiB or 1 MiB.
  static constexpr std::size_t kBatchBytes = 128 * 1024;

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

  // Calls `each(n, record)` with every whole record in order, from record 0.
  template <typename Each>
  platform::Status ForEach(const Each& each) {
    std::vector<std::uint8_t> batch;
    RecordImage record(kind_->record_size);
    for (std::size_t first = 0; first < records_; first += PerBatch()) {
      const std::size_t count = std::min(PerBatch(), records_ - first);
      batch.resize(count * record.size());
      if (platform::Status s = Fill(OffsetOf(first), batch); !s.ok()) return s;
      for (std::size_t i = 0; i < count; ++i) {
        std::copy_n(batch.data() + i * record.size(), record.size(), record.data());
        each(first + i, record);
      }
    }
    return platform::Status::Ok();
  }
  // Calls `each` with the records numbered in `wanted`, in that order,
  // which is theirs in the file: each read alone where they are fewer than
  // the batches of the whole file, else a batch at a time and the others
  // passed over, so that it never takes more reads than ForEach.
  platform::Status ForEachOf(const std::vector<std::uint32_t>& wanted,
                             const std::function<void(std::size_t n, const RecordImage& record)>& each);
  // Reads record `n`. Records asked for one after the other, as the entries
  // of an index mostly point at them, come from a batch read ahead; a
  // record asked for out of turn is read alone.
  platform::Status Read(std::size_t n, RecordImage& record);

 private:
  platform::Status Fill(std::uint64_t offset, std::span<std::uint8_t> bytes);
  std::size_t PerBatch() const;

  platform::File file_;
  std::string path_;
  const FileKind* kind_ = nullptr;
  std::optional<RecordImage> header_;
  std::size_t records_ = 0;
  std::size_t tail_ = 0;
  // The records Read has at hand: `ahead_count_` from `ahead_first_`.
  std::vector<std::uint8_t> ahead_;
  std::size_t ahead_first_ = 0;
  std::size_t ahead_count_ = 0;
  std::size_t next_read_ = 0;  // the record that, asked for next, is read ahead from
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

// What of an index entry, or of a record of its data file, must agree for
// the entry to point at a record of the same key: the two keys are equal
// when the entry points at a record of its own key. Every key of an index
// is width() bytes long (a text padded with NULs to the room of the wider
// of its two fields, which no text holds), so that the keys of many records
// can lie in one block.
class IndexKey {
 public:
  explicit IndexKey(const FileKind& index);

  std::size_t width() const { return width_; }
  // Appends to `key` the key of an entry (`entry` true) or of a record.
  void Append(const RecordImage& image, bool entry, std::string& key) const;
  std::string Of(const RecordImage& image, bool entry) const;

 private:
  struct Part {
    const FieldInfo* entry;
    const FieldInfo* record;
    std::size_t width;
    bool checksum;
  };
  std::vector<Part> parts_;
  std::size_t width_ = 0;
};

// Follows an index entry into its data file.
platform::Status Follow(const FileKind& index, const RecordImage& entry, RecordReader& data, Target& target);

// The path of the data file that the index at `index_path` points into.
std::string DataPathOf(const std::string& index_path, const FileKind& index);

}  // namespace tamup
