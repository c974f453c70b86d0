#pragma once

#include <cstdint>

#include "platform/file.h"

namespace tamup {

// Hands the bytes written to a file one after the other to the system to
// begin writing to disk, each further kBytes of whole pages at once, so that
// the flush that follows finds little left to wait for. Only whole pages:
// a page the next write goes into again would be written twice. A hint, so
// what is on the disk after the flush, and when, is the same without it.
class WritebackAhead {
 public:
  static constexpr std::uint64_t kBytes = std::uint64_t{1} << 20;
  static constexpr std::uint64_t kPageBytes = 4096;

  explicit WritebackAhead(platform::File& file, std::uint64_t from = 0) : file_(file) { Restart(from); }

  // The writing goes on from `from`; what lies before it is flushed.
  void Restart(std::uint64_t from) { from_ = from / kPageBytes * kPageBytes; }
  // The bytes up to `end` are written.
  void Written(std::uint64_t end) {
    const std::uint64_t whole_pages_end = end / kPageBytes * kPageBytes;
    if (whole_pages_end < from_ + kBytes) return;
    file_.StartWriteback(from_, whole_pages_end - from_);
    from_ = whole_pages_end;
  }

 private:
  platform::File& file_;
  std::uint64_t from_ = 0;
};

}  // namespace tamup
