/*
 * Wraps a platform::Env and lets a test make a chosen call fail, end the process or raise an
 * interrupt. A call that a fault can hit first goes through Fails, which counts it and decides its
 * fate; unless it is hit, it then goes on to base_. The arming methods only set the state that
 * Fails reads, so they are called before the run they are meant for. One mutex guards that state,
 * the notes and the handle names; it is not recursive, so a method lets go of it before calling
 * another that takes it.
 */
#include "tests/support/fault_env.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>

namespace tamup::test {
namespace {

using faults::Kind;
using faults::Op;

// A failure armed here reports the error a failing disk would give.
constexpr int kInjectedError = EIO;

// Compares from the last character backwards, so "EVENTS.DAT" ends with ".dat". The size check
// must come first: std::equal reads as many characters of `text` as `suffix` has.
bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  if (suffix.size() > text.size()) return false;
  return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
    // std::tolower is undefined for negative values other than EOF, which a plain char above 127
    // can become; hence the casts.
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

// The names of open files stay too: a handle opened before the reset may still be written to or
// closed after it.
void FaultEnv::Reset() {
  const std::lock_guard<std::mutex> lock(mutex_);
  std::fill(std::begin(calls_), std::end(calls_), 0u);
  masked_calls_ = 0;
  mask_ = 0;
  nth_ = 0;
  kind_ = Kind::Error;
  keep_ = faults::kAllButAFew;
  persist_ = false;
  interrupt_signal_ = 0;
  interrupted_ = 0;
  open_suffix_.clear();
  noting_ = false;
  writes_.clear();
  writebacks_.clear();
  paused_ = std::chrono::milliseconds(0);
  pauses_ = 0;
}

// Counting for the fault starts anew here, while calls_ runs on: nth 1 is the next call in `mask`
// after arming. An nth of 0 arms nothing. An interrupt already raised stays raised.
void FaultEnv::FailNth(faults::OpMask mask, unsigned nth, Kind kind, std::size_t keep) {
  const std::lock_guard<std::mutex> lock(mutex_);
  mask_ = mask;
  nth_ = nth;
  kind_ = kind;
  keep_ = keep;
  persist_ = false;
  interrupt_signal_ = 0;
  masked_calls_ = 0;
}

// FailNth takes the lock itself and clears persist_, so the flag can only be set after it, under a
// lock of its own.
void FaultEnv::FailFromNth(faults::OpMask mask, unsigned nth) {
  FailNth(mask, nth);
  const std::lock_guard<std::mutex> lock(mutex_);
  persist_ = true;
}

void FaultEnv::InterruptAtNth(faults::OpMask mask, unsigned nth, int signal) {
  FailNth(mask, nth);
  const std::lock_guard<std::mutex> lock(mutex_);
  interrupt_signal_ = signal;
}

void FaultEnv::FailOpensOf(const std::string& suffix) {
  const std::lock_guard<std::mutex> lock(mutex_);
  open_suffix_ = suffix;
}

void FaultEnv::NoteWrites() {
  const std::lock_guard<std::mutex> lock(mutex_);
  noting_ = true;
}

std::vector<faults::WriteNote> FaultEnv::NotedWrites() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

std::vector<faults::WritebackNote> FaultEnv::NotedWritebacks() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return writebacks_;
}

void FaultEnv::SkipSyncs(bool skip) {
  const std::lock_guard<std::mutex> lock(mutex_);
  skip_syncs_ = skip;
}

void FaultEnv::SetClock(std::function<std::uint32_t()> clock) {
  const std::lock_guard<std::mutex> lock(mutex_);
  clock_ = std::move(clock);
}

unsigned FaultEnv::Calls(Op op) const { return Calls(faults::Bit(op)); }

unsigned FaultEnv::Calls(faults::OpMask mask) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  unsigned total = 0;
  for (unsigned i = 0; i < static_cast<unsigned>(Op::Count); ++i) {
    // Bit i of the mask stands for calls_[i], as in faults::Bit: a mask of Read and Write is 2 + 4
    // = 6 and adds calls_[1] and calls_[2].
    if (mask & (1u << i)) total += calls_[i];
  }
  return total;
}

