// The part of the file layer that is the same on every platform: File makes
// each call through the Env it was opened with and words the Status of each
// failure.

#include "platform/file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/env.h"
#include "platform/os_file.h"

namespace tamup::platform {
namespace {

// The os:: codes are this layer's own refusals, worded here because the system's error text knows
// nothing of them. A new one needs a case here and in CodeOf, where it would otherwise come out as
// IO.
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

// Zero gives Damaged, not success: Result answers a zero with Ok itself and makes no failure of
// it.
Code Status::CodeOf(int os_error) {
  switch (os_error) {
    case 0:
      return Code::Damaged;
    case ENOENT:
    case ENOTDIR:
      return Code::NotFound;
    case EEXIST:
      return Code::Exists;
    case EBUSY:
      return Code::Busy;
    case EACCES:
    case EPERM:
    case EROFS:
    case os::kLinkAtName:
    case os::kNotOwnFile:
    case os::kMoreNames:
    case os::kNotPlainFile:
      return Code::Denied;
    case ENOSPC:
#ifdef EDQUOT
    // Guarded because not every platform defines a quota error.
    case EDQUOT:
#endif
      return Code::NoSpace;
    case EINTR:
      return Code::Interrupted;
    default:
      return Code::IO;
  }
}

File::~File() { Abandon(); }

// A file let go without Close was given up on by its owner (a failure on the
// way out, or a read that ended): it is closed with no word, as the owner
// already has its result.
void File::Abandon() {
  // A handle other than kNoHandle comes from an open, which set env_ first, so env_ needs no
  // check. The exchange clears handle_ before the call, so a second Abandon does nothing.
  if (handle_ != os::kNoHandle) env_->Discard(std::exchange(handle_, os::kNoHandle));
}

File::File(File&& other) noexcept : env_(other.env_), handle_(other.handle_), name_(std::move(other.name_)) {
  // Two Files holding one handle would both close it, so the source gives it up.
  other.handle_ = os::kNoHandle;
}

File& File::operator=(File&& other) noexcept {
  // Without this check a self-move would discard the handle and then keep none.
  if (this != &other) {
    Abandon();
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
  // A File can be opened again: the file it still holds is let go first, and a failure of that
  // close goes unreported. Call Close before if it matters.
  Abandon();
  env_ = &env;
  // The file is named as it is on disk from here on, in every message too.
  name_ = env.ResolveName(name);
  // The Env gets the name as the caller wrote it; the resolved one in name_ serves messages and
  // DeleteAndClose.
  return Result(env.Open(name, mode, handle_));
}

Status File::OpenScratch(Env& env, const std::string& folder) {
  Abandon();
  env_ = &env;
  // The Env fills in name_, and Result runs after the call, so a failure is worded with the name
  // as the Env left it.
  return Result(env.OpenScratch(folder, name_, handle_));
}

template <typename Call>
Status File::Through(const Call& call) {
  // Only env_ is checked. A File that was closed keeps its env_, so a call on it still reaches the
  // Env, with kNoHandle.
  return Result(env_ != nullptr ? call(*env_) : EBADF);
}

Status File::Read(std::span<std::uint8_t> buffer, std::size_t& got) {
  // Set first, so that a failed read, or one on a file never opened, does not leave an old count
  // behind.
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
  // There is no Status to return, so this bypasses Through; the handle check also covers a File
  // without an Env.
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
  // Cleared before the close, so a failed close is not tried again by the destructor, when the
  // system may have given the same number to another file. Closing twice is Ok.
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
  // A failure names `to`, even when `from` is the cause.
  return Result(to, env.Rename(from, to));
}

Status StatusOf(const std::string& name, int code) { return Result(name, code); }

Status MakeFolder(Env& env, const std::string& name) { return Result(name, env.MakeFolder(name)); }

Status RemoveFolder(Env& env, const std::string& name) { return Result(name, env.RemoveFolder(name)); }

Status SyncFolder(Env& env, const std::string& name) { return Result(name, env.SyncFolder(name)); }

// Trailing separators do not count: for "data/out/" the last other character is at 7, the
// separator before it at 4, and the result is "data/". A name of separators alone, such as "/", is
// its own folder. The separator is kept, so a file name can be appended directly.
std::string FolderOf(const std::string& name) {
  const std::size_t end = name.find_last_not_of("\\/");
  if (end == std::string::npos) return name.empty() ? "./" : name;
  const std::size_t separator = name.find_last_of("\\/", end);
  if (separator == std::string::npos) return "./";
  return name.substr(0, separator + 1);
}

Status StatName(Env& env, const std::string& name, NameInfo& info) { return Result(name, env.Stat(name, info)); }

namespace {

NameInfo InfoOf(Env& env, const std::string& name) {
  NameInfo info;
  // A failing Stat may have filled in a part: the POSIX os::Stat sets Other for a link whose
  // target it cannot look at, then returns the error.
  if (!StatName(env, name, info).ok()) info = NameInfo{};
  return info;
}

}  // namespace

bool Exists(Env& env, const std::string& name) { return InfoOf(env, name).type != NameType::Missing; }

bool IsFolder(Env& env, const std::string& name) { return InfoOf(env, name).type == NameType::Folder; }

bool IsPlainFile(Env& env, const std::string& name) { return InfoOf(env, name).type == NameType::File; }

Status SameFile(Env& env, const std::string& a, const std::string& b, bool& same) {
  same = false;
  NameInfo x;
  NameInfo y;
  if (Status s = StatName(env, a, x); !s.ok()) return s;
  if (Status s = StatName(env, b, y); !s.ok()) return s;
  if (x.type == NameType::Missing || y.type == NameType::Missing) return Status::Ok();
  // Index 0 means no file number; without that test, any two files on such a volume would match.
  // Identities that differ do not settle it either: the full names are still compared.
  if (x.identity.volume == y.identity.volume && x.identity.index == y.identity.index && x.identity.index != 0) {
    same = true;
    return Status::Ok();
  }
  // Where the system cannot tell one file from another by what it is (a
  // file system without file numbers), their full names tell.
  std::string p;
  std::string q;
  if (Status s = StatusOf(a, env.FullName(a, p)); !s.ok()) return s;
  if (Status s = StatusOf(b, env.FullName(b, q)); !s.ok()) return s;
  // "/old/" and "/old" both become "/old"; the size check keeps the root "/" from becoming empty.
  for (std::string* full : {&p, &q}) {
    while (full->size() > 1 && (full->back() == '/' || full->back() == '\\')) full->pop_back();
  }
#ifdef _WIN32
  // The sizes are compared first because std::equal would otherwise read past the end of a shorter
  // q. The casts matter because tolower is undefined for negative char values.
  same = p.size() == q.size() && std::equal(p.begin(), p.end(), q.begin(), [](char c, char d) {
           return std::tolower(static_cast<unsigned char>(c)) == std::tolower(static_cast<unsigned char>(d));
         });
#else
  same = p == q;
#endif
  return Status::Ok();
}

bool SameFile(Env& env, const std::string& a, const std::string& b) {
  bool same = false;
  return SameFile(env, a, b, same).ok() && same;
}

bool SameFolder(Env& env, const std::string& a, const std::string& b) {
  return IsFolder(env, a) && IsFolder(env, b) && SameFile(env, a, b);
}

Status ListFolder(Env& env, const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  return Result(folder, env.ListFolder(folder, names));
}

std::string LinkTarget(Env& env, const std::string& name) {
  std::string target;
  return env.LinkTarget(name, target) == 0 ? target : env.ResolveName(name);
}

std::string FullName(Env& env, const std::string& name) {
  std::string full;
  return env.FullName(name, full) == 0 ? full : env.ResolveName(name);
}

bool CanWriteIn(Env& env, const std::string& folder) { return env.CanWriteIn(folder) == 0; }

Status CopyFile(Env& env, const std::string& from, const std::string& to) {
  File in;
  File out;
  // The source is opened first, so that a missing one does not leave `to` created or emptied.
  if (Status s = in.Open(env, from, kReadOnly); !s.ok()) return s;
  if (Status s = out.Open(env, to, {.access = Access::Write, .create = true, .truncate = true, .own_file_only = true});
      !s.ok())
    return s;
  // Copies in pieces of 1,048,576 bytes: a file of 2,621,440 takes two full reads, one of 524,288
  // and a last one of 0 that ends the loop.
  std::vector<std::uint8_t> buffer(1 << 20);
  for (;;) {
    std::size_t got = 0;
    if (Status s = in.Read(buffer, got); !s.ok()) return s;
    if (got == 0) break;
    if (Status s = out.Write({buffer.data(), got}); !s.ok()) return s;
  }
  // The close is part of the result, since a system may report a failed write only then. On the
  // earlier returns the destructors let both files go, and a partial `to` stays for the caller to
  // remove.
  return out.Close();
}

}  // namespace tamup::platform
