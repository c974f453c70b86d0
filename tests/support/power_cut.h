#pragma once

// Test support: what a power cut can leave of files a run writes. The
// recording environment notes every write, truncation and sync a run makes
// of the files it watches; PowerCutStates rebuilds, for every point of the
// run, the files as the disk may hold them after a cut there: whatever was
// synced, and of what was written since, each 4 KiB page of the file kept or
// lost on its own (a page lost past where the file ended reads as zeros).

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/env_wrapper.h"
#include "tests/support/scratch.h"

namespace tamup::test {

struct FileCall {
  enum class What { Write, Truncate, Sync } what;
  std::string name;          // as the run opened the file
  std::uint64_t offset = 0;  // of a write; the length of a truncation
  Bytes bytes;
};

class RecordingEnv final : public platform::EnvWrapper {
 public:
  // Notes the calls on files whose names end in one of `watched`.
  explicit RecordingEnv(std::vector<std::string> watched, platform::Env& base = platform::Env::Default())
      : EnvWrapper(base), watched_(std::move(watched)) {}
  std::vector<FileCall> Calls() const;

  int Open(const std::string& name, platform::OpenMode mode, int& handle) override;
  int Write(int handle, std::span<const std::uint8_t> bytes) override;
  int Truncate(int handle, std::uint64_t length) override;
  int Sync(int handle) override;
  int Close(int handle) override;

 private:
  void Note(int handle, FileCall call);

  std::vector<std::string> watched_;
  mutable std::mutex mutex_;
  std::map<int, std::string> names_;
  std::vector<FileCall> calls_;
};

struct PowerCutState {
  std::string what;
  std::map<std::string, Bytes> files;  // by the name the run opened them by
};

// `before` holds each watched file as the run found it (a file it made is
// empty). The states of a cut after each call: every page written since its
// file's last sync lost alone, kept alone, and all of them lost.
std::vector<PowerCutState> PowerCutStates(const std::map<std::string, Bytes>& before,
                                          const std::vector<FileCall>& calls);

}  // namespace tamup::test
