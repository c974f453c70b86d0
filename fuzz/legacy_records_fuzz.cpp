// Damaged legacy records and address texts: the readers must take any bytes
// without reading outside the record or writing past a field.

#include <cstddef>
#include <cstdint>
#include <string>

#include "legacy/event.h"
#include "legacy/file_area.h"
#include "legacy/msg_area.h"
#include "legacy/user.h"
#include "library/node_address.h"
#include "record/codec.h"

namespace {

template <const auto& kList>
void DecodeAsRecord(const std::uint8_t* data, std::size_t size, std::size_t record_size) {
  // Sized by the record's kSize and not by the input, so the decoder gets an image of the length
  // its field list is written for.
  tamup::RecordImage record(record_size);
  // Stops at the shorter of the two: of 600 input bytes a 512-byte message area takes the first
  // 512, while a 640-byte file area takes all 600.
  for (std::size_t i = 0; i < record_size && i < size; ++i) record.data()[i] = data[i];
  (void)tamup::DecodeAs<kList>(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DecodeAsRecord<tamup::legacy::kMsgAreaFields>(data, size, tamup::legacy::LegacyMsgArea::kSize);
  DecodeAsRecord<tamup::legacy::kFileAreaFields>(data, size, tamup::legacy::LegacyFileArea::kSize);
  DecodeAsRecord<tamup::legacy::kUserFields>(data, size, tamup::legacy::LegacyUser::kSize);
  DecodeAsRecord<tamup::legacy::kEventFields>(data, size, tamup::legacy::LegacyEvent::kSize);
  // Built with its length, so NUL bytes inside the input reach the parser too.
  std::string text(reinterpret_cast<const char*>(data), size);
  tamup::NodeAddress address;
  address.Parse(&text);
  // A Text of 63 characters passes and one of 64 traps, which the fuzzer reports as a crash.
  if (address.Text.str().size() > 63 || address.Domain.str().size() > 31) __builtin_trap();
  return 0;
}
