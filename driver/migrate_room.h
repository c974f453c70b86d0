#pragma once

// The room a staging takes: whether a disk ran out of it while the staging
// was written, and about how much the staging needs, for the sysop to make
// room or stage elsewhere.

#include <cstdint>
#include <string>

#include "driver/migrate_context.h"
#include "platform/env_wrapper.h"

namespace tamup::migrate {

// An Env that notes a call that failed for want of room.
class RoomWatch final : public platform::EnvWrapper {
 public:
  explicit RoomWatch(platform::Env& target) : EnvWrapper(target) {}

  int Open(const std::string& name, platform::OpenMode mode, int& handle) override;
  int Write(int handle, std::span<const std::uint8_t> bytes) override;
  int Truncate(int handle, std::uint64_t length) override;
  int Rename(const std::string& from, const std::string& to) override;

  bool ran_out() const { return ran_out_; }

 private:
  int Noted(int code);
  bool ran_out_ = false;
};

// "about 12 MB", rounded up.
std::string RoomText(std::uint64_t bytes);

}  // namespace tamup::migrate
