#pragma once

// Records of a fixed size moved between a file and memory a chunk at a
// time, for the node store and its batches: read in the order of their
// numbers, and written one after the other.

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/file.h"
#include "platform/status.h"

namespace tamup {

// Record `i` stands at `base` + i records of `file`, and there are `count`.
class ChunkReader {
 public:
  ChunkReader(platform::File& file, std::size_t size, std::uint64_t base, std::uint64_t count, std::size_t chunk)
      : file_(file), size_(size), base_(base), count_(count), chunk_records_(chunk) {}

  platform::Status At(std::uint64_t i, std::span<const std::uint8_t>& record) {
    if (i < start_ || i >= start_ + chunk_.size() / size_) {
      chunk_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(chunk_records_, count_ - i) * size_));
      if (platform::Status s = file_.Seek(static_cast<std::int64_t>(base_ + i * size_), platform::Origin::Start);
          !s.ok()) {
        return s;
      }
      std::size_t got = 0;
      if (platform::Status s = file_.Read(chunk_, got); !s.ok()) return s;
      if (got != chunk_.size())
        return platform::Status::Failed(file_.name(), "holds fewer bytes than were written to it");
      start_ = i;
    }
    record = std::span(chunk_).subspan(static_cast<std::size_t>((i - start_) * size_), size_);
    return platform::Status::Ok();
  }

 private:
  platform::File& file_;
  std::size_t size_;
  std::uint64_t base_;
  std::uint64_t count_;
  std::size_t chunk_records_;
  std::uint64_t start_ = 0;
  std::vector<std::uint8_t> chunk_;
};

// Writes records one after the other from `offset` of `file` on, `chunk`
// bytes at a time; the file may be read elsewhere in between.
class ChunkWriter {
 public:
  ChunkWriter(platform::File& file, std::uint64_t offset, std::size_t chunk)
      : file_(file), offset_(offset), chunk_bytes_(chunk) {
    chunk_.reserve(chunk);
  }

  platform::Status Put(std::span<const std::uint8_t> record) {
    chunk_.insert(chunk_.end(), record.begin(), record.end());
    return chunk_.size() < chunk_bytes_ ? platform::Status::Ok() : Flush();
  }
  platform::Status Flush() {
    if (chunk_.empty()) return platform::Status::Ok();
    platform::Status s = file_.Seek(static_cast<std::int64_t>(offset_), platform::Origin::Start);
    if (s.ok()) s = file_.Write(chunk_);
    offset_ += chunk_.size();
    chunk_.clear();
    return s;
  }

 private:
  platform::File& file_;
  std::uint64_t offset_;
  std::size_t chunk_bytes_;
  std::vector<std::uint8_t> chunk_;
};

}  // namespace tamup
