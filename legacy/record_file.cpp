/*
 * Hands out fixed-size records from a block buffer, refilled only when all it held is used up.
 */
#include "legacy/record_file.h"

#include <algorithm>

namespace tamup::legacy {

using platform::Status;

namespace {
constexpr std::size_t kReadSize = 64 * 1024;
}  // namespace

// Rounds 64 KiB down to whole records, but at least one: 640-byte records give 102, or 65280
// bytes.
RecordFile::RecordFile(std::string path, std::size_t record_size)
    : path_(std::move(path)),
      record_size_(record_size),
      buffer_(record_size * std::max<std::size_t>(1, kReadSize / record_size)) {}

Status RecordFile::Open(platform::Env& env) { return file_.Open(env, path_, platform::kReadOnly); }

Status RecordFile::Next(RecordImage& record, bool& got) {
  got = false;
  if (next_ == held_ && file_.is_open()) {
    next_ = held_ = 0;
    if (Status s = file_.Read(buffer_, held_); !s.ok()) return s;
    // A read comes back short only at the end of the file.
    if (held_ < buffer_.size()) (void)file_.Close();
  }
  // Also reached with nothing left. Moving next_ to held_ keeps a repeated call from counting the
  // same partial record twice.
  if (held_ - next_ < record_size_) {
    trailing_ += held_ - next_;
    next_ = held_;
    return Status::Ok();
  }
  std::copy_n(buffer_.begin() + static_cast<std::ptrdiff_t>(next_), record_size_, record.data());
  next_ += record_size_;
  got = true;
  ++read_;
  return Status::Ok();
}

}  // namespace tamup::legacy
