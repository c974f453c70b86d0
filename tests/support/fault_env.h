#pragma once

// Test support: an environment that fails or stops the calls of the runs it
// is handed, the way storage engines test every failure point. A test arms
// one fault, runs a conversion through the FaultEnv and checks what the
// files look like afterwards. Every other call goes on to the Env it wraps.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env_wrapper.h"

namespace tamup::test {

// The clock every in-process run sees unless its test sets another.
inline constexpr std::uint32_t kTestClock = 1'700'000'000;

namespace faults {

// The calls a fault can hit: one for each operation of a File, for the
// delete and replace of a file by name, for the making, removing and
// syncing of a folder, for the questions about a name (what stands there,
// where its links lead, its full name, whether a folder takes new files)
// and for the listing of a folder.
enum class Op : unsigned {
  Open,
  Read,
  Write,
  Seek,
  Tell,
  Length,
  Truncate,
  Sync,
  Close,
  Delete,
  Replace,
  MakeFolder,
  RemoveFolder,
  SyncFolder,
  Stat,
  List,
  Count
};

using OpMask = unsigned;
constexpr OpMask Bit(Op op) { return 1u << static_cast<unsigned>(op); }
constexpr OpMask kAllOps = (1u << static_cast<unsigned>(Op::Count)) - 1;

enum class Kind {
  Error,         // the call fails and does nothing
  ShortWrite,    // a write stores all but a few bytes, then reports failure
  Stop,          // the process ends at once, before the call does anything,
                 // as a run killed or cut off by a power loss would
  StopMidWrite,  // a write stores all but a few bytes, then the process ends
};

// The exit status of a process ended by a Stop fault.
constexpr int kStoppedStatus = 86;

// What a write cut short by ShortWrite or StopMidWrite stores unless told
// otherwise: all but this many of its bytes.
constexpr std::size_t kShortBy = 3;
constexpr std::size_t kAllButAFew = SIZE_MAX;

// A write as the run asked for it: where a test cuts writes at the pages of
// the file, it must know where each one lies.
struct WriteNote {
  std::string name;
  std::uint64_t offset = 0;
  std::size_t size = 0;
};

// A hint that a range of a file be written to disk soon, and how long the
// file was when it came.
struct WritebackNote {
  std::string name;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t file_length = 0;
};

}  // namespace faults

// The calls of every thread count alike, under one lock: a test may release
// another run's lock from a thread of its own while the run it watches
// works.
class FaultEnv final : public platform::EnvWrapper {
 public:
  explicit FaultEnv(platform::Env& base = platform::Env::Default()) : EnvWrapper(base), base_(base) {}

  // Forgets any armed fault, noted write and failing name, and sets every
  // call counter and the pauses to zero. Leaves the syncs and the clock as
  // they are.
  void Reset();

  // Fails the nth call (counted from 1 since Reset) among the operations in
  // `mask`. Calls before and after it succeed. A write cut short stores its
  // first `keep` bytes (all of them when it has no more), or all but
  // kShortBy of them.
  void FailNth(faults::OpMask mask, unsigned nth, faults::Kind kind = faults::Kind::Error,
               std::size_t keep = faults::kAllButAFew);
  // Fails the nth call among `mask` and every one after it, as a disk that
  // went bad or full does: a run's attempts to clean up fail too.
  void FailFromNth(faults::OpMask mask, unsigned nth);
  // At the nth call among `mask` (which goes through) the process is asked
  // to stop by `signal`, as by the sysop's Ctrl-C: from then on
  // Interrupted() tells it.
  void InterruptAtNth(faults::OpMask mask, unsigned nth, int signal);

  // Fails every open of a file whose name, as the run formed it, ends with
  // `suffix` (compared without regard to case).
  void FailOpensOf(const std::string& suffix);

  // From here to the next Reset every write, and every hint to start
  // writing back, is noted.
  void NoteWrites();
  // Read once the runs that write are done.
  std::vector<faults::WriteNote> NotedWrites() const;
  std::vector<faults::WritebackNote> NotedWritebacks() const;

