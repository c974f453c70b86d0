// The file layer on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/faults.h"
#include "platform/file.h"

namespace tamup::platform {
namespace {

// Injected failures report the error a failing disk would give.
constexpr int kInjectedError = EIO;
constexpr std::size_t kShortBy = 3;

std::string ErrorText(int code) { return std::strerror(code); }

bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// Finds `component` in `folder`, first as written, then without regard to
// case; returns it as written when neither exists (so a new file gets the
// name as written).
std::string MatchComponent(const std::string& folder, const std::string& component) {
  const std::string prefix = folder.empty() ? "" : (folder == "/" ? folder : folder + "/");
  if (component == "." || component == ".." || Exists(prefix + component)) return component;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return component;
  std::string match = component;
  while (const dirent* entry = ::readdir(dir)) {
    if (::strcasecmp(entry->d_name, component.c_str()) == 0) {
      match = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return match;
}

// True when `path` still names the file open as `fd`. A holder that gives up
// an exclusive file deletes it first (DeleteAndClose), so a lock taken on a
// file opened just before that deletion is a lock on a file nobody else can
// reach any more: the name already belongs to whoever opens it next.
bool StillNamed(int fd, const std::string& path) {
  struct stat held, named;
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

bool Status::not_found() const { return !ok_ && code_ == ENOENT; }

bool Status::busy() const { return !ok_ && code_ == EBUSY; }

std::string ResolveName(const std::string& name) {
  std::string folder;
  std::vector<std::string> components;
  std::string current;
  for (char c : name) {
    if (c == '\\' || c == '/') {
      if (components.empty() && current.empty() && folder.empty()) folder = "/";
      if (!current.empty()) components.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) components.push_back(current);
  for (const std::string& component : components) {
    const std::string found = MatchComponent(folder, component);
    folder = folder.empty() ? found : (folder == "/" ? folder + found : folder + "/" + found);
  }
  return folder.empty() ? name : folder;
}

File::~File() {
  if (handle_ != -1) ::close(handle_);
}

File::File(File&& other) noexcept : handle_(other.handle_), name_(std::move(other.name_)) {
  other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::close(handle_);
    handle_ = other.handle_;
    name_ = std::move(other.name_);
    other.handle_ = -1;
  }
  return *this;
}

Status File::Fail(int code) const { return Status::Failed(name_, ErrorText(code), code); }

Status File::Open(const std::string& name, OpenMode mode) {
  if (handle_ != -1) Close();
  name_ = name;
  if (faults::ShouldFail(faults::Op::Open, name)) return Fail(kInjectedError);

  int flags = mode.access == Access::Read ? O_RDONLY : mode.access == Access::Write ? O_WRONLY : O_RDWR;
  if (mode.create) flags |= O_CREAT;
  // Truncation waits until the file is held, so that an exclusive open
  // never empties a file that another process is using.
  const std::string path = ResolveName(name);
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd == -1) return Fail(errno);
  if (mode.sharing == Sharing::Exclusive) {
    int code = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      code = errno == EWOULDBLOCK ? EBUSY : errno;
    } else if (!StillNamed(fd, path)) {
      code = EBUSY;  // its holder gave it up as we took hold of it
    }
    if (code != 0) {
      ::close(fd);
      return Fail(code);
    }
  }
  if (mode.truncate && ::ftruncate(fd, 0) != 0) {
    const int code = errno;
    ::close(fd);
    return Fail(code);
  }
  handle_ = fd;
  return Status::Ok();
}

Status File::Read(std::span<std::uint8_t> buffer, std::size_t& got) {
  got = 0;
  if (faults::ShouldFail(faults::Op::Read, name_)) return Fail(kInjectedError);
  while (got < buffer.size()) {
    const ssize_t n = ::read(handle_, buffer.data() + got, buffer.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return Status::Ok();
}

Status File::Write(std::span<const std::uint8_t> bytes) {
  faults::Kind kind;
  std::size_t wanted = bytes.size();
  if (faults::ShouldFail(faults::Op::Write, name_, &kind)) {
    if (kind != faults::Kind::ShortWrite) return Fail(kInjectedError);
    wanted = bytes.size() > kShortBy ? bytes.size() - kShortBy : 0;
  }
  std::size_t done = 0;
  while (done < wanted) {
    const ssize_t n = ::write(handle_, bytes.data() + done, wanted - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (wanted < bytes.size()) return Fail(ENOSPC);
  return Status::Ok();
}

Status File::Seek(std::int64_t offset, Origin origin) {
  if (faults::ShouldFail(faults::Op::Seek, name_)) return Fail(kInjectedError);
  const int whence = origin == Origin::Start ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
  if (::lseek(handle_, static_cast<off_t>(offset), whence) < 0) return Fail(errno);
  return Status::Ok();
}

Status File::Tell(std::uint64_t& position) {
  if (faults::ShouldFail(faults::Op::Tell, name_)) return Fail(kInjectedError);
  const off_t at = ::lseek(handle_, 0, SEEK_CUR);
  if (at < 0) return Fail(errno);
  position = static_cast<std::uint64_t>(at);
  return Status::Ok();
}

Status File::Length(std::uint64_t& length) {
  if (faults::ShouldFail(faults::Op::Length, name_)) return Fail(kInjectedError);
  struct stat info;
  if (::fstat(handle_, &info) != 0) return Fail(errno);
  length = static_cast<std::uint64_t>(info.st_size);
  return Status::Ok();
}

Status File::Truncate(std::uint64_t length) {
  if (faults::ShouldFail(faults::Op::Truncate, name_)) return Fail(kInjectedError);
  if (::ftruncate(handle_, static_cast<off_t>(length)) != 0) return Fail(errno);
  return Status::Ok();
}

Status File::Sync() {
  if (faults::ShouldFail(faults::Op::Sync, name_)) return Fail(kInjectedError);
  if (::fsync(handle_) != 0) return Fail(errno);
  return Status::Ok();
}

Status File::Close() {
  if (handle_ == -1) return Status::Ok();
  const int fd = handle_;
  handle_ = -1;
  if (faults::ShouldFail(faults::Op::Close, name_)) {
    ::close(fd);
    return Fail(kInjectedError);
  }
  if (::close(fd) != 0) return Fail(errno);
  return Status::Ok();
}

Status File::DeleteAndClose() {
  if (handle_ == -1) return Status::Ok();
  Status deleted = Status::Ok();
  if (faults::ShouldFail(faults::Op::Delete, name_)) {
    deleted = Fail(kInjectedError);
  } else if (::unlink(ResolveName(name_).c_str()) != 0) {
    deleted = Fail(errno);
  }
  Status closed = Close();
  return deleted.ok() ? closed : deleted;
}

Status DeleteFile(const std::string& name) {
  if (faults::ShouldFail(faults::Op::Delete, name)) return Status::Failed(name, ErrorText(kInjectedError), kInjectedError);
  if (::unlink(ResolveName(name).c_str()) != 0) return Status::Failed(name, ErrorText(errno), errno);
  return Status::Ok();
}

Status ReplaceFile(const std::string& from, const std::string& to) {
  if (faults::ShouldFail(faults::Op::Replace, to)) return Status::Failed(to, ErrorText(kInjectedError), kInjectedError);
  if (::rename(ResolveName(from).c_str(), ResolveName(to).c_str()) != 0) {
    return Status::Failed(to, ErrorText(errno), errno);
  }
  return Status::Ok();
}

bool FileExists(const std::string& name) { return Exists(ResolveName(name)); }

}  // namespace tamup::platform
