#pragma once

// This run's turn at writing one data file. Two tamup runs that write the
// same file take turns: each holds a lock file beside the data file, named
// as the data file plus ".lck", for as long as it writes. Only tamup runs
// take it: the data files themselves stay open to every program (a running
// BBS keeps reading and writing them). The lock is the operating system's
// hold on the open lock file, which ends with the process, so a lock file
// left by a run that was cut short holds nobody up: the next run takes it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/env.h"
#include "platform/file.h"

namespace tamup {

class RunLock {
 public:
  // How long Take waits for another run to finish with the file.
  static constexpr std::chrono::milliseconds kWait{30'000};

  // Takes its turns through `env`: the lock files, and the pauses between
  // tries.
  explicit RunLock(platform::Env& env) : env_(&env) {}
  ~RunLock();  // releases a lock still held
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  RunLock(RunLock&& other) noexcept = default;
  RunLock& operator=(RunLock&& other) noexcept;

  // Takes the lock of `data_path`, waiting up to `wait` for the run that
  // holds it. Gives up at once on a failure that waiting cannot mend, such
  // as a folder that does not exist or a link planted at the lock's name.
  // `waiting` is called once, as soon as the lock is found held, with the
  // process id the holder wrote into the lock file (none when it has not
  // written it yet).
  using Waiting = std::function<void(const std::string& lock_path, std::optional<std::uint32_t> holder)>;
  platform::Status Take(const std::string& data_path, std::chrono::milliseconds wait = kWait,
                        const Waiting& waiting = {});
  // Lets the next run have its turn, deleting the lock file.
  platform::Status Release();

  bool held() const { return file_.is_open(); }
  // A wait as a sysop reads it: "30 seconds", "50 ms".
  static std::string WaitText(std::chrono::milliseconds wait);
  // The lock file of the last Take.
  const std::string& path() const { return file_.name(); }

 private:
  platform::Env* env_;  // a pointer, so that a lock can be moved onto another
  platform::File file_;
};

}  // namespace tamup
