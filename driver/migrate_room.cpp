/*
 * Passes file calls on to the wrapped Env and remembers whether one came back with NoSpace. The
 * code reaches the caller unchanged, and the flag is never cleared, so it can be asked once the
 * work is over.
 */
#include "driver/migrate_room.h"

namespace tamup::migrate {

using platform::Code;
using platform::Status;

namespace {}  // namespace

int RoomWatch::Noted(int code) {
  if (Status::CodeOf(code) == Code::NoSpace) ran_out_ = true;
  return code;
}

int RoomWatch::Open(const std::string& name, platform::OpenMode mode, int& handle) {
  return Noted(EnvWrapper::Open(name, mode, handle));
}

int RoomWatch::Write(int handle, std::span<const std::uint8_t> bytes) {
  return Noted(EnvWrapper::Write(handle, bytes));
}

int RoomWatch::Truncate(int handle, std::uint64_t length) { return Noted(EnvWrapper::Truncate(handle, length)); }

int RoomWatch::Rename(const std::string& from, const std::string& to) { return Noted(EnvWrapper::Rename(from, to)); }

std::string RoomText(std::uint64_t bytes) {
  constexpr std::uint64_t kMegabyte = std::uint64_t{1024} * 1024;
  // 0 bytes give 0, 1 byte gives 1, and 1048577 bytes give 2.
  return "about " + Count((bytes + kMegabyte - 1) / kMegabyte) + " MB";
}

}  // namespace tamup::migrate
