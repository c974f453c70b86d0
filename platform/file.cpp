// The part of the file layer that is the same on every platform: each call
// first asks the fault hooks, then the operating system (os_file.h).

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/faults.h"
#include "platform/file.h"
#include "platform/os_file.h"

namespace tamup::platform {
namespace {

// Injected failures report the error a failing disk would give.
constexpr int kInjectedError = EIO;
constexpr std::size_t kShortBy = 3;

std::string CauseOf(int code) {
  switch (code) {
    case os::kLinkAtName:
      return "is a link; refused, as this file is never written through a link";
    case os::kNotOwnFile:
      return "is not a plain file of this user; refused";
    default:
      return os::ErrorText(code);
  }
}

Status Failure(const std::string& name, int code) { return Status::Failed(name, CauseOf(code), code); }

Status Result(const std::string& name, int code) { return code == 0 ? Status::Ok() : Failure(name, code); }

}  // namespace

bool Status::not_found() const { return !ok_ && code_ == ENOENT; }

bool Status::busy() const { return !ok_ && code_ == EBUSY; }

File::~File() {
  if (handle_ != os::kNoHandle) os::Close(handle_);
}

File::File(File&& other) noexcept : handle_(other.handle_), name_(std::move(other.name_)) {
  other.handle_ = os::kNoHandle;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != os::kNoHandle) os::Close(handle_);
    handle_ = other.handle_;
    name_ = std::move(other.name_);
    other.handle_ = os::kNoHandle;
  }
  return *this;
}

Status File::Fail(int code) const { return Failure(name_, code); }

Status File::Open(const std::string& name, OpenMode mode) {
  if (handle_ != os::kNoHandle) Close();
  name_ = name;
  if (faults::ShouldFail(faults::Op::Open, name)) return Fail(kInjectedError);
  return Result(name_, os::Open(ResolveName(name), mode, handle_));
}

Status File::OpenScratch(const std::string& folder) {
  if (handle_ != os::kNoHandle) Close();
  // A name no other run of this program uses at the same time; one left by
  // a process of the same number long gone is passed over.
  static unsigned made = 0;
  for (int tries = 0; tries < 100; ++tries) {
    name_ = folder + "tamup-" + std::to_string(os::ProcessId()) + "-" + std::to_string(made++) + ".tmp";
    if (faults::ShouldFail(faults::Op::Open, name_)) return Fail(kInjectedError);
    const int code = os::OpenScratch(ResolveName(name_), handle_);
    if (code != EEXIST) return Result(name_, code);
  }
  return Fail(EEXIST);
}

Status File::Read(std::span<std::uint8_t> buffer, std::size_t& got) {
  got = 0;
  if (faults::ShouldFail(faults::Op::Read, name_)) return Fail(kInjectedError);
  while (got < buffer.size()) {
    std::size_t n = 0;
    if (const int code = os::Read(handle_, buffer.data() + got, buffer.size() - got, n)) return Fail(code);
    if (n == 0) break;
    got += n;
  }
  return Status::Ok();
}

Status File::Write(std::span<const std::uint8_t> bytes) {
  faults::Kind kind;
  std::size_t wanted = bytes.size();
  if (faults::ShouldFail(faults::Op::Write, name_, &kind)) {
    if (kind == faults::Kind::Error) return Fail(kInjectedError);
    wanted = bytes.size() > kShortBy ? bytes.size() - kShortBy : 0;
  }
  std::size_t done = 0;
  while (done < wanted) {
    std::size_t n = 0;
    if (const int code = os::Write(handle_, bytes.data() + done, wanted - done, n)) return Fail(code);
    done += n;
  }
  if (wanted < bytes.size() && kind == faults::Kind::StopMidWrite) std::_Exit(faults::kStoppedStatus);
  if (wanted < bytes.size()) return Fail(ENOSPC);
  return Status::Ok();
}

Status File::Seek(std::int64_t offset, Origin origin) {
  if (faults::ShouldFail(faults::Op::Seek, name_)) return Fail(kInjectedError);
  std::uint64_t position = 0;
  return Result(name_, os::Seek(handle_, offset, origin, position));
}

Status File::Tell(std::uint64_t& position) {
  if (faults::ShouldFail(faults::Op::Tell, name_)) return Fail(kInjectedError);
  return Result(name_, os::Seek(handle_, 0, Origin::Current, position));
}

Status File::Length(std::uint64_t& length) {
  if (faults::ShouldFail(faults::Op::Length, name_)) return Fail(kInjectedError);
  return Result(name_, os::Length(handle_, length));
}

Status File::Truncate(std::uint64_t length) {
  if (faults::ShouldFail(faults::Op::Truncate, name_)) return Fail(kInjectedError);
  return Result(name_, os::Truncate(handle_, length));
}

Status File::Sync() {
  if (faults::ShouldFail(faults::Op::Sync, name_)) return Fail(kInjectedError);
  return Result(name_, os::Sync(handle_));
}

Status File::Identity(FileIdentity& identity) { return Result(name_, os::Identity(handle_, identity)); }

Status File::Close() {
  if (handle_ == os::kNoHandle) return Status::Ok();
  const int handle = handle_;
  handle_ = os::kNoHandle;
  if (faults::ShouldFail(faults::Op::Close, name_)) {
    os::Close(handle);
    return Fail(kInjectedError);
  }
  return Result(name_, os::Close(handle));
}

Status File::DeleteAndClose() {
  if (handle_ == os::kNoHandle) return Status::Ok();
  const int handle = handle_;
  handle_ = os::kNoHandle;
  if (faults::ShouldFail(faults::Op::Delete, name_)) {
    os::Close(handle);
    return Fail(kInjectedError);
  }
  return Result(name_, os::DeleteHeld(handle, ResolveName(name_)));
}

Status DeleteFile(const std::string& name) {
  if (faults::ShouldFail(faults::Op::Delete, name)) return Failure(name, kInjectedError);
  return Result(name, os::Delete(ResolveName(name)));
}

Status ReplaceFile(const std::string& from, const std::string& to) {
  if (faults::ShouldFail(faults::Op::Replace, to)) return Failure(to, kInjectedError);
  return Result(to, os::Rename(ResolveName(from), ResolveName(to)));
}

bool FileExists(const std::string& name) { return os::Exists(ResolveName(name)); }

std::uint32_t ProcessId() { return os::ProcessId(); }

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(ResolveName(a), ResolveName(b), error);
}

}  // namespace tamup::platform
