// The part of the file layer that is the same on every platform: each call
// first asks the fault hooks, then the operating system (os_file.h).

#include <algorithm>
#include <cctype>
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

std::string CauseOf(int code) {
  switch (code) {
    case os::kLinkAtName:
      return "is a link; refused, as this file is never written through a link";
    case os::kNotOwnFile:
      return "is not a plain file of this user; refused";
    case os::kMoreNames:
      return "has more than one link; refused, as this file is never written through a link";
    case os::kNotPlainFile:
      return "is not a plain file; refused";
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
  faults::Kind kind = faults::Kind::Error;
  std::size_t wanted = bytes.size();
  if (faults::NotingWrites()) {
    std::uint64_t at = 0;
    os::Seek(handle_, 0, Origin::Current, at);
    faults::NoteWrite({name_, at, bytes.size()});
  }
  const bool cut = faults::ShouldFail(faults::Op::Write, name_, &kind);
  if (cut) {
    if (kind == faults::Kind::Error) return Fail(kInjectedError);
    wanted = faults::Kept(bytes.size());
  }
  std::size_t done = 0;
  while (done < wanted) {
    std::size_t n = 0;
    if (const int code = os::Write(handle_, bytes.data() + done, wanted - done, n)) return Fail(code);
    done += n;
  }
  if (cut && kind == faults::Kind::StopMidWrite) std::_Exit(faults::kStoppedStatus);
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
  if (faults::SyncsSkipped()) return Status::Ok();
  return Result(name_, os::Sync(handle_));
}

Status File::TakePermissionsOf(const std::string& model) {
  return Result(name_, os::CopyPermissions(handle_, ResolveName(model)));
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

bool IsFolder(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_directory(ResolveName(name), error);
}

bool PlainFileExists(const std::string& name) {
  std::error_code error;
  return std::filesystem::is_regular_file(ResolveName(name), error);
}

Status MakeFolder(const std::string& name) { return Result(name, os::MakeFolder(ResolveName(name))); }

Status RemoveFolder(const std::string& name) { return Result(name, os::RemoveFolder(ResolveName(name))); }

bool CanWriteIn(const std::string& folder) { return os::CanWriteIn(ResolveName(folder)); }

Status ListFolder(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  std::error_code error;
  for (std::filesystem::directory_iterator it(ResolveName(folder), error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  if (error) return Status::Failed(folder, "cannot be listed (" + error.message() + ")", EIO);
  return Status::Ok();
}

bool SameFolder(const std::string& a, const std::string& b) {
  if (!IsFolder(a) || !IsFolder(b)) return false;
  if (SameFile(a, b)) return true;
  // Where the system cannot tell one folder from another by what it is,
  // their full names tell.
  std::string x = FullName(a);
  std::string y = FullName(b);
  for (std::string* name : {&x, &y}) {
    while (name->size() > 1 && (name->back() == '/' || name->back() == '\\')) name->pop_back();
  }
#ifdef _WIN32
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
           return std::tolower(static_cast<unsigned char>(p)) == std::tolower(static_cast<unsigned char>(q));
         });
#else
  return x == y;
#endif
}

std::string FullName(const std::string& name) {
  std::error_code error;
  const std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(ResolveName(name)), error);
  return error ? std::filesystem::absolute(ResolveName(name), error).string() : full.string();
}

std::string TemporaryFolder() {
  std::error_code error;
  const std::string folder = std::filesystem::temp_directory_path(error).string();
  if (error || folder.empty()) return "./";
  return folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
}

Status CopyFile(const std::string& from, const std::string& to) {
  File in;
  File out;
  if (Status s = in.Open(from, kReadOnly); !s.ok()) return s;
  if (Status s = out.Open(to, {Access::Write, true, true, Sharing::DenyNone, true}); !s.ok()) return s;
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    std::size_t got = 0;
    if (Status s = in.Read(buffer, got); !s.ok()) return s;
    if (got == 0) break;
    if (Status s = out.Write({buffer.data(), got}); !s.ok()) return s;
  }
  return out.Close();
}

std::string LinkTarget(const std::string& name) {
  // As many links as the operating system itself follows before it gives up.
  constexpr int kMostLinks = 40;
  std::filesystem::path path = ResolveName(name);
  std::error_code error;
  for (int i = 0; i < kMostLinks && std::filesystem::is_symlink(path, error); ++i) {
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) break;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path.string();
}

std::uint32_t ProcessId() { return os::ProcessId(); }

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(ResolveName(a), ResolveName(b), error);
}

}  // namespace tamup::platform
