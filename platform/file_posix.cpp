// The operating system's half of the file layer on POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "platform/os_file.h"

namespace tamup::platform {
namespace {

// Finds `component` in `folder`, first as written, then without regard to
// case; returns it as written when neither exists (so a new file gets the
// name as written).
std::string MatchComponent(const std::string& folder, const std::string& component) {
  const std::string prefix = folder.empty() ? "" : (folder == "/" ? folder : folder + "/");
  if (component == "." || component == ".." || os::Exists(prefix + component)) return component;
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

// The error number of a call that returns 0 on success.
int ErrorOf(int result) { return result == 0 ? 0 : errno; }

// True when `path` still names the file open as `fd`. A holder gives up an
// exclusive file by deleting it before it closes it (DeleteHeld), so a lock
// taken on a file opened just before that deletion is a lock on a file
// nobody else can reach any more: the name already belongs to whoever
// opens it next.
bool StillNamed(int fd, const std::string& path) {
  struct stat held, named;
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// O_NOFOLLOW reports a link at the name as ELOOP, which otherwise means a
// loop of links on the way to it; a fifo without a reader as ENXIO. What is
// at the name tells the refusals apart.
int OwnFileRefusal(const std::string& path, int code) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return code;
  if (S_ISLNK(info.st_mode)) return os::kLinkAtName;
  return S_ISREG(info.st_mode) ? code : os::kNotOwnFile;
}

// A write-only open of a fifo without a reader fails with ENXIO even
// without blocking: what the name leads to tells it from other failures.
int PlainFileRefusal(const std::string& path, int code) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return code;
  return os::kNotPlainFile;
}

// Opened without blocking, so that a fifo or a device returns at once; kept
// only when it is a plain file, which then blocks as any file does. A file
// with no write permission for anyone is read-only for this program too,
// as the read-only mark is on DOS and Windows, even to the superuser.
int CheckPlainFile(int fd, const struct stat& info, Access access) {
  if (!S_ISREG(info.st_mode)) return os::kNotPlainFile;
  if (access != Access::Read && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) return errno;
  return 0;
}

// Of the program's own files, only a plain file of this user with no other
// name is kept: a second name (a hard link) may be a file of the sysop's
// that someone linked to the name to have it overwritten.
int CheckOwnFile(const struct stat& info) {
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return os::kNotOwnFile;
  if (info.st_nlink > 1) return os::kMoreNames;
  return 0;
}

int CheckOpened(int fd, OpenMode mode) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return errno;
  if (mode.own_file_only) {
    if (const int code = CheckOwnFile(info)) return code;
  }
  return CheckPlainFile(fd, info, mode.access);
}

// The signal that asked the process to stop, set by the handler alone.
std::atomic<int> interrupted{0};

extern "C" void NoteInterrupt(int signal) { interrupted.store(signal); }

}  // namespace

namespace os {

std::string ResolveName(const std::string& name) {
  // Most names exist as written: one look settles them.
  std::string as_written = name;
  for (char& c : as_written) {
    if (c == '\\') c = '/';
  }
  if (os::Exists(as_written)) return as_written;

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

int Open(const std::string& path, OpenMode mode, int& handle) {
  int flags = mode.access == Access::Read ? O_RDONLY : mode.access == Access::Write ? O_WRONLY : O_RDWR;
  if (mode.create) flags |= O_CREAT;
  // A fifo at the name would hold a plain open until someone reads it;
  // without blocking, the open returns and the file is then refused.
  flags |= O_NONBLOCK;
  if (mode.own_file_only) flags |= O_NOFOLLOW;
  // Truncation waits until the file is held, so that an exclusive open
  // never empties a file that another process is using.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd == -1) return mode.own_file_only ? OwnFileRefusal(path, errno) : PlainFileRefusal(path, errno);
  int code = CheckOpened(fd, mode);
  if (code == 0 && mode.sharing == Sharing::Exclusive) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      code = errno == EWOULDBLOCK ? EBUSY : errno;
    } else if (!StillNamed(fd, path)) {
      code = EBUSY;  // its holder gave it up as we took hold of it
    }
  }
  if (code == 0 && mode.truncate && ::ftruncate(fd, 0) != 0) code = errno;
  if (code != 0) {
    ::close(fd);
    return code;
  }
  handle = fd;
  return 0;
}

int OpenScratch(const std::string& path, int& handle) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd == -1) return errno;
  if (::unlink(path.c_str()) != 0) {
    const int code = errno;
    ::close(fd);
    return code;
  }
  handle = fd;
  return 0;
}

int Read(int handle, std::uint8_t* data, std::size_t size, std::size_t& done) {
  ssize_t n;
  while ((n = ::read(handle, data, size)) < 0) {
    if (errno != EINTR) return errno;
  }
  done = static_cast<std::size_t>(n);
  return 0;
}

int Write(int handle, const std::uint8_t* data, std::size_t size, std::size_t& done) {
  ssize_t n;
  while ((n = ::write(handle, data, size)) < 0) {
    if (errno != EINTR) return errno;
  }
  done = static_cast<std::size_t>(n);
  return 0;
}