// Only calls in mask_ move masked_calls_. With Write and Sync armed and nth 2, the run Write,
// Read, Sync is hit at the Sync.
bool FaultEnv::Fails(Op op, const std::string& name, Kind& kind) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++calls_[static_cast<unsigned>(op)];
  kind = Kind::Error;
  // An open refused by its suffix returns before the armed fault is looked at: it shows in Calls
  // but does not bring the nth call nearer, and it is a plain error whatever kind is armed.
  if (op == Op::Open && !open_suffix_.empty() && EndsWithIgnoringCase(name, open_suffix_)) return true;
  if (nth_ == 0 || !(mask_ & faults::Bit(op))) return false;
  ++masked_calls_;
  // For nth 3, calls 1 and 2 pass and 3 is hit; call 4 and later ones pass again unless persist_
  // is set.
  if (masked_calls_ < nth_ || (masked_calls_ > nth_ && !persist_)) return false;
  if (interrupt_signal_ != 0) {
    if (masked_calls_ == nth_) interrupted_ = interrupt_signal_;
    return false;
  }
  // _Exit runs no destructors or exit handlers, so no cleanup code of the run can tidy its files
  // first.
  if (kind_ == Kind::Stop) std::_Exit(faults::kStoppedStatus);
  kind = kind_;
  return true;
}

// For calls that cannot be cut short: the kind is dropped, so ShortWrite or StopMidWrite armed on
// them gives a plain error. Stop still works, as the process ends inside Fails.
bool FaultEnv::Fails(Op op, const std::string& name) {
  Kind kind = Kind::Error;
  return Fails(op, name, kind);
}

// By default a write of 10 bytes keeps 7, and one of 3 or fewer keeps none. With keep_ 4096, a
// write of 10000 bytes keeps 4096 and one of 100 keeps all 100.
std::size_t FaultEnv::Kept(std::size_t size) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (keep_ != faults::kAllButAFew) return std::min(keep_, size);
  return size > faults::kShortBy ? size - faults::kShortBy : 0;
}

void FaultEnv::Opened(int code, int handle, const std::string& name) {
  if (code != 0) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  // Assignment rather than insertion, so a handle number used again takes the name of the newer
  // file.
  names_[handle] = name;
}

void FaultEnv::Closed(int handle) {
  const std::lock_guard<std::mutex> lock(mutex_);
  names_.erase(handle);
}

int FaultEnv::Open(const std::string& name, platform::OpenMode mode, int& handle) {
  if (Fails(Op::Open, name)) return kInjectedError;
  const int code = base_.Open(name, mode, handle);
  Opened(code, handle, name);
  return code;
}

// The name of a scratch file is the base's to choose, so a fault decides by
// the folder.
int FaultEnv::OpenScratch(const std::string& folder, std::string& name, int& handle) {
  if (Fails(Op::Open, folder)) {
    name = folder;
    return kInjectedError;
  }
  const int code = base_.OpenScratch(folder, name, handle);
  Opened(code, handle, name);
  return code;
}

int FaultEnv::Read(int handle, std::span<std::uint8_t> buffer, std::size_t& got) {
  got = 0;
  if (Fails(Op::Read, {})) return kInjectedError;
  return base_.Read(handle, buffer, got);
}

int FaultEnv::Write(int handle, std::span<const std::uint8_t> bytes) {
  std::string name;
  bool noting = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    noting = noting_;
    if (const auto it = names_.find(handle); noting && it != names_.end()) name = it->second;
  }
  if (noting) {
    std::uint64_t at = 0;
    // Asks base_ directly, so that noting a write neither counts as a Tell nor can be hit by a
    // fault.
    base_.Tell(handle, at);
    const std::lock_guard<std::mutex> lock(mutex_);
    // Noted before the fault is decided: the size is what the run asked for, even when the write
    // then fails or is cut short.
    writes_.push_back({name, at, bytes.size()});
  }
  Kind kind = Kind::Error;
  if (!Fails(Op::Write, name, kind)) return base_.Write(handle, bytes);
  if (kind == Kind::Error) return kInjectedError;
  // The kept first part is really written through base_. If that fails, its own error is returned
  // and the process does not stop.
  if (const int code = base_.Write(handle, bytes.first(Kept(bytes.size())))) return code;
  if (kind == Kind::StopMidWrite) std::_Exit(faults::kStoppedStatus);
  return ENOSPC;
}

int FaultEnv::Seek(int handle, std::int64_t offset, platform::Origin origin) {
  if (Fails(Op::Seek, {})) return kInjectedError;
  return base_.Seek(handle, offset, origin);
}

int FaultEnv::Tell(int handle, std::uint64_t& position) {
  if (Fails(Op::Tell, {})) return kInjectedError;
  return base_.Tell(handle, position);
}

int FaultEnv::Length(int handle, std::uint64_t& length) {
  if (Fails(Op::Length, {})) return kInjectedError;
  return base_.Length(handle, length);
}

int FaultEnv::Truncate(int handle, std::uint64_t length) {
  if (Fails(Op::Truncate, {})) return kInjectedError;
  return base_.Truncate(handle, length);
}

