#pragma once

// Test support: every test runs in a fresh folder of its own, which is also
// its current directory, and runs the program in-process.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/program.h"
#include "library/file_warning.h"
#include "record/codec.h"
#include "tests/support/fault_env.h"

namespace tamup::test {

using Bytes = std::vector<std::uint8_t>;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;  // without the summary
  // The line that ends a conversion's run ("tamup: msg: 3 areas from ...;
  // no warnings"), taken off the end of standard error so that `err` holds
  // the warnings and errors alone.
  std::string summary;
  // Lock files the run could not delete (see ForgetLeftLocks).
  unsigned left_locks = 0;
  // Lines of standard error.
  std::vector<std::string> ErrorLines() const;
};

// Runs the program in-process through `env`, or through a FaultEnv of its
// own with no fault armed.
RunResult RunTamup(platform::Env& env, const std::vector<std::string>& args, Edition edition = Edition::Release241);
RunResult RunTamup(const std::vector<std::string>& args, Edition edition = Edition::Release241);

// `err` without the warning that the file already held keys the run added
// ("already held 3 of the 5 area keys added; ..."), for tests of runs after
// a stop, which add what the stopped run had added before.
std::string WithoutHeldKeys(const std::string& err);

// A run that could not delete a lock file it held has still done all its
// work: it warns and leaves the file, which holds no later run up. This
// takes such warnings out of `err`, counts them in left_locks and deletes
// the files, so that the run compares with one that deleted its locks.
RunResult ForgetLeftLocks(RunResult result);

// True when the run failed only once it had put a file replaced whole in
// its place, as the folder holding it could not be synced: the new file is
// then there, and the error says so.
bool ReplacedButNotSynced(const RunResult& result);

// `name` with the platform's separator between its parts, as the program
// names a file it found: "new\\nodes.new" is "new/nodes.new" on POSIX.
std::string Native(std::string name);

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
void WriteRecords(const std::string& path, const std::vector<RecordImage>& records);
bool Exists(const std::string& path);
// Every file below the current folder with its content; a link by what it
// points to. Anything else (a fifo, a device) is left out.
std::map<std::string, Bytes> Snapshot();
// The record at `index` of a file of fixed-size records.
RecordImage RecordAt(const std::string& path, std::size_t size, std::size_t index);
Bytes Concat(const std::vector<RecordImage>& records);
// An index of `entries` entries of `fill` bytes, each but for its offset (at
// `offset_at`), which points at one of the last `entries` of `records`
// records of `record_size` bytes, in order: the index of a data file whose
// records and entries hold what some other program wrote.
Bytes FilledIndex(std::size_t entries, std::size_t entry_size, std::uint8_t fill, std::size_t offset_at,
                  std::size_t records, std::size_t record_size);
// The whole records of `bytes`, each `size` bytes; a partial last one is left out.
std::vector<Bytes> SplitRecords(const Bytes& bytes, std::size_t size);
// True when `part` is `whole` with some records left out, the rest in order.
bool IsSubsequence(const std::vector<Bytes>& part, const std::vector<Bytes>& whole);

class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  const std::filesystem::path& folder() const { return folder_; }
  // What the test's runs and stores go through, for it to arm faults in;
  // fresh for every test.
  FaultEnv& env() const { return env_; }
  // What the test's stores warn through, in order; fresh for every test.
  KeptWarnings& warnings() const { return warnings_; }

 private:
  mutable FaultEnv env_;
  mutable KeptWarnings warnings_;
  std::filesystem::path folder_;
  std::filesystem::path previous_;
};

// The two kinds of fault every failure test sweeps: any operation failing
// outright, and a write storing all but a few bytes.
inline constexpr faults::Kind kFaultKinds[] = {faults::Kind::Error, faults::Kind::ShortWrite};

// Runs `run` once without faults to count the calls through `env` that a
// fault of `kind` can hit (every operation for an error, every write for a
// short write), then, for every n from 1 to that count, restores the files
// with `restore`, arms the fault at the nth such call and runs `check(n)`,
// which runs through `env` again. Returns the number of failure points
// tried.
unsigned ForEveryFailurePoint(FaultEnv& env, faults::Kind kind, const std::function<void()>& restore,
                              const std::function<void()>& run, const std::function<void(unsigned)>& check);

// The two ways a run can be stopped: between two writes, and in the middle
// of one.
inline constexpr faults::Kind kStopKinds[] = {faults::Kind::Stop, faults::Kind::StopMidWrite};

// Stops a run the way a kill or a power loss would, at every write it makes
// in turn: runs `args` once in-process through `env` to count the writes,
// then, for every n, restores the files with `restore`, runs `args` through
// `env` in a child process that ends at once at its nth write (Kind::Stop:
// before the write; Kind::StopMidWrite: after all but a few of its bytes)
// and calls `check(n)` in this process, which looks at what the stop left
// and runs the program again. Returns the number of stop points tried; on systems
// without fork it tries none.
// `ops` widens the stops to other calls than writes (a stop in the middle
// of a write needs a write).
unsigned ForEveryStopPoint(FaultEnv& env, faults::Kind kind, const std::function<void()>& restore,
                           const std::vector<std::string>& args, const std::function<void(unsigned)>& check,
                           Edition edition = Edition::Release241, faults::OpMask ops = faults::Bit(faults::Op::Write));

// A stop in the middle of a write at a byte of the test's choosing: where a
// kill cuts a write of many pages (at a page of the file) or where a record
// is split (inside its key). `cuts` is handed each write the run makes, with
// where it lies, and gives the numbers of its bytes after which to stop
// (each less than its size). Runs `args` once in-process through `env` to
// note the writes, then for each write and each of its cuts restores the
// files, runs `args` in a child process that stops there and calls
// `check(write, kept)`.
// Returns the number of stop points tried; none on systems without fork.
unsigned ForEveryCutWrite(FaultEnv& env, const std::function<std::vector<std::size_t>(const faults::WriteNote&)>& cuts,
                          const std::function<void()>& restore, const std::vector<std::string>& args,
                          const std::function<void(unsigned, std::size_t)>& check);

}  // namespace tamup::test
