#include "platform/memory.h"

#include <new>

#include "platform/os_file.h"

namespace tamup::platform {
namespace {

// Large pages lie on their own boundaries: memory that starts on one and
// ends on one is taken in them from its first byte to its last.
constexpr std::size_t kLargePageBytes = std::size_t{2} << 20;
constexpr std::align_val_t kLargePage{kLargePageBytes};

std::size_t WholePages(std::size_t size) { return (size + kLargePageBytes - 1) / kLargePageBytes * kLargePageBytes; }

}  // namespace

LargeBuffer::LargeBuffer(std::size_t size)
    : data_(static_cast<std::uint8_t*>(::operator new(WholePages(size), kLargePage))), size_(size) {
  os::AdviseLargePages(data_.get(), WholePages(size));
}

void LargeBuffer::Free::operator()(std::uint8_t* data) const { ::operator delete(data, kLargePage); }

}  // namespace tamup::platform