  // Makes every Sync return at once without flushing, for tests that stop
  // runs the way a kill does, which a flush to disk makes no difference to.
  void SkipSyncs(bool skip);

  // The clock the runs see, kTestClock until a test sets its own.
  void SetClock(std::function<std::uint32_t()> clock);

  unsigned Calls(faults::Op op) const;
  unsigned Calls(faults::OpMask mask) const;
  // How long the runs paused in all, and how often.
  std::chrono::milliseconds Paused() const;
  unsigned Pauses() const;

  int Open(const std::string& name, platform::OpenMode mode, int& handle) override;
  int OpenScratch(const std::string& folder, std::string& name, int& handle) override;
  int Read(int handle, std::span<std::uint8_t> buffer, std::size_t& got) override;
  int Write(int handle, std::span<const std::uint8_t> bytes) override;
  int Seek(int handle, std::int64_t offset, platform::Origin origin) override;
  int Tell(int handle, std::uint64_t& position) override;
  int Length(int handle, std::uint64_t& length) override;
  int Truncate(int handle, std::uint64_t length) override;
  int Sync(int handle) override;
  // A hint has no outcome to fail and is no call a fault can hit: the
  // sweeps count and stop the same calls with it as without.
  void StartWriteback(int handle, std::uint64_t offset, std::uint64_t length) override;
  int CopyPermissions(int handle, const std::string& model) override;
  int Identity(int handle, platform::FileIdentity& identity) override;
  int Close(int handle) override;
  void Discard(int handle) override;
  int DeleteHeld(int handle, const std::string& name) override;
  int Delete(const std::string& name) override;
  int Rename(const std::string& from, const std::string& to) override;
  int MakeFolder(const std::string& name) override;
  int RemoveFolder(const std::string& name) override;
  int SyncFolder(const std::string& name) override;
  int Stat(const std::string& name, platform::NameInfo& info) override;
  int ListFolder(const std::string& name, std::vector<std::string>& names) override;
  int LinkTarget(const std::string& name, std::string& target) override;
  int FullName(const std::string& name, std::string& full) override;
  int CanWriteIn(const std::string& folder) override;
  // The test process keeps its own handling of signals: an interrupt is
  // one a test raises (InterruptAtNth).
  void CatchInterrupts() override {}
  int Interrupted() override;
  std::uint32_t Now() override;
  void Sleep(std::chrono::milliseconds pause) override;

 private:
  // Counts a call of `op` on the file `name` and tells whether it fails,
  // and how; ends the process at once when it is to stop before the call.
  bool Fails(faults::Op op, const std::string& name, faults::Kind& kind);
  bool Fails(faults::Op op, const std::string& name);
  // How many of the `size` bytes of the write that fails are stored.
  std::size_t Kept(std::size_t size) const;
  void Opened(int code, int handle, const std::string& name);
  void Closed(int handle);

  platform::Env& base_;
  mutable std::mutex mutex_;
  unsigned calls_[static_cast<unsigned>(faults::Op::Count)] = {};
  unsigned masked_calls_ = 0;
  faults::OpMask mask_ = 0;
  unsigned nth_ = 0;
  faults::Kind kind_ = faults::Kind::Error;
  std::size_t keep_ = faults::kAllButAFew;
  bool persist_ = false;
  int interrupt_signal_ = 0;  // to raise at the nth call rather than fail it
  int interrupted_ = 0;
  std::string open_suffix_;
  bool noting_ = false;
  std::vector<faults::WriteNote> writes_;
  std::vector<faults::WritebackNote> writebacks_;
  bool skip_syncs_ = false;
  std::function<std::uint32_t()> clock_;
  std::chrono::milliseconds paused_{0};
  unsigned pauses_ = 0;
  std::map<int, std::string> names_;  // of the files open, by handle
};

}  // namespace tamup::test
