// The part of the file layer that is the same on every platform: File makes
// each call through the Env it was opened with and words the Status of each
// failure.

#include "platform/file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "platform/env.h"
#include "platform/os_file.h"

namespace tamup::platform {
namespace {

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
  if (handle_ != os::kNoHandle) env_->Discard(handle_);
}

File::File(File&& other) noexcept : env_(other.env_), handle_(other.handle_), name_(std::move(other.name_)) {
  other.handle_ = os::kNoHandle;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != os::kNoHandle) env_->Discard(handle_);
    env_ = other.env_;
    handle_ = other.handle_;
    name_ = std::move(other.name_);
    other.handle_ = os::kNoHandle;
  }
  return *this;
}

Status File::Fail(int code) const { return Failure(name_, code); }

Status File::Result(int code) const { return code == 0 ? Status::Ok() : Fail(code); }

Status File::Open(Env& env, const std::string& name, OpenMode mode) {
  if (handle_ != os::kNoHandle) Close();
  env_ = &env;
  name_ = name;
  return Result(env.Open(name, mode, handle_));
}

Status File::OpenScratch(Env& env, const std::string& folder) {
  if (handle_ != os::kNoHandle) Close();
  env_ = &env;
  return Result(env.OpenScratch(folder, name_, handle_));
}

template <typename Call>
Status File::Through(const Call& call) {
  return Result(env_ != nullptr ? call(*env_) : EBADF);
}

Status File::Read(std::span<std::uint8_t> buffer, std::size_t& got) {
  got = 0;
  return Through([&](Env& env) { return env.Read(handle_, buffer, got); });
}

Status File::Write(std::span<const std::uint8_t> bytes) {
  return Through([&](Env& env) { return env.Write(handle_, bytes); });
}

Status File::Seek(std::int64_t offset, Origin origin) {
  return Through([&](Env& env) { return env.Seek(handle_, offset, origin); });
}

Status File::Tell(std::uint64_t& position) {
  return Through([&](Env& env) { return env.Tell(handle_, position); });
}

Status File::Length(std::uint64_t& length) {
  return Through([&](Env& env) { return env.Length(handle_, length); });
}

Status File::Truncate(std::uint64_t length) {
  return Through([&](Env& env) { return env.Truncate(handle_, length); });
}

Status File::Sync() {
  return Through([&](Env& env) { return env.Sync(handle_); });
}

void File::StartWriteback(std::uint64_t offset, std::uint64_t length) {
  if (handle_ != os::kNoHandle) env_->StartWriteback(handle_, offset, length);
}

Status File::TakePermissionsOf(const std::string& model) {
  return Through([&](Env& env) { return env.CopyPermissions(handle_, model); });
}

Status File::Identity(FileIdentity& identity) {
  return Through([&](Env& env) { return env.Identity(handle_, identity); });
}

Status File::Close() {
  if (handle_ == os::kNoHandle) return Status::Ok();
  const int handle = handle_;
  handle_ = os::kNoHandle;
  return Result(env_->Close(handle));
}

Status File::DeleteAndClose() {
  if (handle_ == os::kNoHandle) return Status::Ok();
  const int handle = handle_;
  handle_ = os::kNoHandle;
  return Result(env_->DeleteHeld(handle, name_));
}

Status DeleteFile(Env& env, const std::string& name) { return Result(name, env.Delete(name)); }

Status ReplaceFile(Env& env, const std::string& from, const std::string& to) {
  return Result(to, env.Rename(from, to));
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

Status MakeFolder(Env& env, const std::string& name) { return Result(name, env.MakeFolder(name)); }

Status RemoveFolder(Env& env, const std::string& name) { return Result(name, env.RemoveFolder(name)); }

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
  const std::filesystem::path full =
      std::filesystem::weakly_canonical(std::filesystem::absolute(ResolveName(name)), error);
  return error ? std::filesystem::absolute(ResolveName(name), error).string() : full.string();
}

std::string TemporaryFolder() {
  std::error_code error;
  const std::string folder = std::filesystem::temp_directory_path(error).string();
  if (error || folder.empty()) return "./";
  return folder.back() == '/' || folder.back() == '\\' ? folder : folder + "/";
}

Status CopyFile(Env& env, const std::string& from, const std::string& to) {
  File in;
  File out;
  if (Status s = in.Open(env, from, kReadOnly); !s.ok()) return s;
  if (Status s = out.Open(env, to, {Access::Write, true, true, Sharing::DenyNone, true}); !s.ok()) return s;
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