int Seek(int handle, std::int64_t offset, Origin origin, std::uint64_t& position) {
  const int whence = origin == Origin::Start ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
  const off_t at = ::lseek(handle, static_cast<off_t>(offset), whence);
  if (at < 0) return errno;
  position = static_cast<std::uint64_t>(at);
  return 0;
}

int Length(int handle, std::uint64_t& length) {
  struct stat info;
  if (::fstat(handle, &info) != 0) return errno;
  length = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

int Truncate(int handle, std::uint64_t length) { return ErrorOf(::ftruncate(handle, static_cast<off_t>(length))); }

int Sync(int handle) { return ErrorOf(::fsync(handle)); }

// Only Linux can start the writing of a range without waiting for it; a
// failure leaves the bytes to the flush that follows, as everywhere else.
void StartWriteback([[maybe_unused]] int handle, [[maybe_unused]] std::uint64_t offset,
                    [[maybe_unused]] std::uint64_t length) {
#ifdef __linux__
  (void)::sync_file_range(handle, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#endif
}

int CopyPermissions(int handle, const std::string& model) {
  struct stat info;
  if (::stat(model.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
  return ErrorOf(::fchmod(handle, info.st_mode & 07777));
}

int Identity(int handle, FileIdentity& identity) {
  struct stat info;
  if (::fstat(handle, &info) != 0) return errno;
  identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
              static_cast<std::uint32_t>(info.st_nlink)};
  return 0;
}

int Close(int handle) { return ErrorOf(::close(handle)); }

int Delete(const std::string& path) { return ErrorOf(::unlink(path.c_str())); }

// The name goes while the lock is still held; see StillNamed.
int DeleteHeld(int handle, const std::string& path) {
  const int deleted = Delete(path);
  const int closed = Close(handle);
  return deleted != 0 ? deleted : closed;
}

int Rename(const std::string& from, const std::string& to) { return ErrorOf(::rename(from.c_str(), to.c_str())); }

bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// mkdir never follows a link at the name: it fails with EEXIST, as it does
// for anything else there.
int MakeFolder(const std::string& path) { return ErrorOf(::mkdir(path.c_str(), 0700)); }

int RemoveFolder(const std::string& path) { return ErrorOf(::rmdir(path.c_str())); }

// A folder's entries are made durable by syncing the folder itself, opened
// for reading: POSIX has no other call for it. A file system that has no
// such sync of a folder (some network and FUSE ones) answers EINVAL: there
// is nothing more to be had from it, and no reason to fail every run there.
int SyncFolder(const std::string& path) {
  const int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd == -1) return errno;
  int code = ErrorOf(::fsync(fd));
  if (code == EINVAL) code = 0;
  ::close(fd);
  return code;
}

int Stat(const std::string& path, NameInfo& info) {
  info = NameInfo{};
  struct stat at;
  if (::lstat(path.c_str(), &at) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : errno;
  info.link = S_ISLNK(at.st_mode);
  struct stat led = at;
  if (info.link && ::stat(path.c_str(), &led) != 0) {
    // A link that leads nowhere is a name of something other than a file.
    info.type = NameType::Other;
    return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? 0 : errno;
  }
  info.type = S_ISREG(led.st_mode) ? NameType::File : S_ISDIR(led.st_mode) ? NameType::Folder : NameType::Other;
  info.identity = {static_cast<std::uint64_t>(led.st_dev), static_cast<std::uint64_t>(led.st_ino),
                   static_cast<std::uint32_t>(led.st_nlink)};
  info.size = static_cast<std::uint64_t>(led.st_size);
  info.modified = static_cast<std::int64_t>(led.st_mtime);
  return 0;
}

int CanWriteIn(const std::string& path) { return ErrorOf(::access(path.c_str(), W_OK | X_OK)); }

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(::getpid()); }

// A process that lives but belongs to another user still lives.
bool ProcessLives(std::uint32_t id) {
  if (id == 0 || id > static_cast<std::uint32_t>(INT32_MAX)) return false;
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = NoteInterrupt;
  sigemptyset(&action.sa_mask);
  // Calls the signal cuts short go on: the run decides where it stops.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

int Interrupted() { return interrupted.load(); }

std::string ErrorText(int code) { return std::strerror(code); }

// Only Linux gives large pages on request, and only for whole pages of the
// range.
void AdviseLargePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#ifdef MADV_HUGEPAGE
  // The advice is given for whole pages of the system, those inside the room.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto* const bytes = static_cast<std::uint8_t*>(data);
  const std::uintptr_t into_first = reinterpret_cast<std::uintptr_t>(bytes) % page;
  std::uint8_t* const begin = into_first == 0 ? bytes : bytes + (page - into_first);
  std::uint8_t* const end = bytes + size - reinterpret_cast<std::uintptr_t>(bytes + size) % page;
  if (end > begin) (void)::madvise(begin, static_cast<std::size_t>(end - begin), MADV_HUGEPAGE);
#endif
}

}  // namespace os
}  // namespace tamup::platform