int FaultEnv::Sync(int handle) {
  // Counted and open to faults before skip_syncs_ is looked at, so the nth sync is the same call
  // whether flushing is skipped or not.
  if (Fails(Op::Sync, {})) return kInjectedError;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (skip_syncs_) return 0;
  }
  return base_.Sync(handle);
}

void FaultEnv::StartWriteback(int handle, std::uint64_t offset, std::uint64_t length) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (noting_) {
      std::uint64_t file_length = 0;
      // The lock is held here, so this must be the Length of base_: the one of this class would
      // take the lock again, and count a call.
      base_.Length(handle, file_length);
      const auto it = names_.find(handle);
      writebacks_.push_back({it != names_.end() ? it->second : std::string(), offset, length, file_length});
    }
  }
  base_.StartWriteback(handle, offset, length);
}

int FaultEnv::CopyPermissions(int handle, const std::string& model) { return base_.CopyPermissions(handle, model); }

int FaultEnv::Identity(int handle, platform::FileIdentity& identity) { return base_.Identity(handle, identity); }

// A close that fails still lets go of the file, as the operating system's
// does.
int FaultEnv::Close(int handle) {
  // The name goes before the handle is closed: once closed, its number may be given to a file
  // another thread opens, whose name would then be erased.
  Closed(handle);
  if (Fails(Op::Close, {})) {
    base_.Close(handle);
    return kInjectedError;
  }
  return base_.Close(handle);
}

void FaultEnv::Discard(int handle) {
  Closed(handle);
  base_.Discard(handle);
}

int FaultEnv::DeleteHeld(int handle, const std::string& name) {
  Closed(handle);
  if (Fails(Op::Delete, name)) {
    // Even a failed delete uses up the handle; the file is closed and stays under its name.
    base_.Close(handle);
    return kInjectedError;
  }
  return base_.DeleteHeld(handle, name);
}

int FaultEnv::Delete(const std::string& name) {
  if (Fails(Op::Delete, name)) return kInjectedError;
  return base_.Delete(name);
}

int FaultEnv::Rename(const std::string& from, const std::string& to) {
  if (Fails(Op::Replace, to)) return kInjectedError;
  return base_.Rename(from, to);
}

int FaultEnv::MakeFolder(const std::string& name) {
  if (Fails(Op::MakeFolder, name)) return kInjectedError;
  return base_.MakeFolder(name);
}

int FaultEnv::RemoveFolder(const std::string& name) {
  if (Fails(Op::RemoveFolder, name)) return kInjectedError;
  return base_.RemoveFolder(name);
}

int FaultEnv::SyncFolder(const std::string& name) {
  if (Fails(Op::SyncFolder, name)) return kInjectedError;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (skip_syncs_) return 0;
  }
  return base_.SyncFolder(name);
}

int FaultEnv::Stat(const std::string& name, platform::NameInfo& info) {
  if (Fails(Op::Stat, name)) return kInjectedError;
  return base_.Stat(name, info);
}

int FaultEnv::ListFolder(const std::string& name, std::vector<std::string>& names) {
  if (Fails(Op::List, name)) return kInjectedError;
  return base_.ListFolder(name, names);
}

// Counts as a Stat, as FullName and CanWriteIn do: a fault armed on the nth Stat counts the four
// kinds of question together.
int FaultEnv::LinkTarget(const std::string& name, std::string& target) {
  if (Fails(Op::Stat, name)) return kInjectedError;
  return base_.LinkTarget(name, target);
}

int FaultEnv::FullName(const std::string& name, std::string& full) {
  if (Fails(Op::Stat, name)) return kInjectedError;
  return base_.FullName(name, full);
}

int FaultEnv::CanWriteIn(const std::string& folder) {
  if (Fails(Op::Stat, folder)) return kInjectedError;
  return base_.CanWriteIn(folder);
}

int FaultEnv::Interrupted() {
  const std::lock_guard<std::mutex> lock(mutex_);
  return interrupted_;
}

std::uint32_t FaultEnv::Now() {
  std::function<std::uint32_t()> clock;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Copied out so that the clock runs without the lock and may itself call methods such as
    // Calls.
    clock = clock_;
  }
  return clock ? clock() : kTestClock;
}

void FaultEnv::Sleep(std::chrono::milliseconds pause) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    paused_ += pause;
    ++pauses_;
  }
  // The pause is really slept, after the lock is released, so other threads can go on making calls
  // meanwhile.
  base_.Sleep(pause);
}

std::chrono::milliseconds FaultEnv::Paused() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return paused_;
}

unsigned FaultEnv::Pauses() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return pauses_;
}

}  // namespace tamup::test
