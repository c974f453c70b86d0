#pragma once

// Memory of many megabytes that a store fills from its start, taken in large
// pages where the system offers them (Linux's transparent huge pages on
// request), so that filling it costs a fault every 2 MiB rather than every
// 4 KiB, each fault costing more than the bytes written. Elsewhere it is
// plain memory: what it holds is the same either way.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tamup::platform {

class LargeBuffer {
 public:
  LargeBuffer() = default;
  // Throws std::bad_alloc when there is no room. Room never written costs
  // no memory.
  explicit LargeBuffer(std::size_t size);

  std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(std::uint8_t* data) const;
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
};

}  // namespace tamup::platform
