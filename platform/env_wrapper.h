/*
 * Passes each call on to a second Env held by reference, with the same arguments, and returns what
 * that one returns; out parameters are filled by it directly. A subclass overrides the calls it
 * wants to change and reaches the unchanged behaviour through target() or the base method. A
 * wrapper is itself an Env, so wrappers can be stacked, the outermost seeing a call first. The
 * reference is the one thing kept here, so the target must outlive the wrapper.
 */
#pragma once

// An Env that hands every call to another: the base of an Env that changes
// a few calls (a test's, that fails some; a run's, that stops at a signal)
// and lets the rest through as they are.

#include "platform/env.h"

namespace tamup::platform {

// A virtual added to Env needs a forward here: if it has a body in Env, that body would run
// unnoticed in place of the target's.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}
  Env& target() const { return target_; }

  // The handle is the target's own, and later calls carry it back unchanged. A subclass that hands
  // out handles of its own must translate them in each call that takes one.
  int Open(const std::string& name, OpenMode mode, int& handle) override { return target_.Open(name, mode, handle); }
  // Goes straight to the target's OpenScratch, so a subclass's override of Open does not see
  // scratch files.
  int OpenScratch(const std::string& folder, std::string& name, int& handle) override {
    return target_.OpenScratch(folder, name, handle);
  }
  int Read(int handle, std::span<std::uint8_t> buffer, std::size_t& got) override {
    return target_.Read(handle, buffer, got);
  }
  int Write(int handle, std::span<const std::uint8_t> bytes) override { return target_.Write(handle, bytes); }
  int Seek(int handle, std::int64_t offset, Origin origin) override { return target_.Seek(handle, offset, origin); }
  int Tell(int handle, std::uint64_t& position) override { return target_.Tell(handle, position); }
  int Length(int handle, std::uint64_t& length) override { return target_.Length(handle, length); }
  int Truncate(int handle, std::uint64_t length) override { return target_.Truncate(handle, length); }
  int Sync(int handle) override { return target_.Sync(handle); }
  void StartWriteback(int handle, std::uint64_t offset, std::uint64_t length) override {
    target_.StartWriteback(handle, offset, length);
  }
  int CopyPermissions(int handle, const std::string& model) override { return target_.CopyPermissions(handle, model); }
  int Identity(int handle, FileIdentity& identity) override { return target_.Identity(handle, identity); }
  int Close(int handle) override { return target_.Close(handle); }
  // File ends a handle through Close, Discard or DeleteHeld, so a subclass that counts open
  // handles must override all three.
  void Discard(int handle) override { target_.Discard(handle); }
  int DeleteHeld(int handle, const std::string& name) override { return target_.DeleteHeld(handle, name); }
  int Delete(const std::string& name) override { return target_.Delete(name); }
  int Rename(const std::string& from, const std::string& to) override { return target_.Rename(from, to); }
  int MakeFolder(const std::string& name) override { return target_.MakeFolder(name); }
  int RemoveFolder(const std::string& name) override { return target_.RemoveFolder(name); }
  int SyncFolder(const std::string& name) override { return target_.SyncFolder(name); }
  int Stat(const std::string& name, NameInfo& info) override { return target_.Stat(name, info); }
  int ListFolder(const std::string& name, std::vector<std::string>& names) override {
    return target_.ListFolder(name, names);
  }
  int LinkTarget(const std::string& name, std::string& target) override { return target_.LinkTarget(name, target); }
  int FullName(const std::string& name, std::string& full) override { return target_.FullName(name, full); }
  int CanWriteIn(const std::string& folder) override { return target_.CanWriteIn(folder); }
  std::string ResolveName(const std::string& name) override { return target_.ResolveName(name); }
  std::string TemporaryFolder() override { return target_.TemporaryFolder(); }
  std::uint32_t ProcessId() override { return target_.ProcessId(); }
  bool ProcessLives(std::uint32_t id) override { return target_.ProcessLives(id); }
  void CatchInterrupts() override { target_.CatchInterrupts(); }
  int Interrupted() override { return target_.Interrupted(); }
  std::uint32_t Now() override { return target_.Now(); }
  void Sleep(std::chrono::milliseconds pause) override { target_.Sleep(pause); }

 private:
  Env& target_;
};

}  // namespace tamup::platform
