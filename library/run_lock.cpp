/*
 * Runs writing the same data file take turns through an exclusive open of a lock file beside it.
 * Take retries that open until it succeeds, fails for a reason other than busy, or runs out of
 * time, then writes its process id into the file. A run kept waiting reads the id back through
 * Holder, for its callback and for GaveUp's message. The id has no say in who holds the lock,
 * which rests on the open file.
 */
#include "library/run_lock.h"

#include <array>
#include <charconv>
#include <optional>

namespace tamup {
namespace {

using platform::Status;

constexpr platform::OpenMode kLockMode{.access = platform::Access::ReadWrite,
                                       .create = true,
                                       .truncate = true,
                                       .sharing = platform::Sharing::Exclusive,
                                       .own_file_only = true};
constexpr platform::OpenMode kReadHolderMode{.access = platform::Access::Read, .own_file_only = true};
constexpr std::chrono::milliseconds kPause{20};

// The process id that the holder wrote into the lock file; none while it
// has not yet written it.
std::optional<std::uint32_t> Holder(platform::Env& env, const std::string& lock_path) {
  platform::File file;
  if (!file.Open(env, lock_path, kReadHolderMode).ok()) return std::nullopt;
  // A 32-bit id has at most 10 digits, so it fits with its newline, where from_chars stops. An
  // empty file fails to parse and counts as no holder.
  std::array<std::uint8_t, 16> text{};
  std::size_t got = 0;
  if (!file.Read(text, got).ok()) return std::nullopt;
  const char* begin = reinterpret_cast<const char*>(text.data());
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(begin, begin + got, id);
  if (error != std::errc() || end == begin) return std::nullopt;
  return id;
}

Status GaveUp(platform::Env& env, const std::string& data_path, const std::string& lock_path,
              std::chrono::milliseconds wait, int code) {
  const std::optional<std::uint32_t> holder = Holder(env, lock_path);
  const std::string run = holder ? "process " + std::to_string(*holder) + ", holding " : "holding ";
  return Status::Failed(
      data_path, "is in use by another tamup run (" + run + lock_path + "); gave up after " + RunLock::WaitText(wait),
      code);
}

}  // namespace

std::string RunLock::WaitText(std::chrono::milliseconds wait) {
  // 30000 gives "30 seconds", while 1500 is no whole number of seconds and gives "1500 ms".
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " seconds";
  return std::to_string(wait.count()) + " ms";
}

RunLock::~RunLock() { (void)Release(); }

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  // Without this test, a move onto itself would release the lock it should keep.
  if (this != &other) {
    (void)Release();
    env_ = other.env_;
    file_ = std::move(other.file_);
  }
  return *this;
}

Status RunLock::Take(const std::string& data_path, std::chrono::milliseconds wait, const Waiting& waiting) {
  if (Status s = Release(); !s.ok()) return s;
  const std::string lock_path = data_path + ".lck";
  const auto give_up = std::chrono::steady_clock::now() + wait;
  bool told = false;
  for (;;) {
    Status s = file_.Open(*env_, lock_path, kLockMode);
    if (s.ok()) break;
    if (!s.busy()) return s;
    // Tested after a failed open, so a wait of 0 still gets one try. With 50 ms and pauses of 20,
    // tries fall at about 0, 20, 40 and 60, and the last gives up.
    if (std::chrono::steady_clock::now() >= give_up) return GaveUp(*env_, data_path, lock_path, wait, s.os_error());
    if (waiting && !told) waiting(lock_path, Holder(*env_, lock_path));
    told = true;
    env_->Sleep(kPause);
  }
  const std::string id = std::to_string(env_->ProcessId()) + "\n";
  // A run that cannot write its id gives the lock back, and the caller gets the write's failure,
  // not the release's.
  if (Status s = file_.Write({reinterpret_cast<const std::uint8_t*>(id.data()), id.size()}); !s.ok()) {
    (void)Release();
    return s;
  }
  return Status::Ok();
}

Status RunLock::Release() {
  if (!file_.is_open()) return Status::Ok();
  return file_.DeleteAndClose();
}

}  // namespace tamup
