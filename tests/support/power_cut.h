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
#include "tests/support/scratch.h"

namespace tamup::test {

struct FileCall {
  enum class What { Write, Truncate, Sync } what;
  std::string name;          // as the run opened the file
  std::uint64_t offset = 0;  // of a write; the length of a truncation
  Bytes bytes;
};

class RecordingEnv final : public platform::Env {
 public:
  // Notes the calls on files whose names end in one of `watched`.
  explicit RecordingEnv(std::vector<std::string> watched, platform::Env& base = platform::Env::Default())
      : base_(base), watched_(std::move(watched)) {}
  std::vector<FileCall> Calls() const;

  int Open(const std::string& name, platform::OpenMode mode, int& handle) override;
  int OpenScratch(const std::string& folder, std::string& name, int& handle) override {
    return base_.OpenScratch(folder, name, handle);
  }
  int Read(int handle, std::span<std::uint8_t> buffer, std::size_t& got) override {
    return base_.Read(handle, buffer, got);
  }
  int Write(int handle, std::span<const std::uint8_t> bytes) override;
  int Seek(int handle, std::int64_t offset, platform::Origin origin) override {
    return base_.Seek(handle, offset, origin);
  }
  int Tell(int handle, std::uint64_t& position) override { return base_.Tell(handle, position); }
  int Length(int handle, std::uint64_t& length) override { return base_.Length(handle, length); }
  int Truncate(int handle, std::uint64_t length) override;
  int Sync(int handle) override;
  void StartWriteback(int handle, std::uint64_t offset, std::uint64_t length) override {
    base_.StartWriteback(handle, offset, length);
  }
  int CopyPermissions(int handle, const std::string& model) override { return base_.CopyPermissions(handle, model); }
  int Identity(int handle, platform::FileIdentity& identity) override { return base_.Identity(handle, identity); }
  int Close(int handle) override;
  void Discard(int handle) override { base_.Discard(handle); }
  int DeleteHeld(int handle, const std::string& name) override { return base_.DeleteHeld(handle, name); }
  int Delete(const std::string& name) override { return base_.Delete(name); }
  int Rename(const std::string& from, const std::string& to) override { return base_.Rename(from, to); }
  int MakeFolder(const std::string& name) override { return base_.MakeFolder(name); }
  int RemoveFolder(const std::string& name) override { return base_.RemoveFolder(name); }
  std::uint32_t Now() override { return base_.Now(); }
  void Sleep(std::chrono::milliseconds pause) override { base_.Sleep(pause); }

 private:
  void Note(int handle, FileCall call);

  platform::Env& base_;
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
