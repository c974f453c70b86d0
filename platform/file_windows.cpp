// The operating system's half of the file layer on Windows, on the C
// runtime's DOS-lineage calls: the share modes of _sopen_s are the
// operating system's own, so an exclusive open here is refused by Windows
// itself, for every other program that uses the files.

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/os_file.h"

// After the layer's own headers: <windows.h> makes macros of the names
// DeleteFile and ReplaceFile.
#define WIN32_LEAN_AND_MEAN
#include <aclapi.h>
#include <windows.h>

namespace tamup::platform {
namespace {

// The error number for an error of the operating system; `otherwise` when
// the table has none. The C runtime reports a file that another holds as
// "permission denied"; only the operating system's own error tells it from
// a file that may not be written at all.
int ErrorNumberOf(unsigned long os_error, int otherwise) {
  switch (os_error) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return otherwise;
  }
}

// Runs a C runtime call that returns 0 on success and gives its error
// number. _doserrno is cleared first, so that a value left by an earlier
// call never turns a plain failure into a busy one.
template <typename Call>
int ErrorOf(Call call) {
  _doserrno = 0;
  return call() == 0 ? 0 : ErrorNumberOf(_doserrno, errno);
}

// The runtime's flags for a file the operating system opened.
int RuntimeFlags(Access access) {
  const int flags = access == Access::Read ? _O_RDONLY : access == Access::Write ? _O_WRONLY : _O_RDWR;
  return flags | _O_BINARY | _O_NOINHERIT;
}

// True when `sid` is the user this process runs as.
bool IsThisUser(PSID sid) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_USER) unsigned char buffer[256];
  DWORD length = 0;
  const bool same = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length) &&
                    ::EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid);
  ::CloseHandle(token);
  return same;
}

// The file belongs to this user when its owner is the user or a group the
// user acts as (an elevated sysop's files belong to the administrators). A
// file system without owners (FAT) passes.
bool OwnedByThisUser(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  BOOL member = FALSE;
  const bool own = owner == nullptr || IsThisUser(owner) || (::CheckTokenMembership(nullptr, owner, &member) && member);
  ::LocalFree(descriptor);
  return own;
}

// 0 when what was opened at the name is a plain file of this user: no
// reparse point (a symbolic link or junction), folder or device.
int CheckOwnFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file, &info)) return ErrorNumberOf(::GetLastError(), EIO);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return os::kLinkAtName;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(file) != FILE_TYPE_DISK) {
    return os::kNotOwnFile;
  }
  if (!OwnedByThisUser(file)) return os::kNotOwnFile;
  // A second name (a hard link) may be a file of the sysop's that someone
  // linked to the name to have it overwritten.
  return info.nNumberOfLinks > 1 ? os::kMoreNames : 0;
}

// An open with own_file_only, on the operating system's own call: only it
// can open a reparse point rather than what it points to. The share modes
// are those that _sopen_s gives.
int OpenOwnFile(const std::string& path, OpenMode mode, int& handle) {
  const DWORD access = mode.access == Access::Read    ? GENERIC_READ
                       : mode.access == Access::Write ? GENERIC_WRITE
                                                      : GENERIC_READ | GENERIC_WRITE;
  const DWORD share = mode.sharing == Sharing::Exclusive ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE file = ::CreateFileA(path.c_str(), access, share, nullptr, mode.create ? OPEN_ALWAYS : OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ErrorNumberOf(::GetLastError(), EIO);
  int code = CheckOwnFile(file);
  if (code == 0 && mode.truncate && !::SetEndOfFile(file)) code = ErrorNumberOf(::GetLastError(), EIO);
  if (code != 0) {
    ::CloseHandle(file);
    return code;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), RuntimeFlags(mode.access));
  if (fd == -1) {
    code = errno;
    ::CloseHandle(file);
    return code;
  }
  handle = fd;
  return 0;
}

// One transfer moves at most what the runtime's int count can carry.
unsigned TransferSize(std::size_t size) { return static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)); }

// The console event that asked the process to stop, as the signal POSIX
// would send for it.
std::atomic<int> interrupted{0};

BOOL WINAPI NoteInterrupt(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      interrupted.store(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process once this returns; the run has until then.
      interrupted.store(SIGTERM);
      return TRUE;
    default:
      return FALSE;
  }
}

// A handle on what stands at a name, file or folder, that reads nothing of
// it: enough to ask who it is or to flush it.
HANDLE OpenName(const std::string& path, DWORD access, DWORD flags) {
  return ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

std::int64_t UnixSeconds(const FILETIME& time) {
  const std::uint64_t ticks = static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
  // FILETIME counts 100 ns from 1601-01-01.
  return static_cast<std::int64_t>(ticks / 10'000'000ULL) - 11'644'473'600LL;
}

}  // namespace

namespace os {

// Windows finds names without regard to case and takes either separator:
// the separators are made native, and each part that is there is named as
// its folder holds it, so that messages name files as they are on disk. The
// root (a drive, a share) is kept as written, and so is every part from the
// first that is not there.
std::string ResolveName(const std::string& name) {
  std::string native = name;
  std::replace(native.begin(), native.end(), '/', '\\');
  std::vector<std::string> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = native.find('\\', at);
    parts.push_back(native.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::size_t first = 0;
  if (native.rfind("\\\\", 0) == 0) {
    first = 4;  // "", "", server, share
  } else if (!parts[0].empty() && parts[0].back() == ':') {
    first = 1;
  } else if (parts[0].empty()) {
    first = 1;
  }
  std::string resolved;
  for (std::size_t i = 0; i < std::min(first, parts.size()); ++i)
    resolved += parts[i] + (i + 1 < parts.size() ? "\\" : "");
  bool found = true;
  for (std::size_t i = first; i < parts.size(); ++i) {
    std::string part = parts[i];
    const bool plain = !part.empty() && part != "." && part != ".." && part.find_first_of("*?:") == std::string::npos;
    if (found && plain) {
      WIN32_FIND_DATAA entry;
      const HANDLE search = ::FindFirstFileA((resolved + part).c_str(), &entry);
      found = search != INVALID_HANDLE_VALUE;
      if (found) {
        ::FindClose(search);
        part = entry.cFileName;
      }
    }
    resolved += part + (i + 1 < parts.size() ? "\\" : "");
  }
  return resolved;
}

int Open(const std::string& path, OpenMode mode, int& handle) {
  // The read-only mark refuses every open for writing before the file is
  // touched, also where an administrator's rights would let it be written.
  if (mode.access != Access::Read) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return EACCES;
    }
  }
  if (mode.own_file_only) return OpenOwnFile(path, mode, handle);
  int flags = RuntimeFlags(mode.access);
  if (mode.create) flags |= _O_CREAT;
  // Windows checks the share mode before it empties the file, so an
  // exclusive open never truncates a file that another process holds.
  if (mode.truncate) flags |= _O_TRUNC;
  // An exclusive holder lets others read, as a lock on POSIX does: whoever
  // waits for a lock file can read who holds it.
  const int share = mode.sharing == Sharing::Exclusive ? _SH_DENYWR : _SH_DENYNO;
  int fd = kNoHandle;
  const int code = ErrorOf([&] { return ::_sopen_s(&fd, path.c_str(), flags, share, _S_IREAD | _S_IWRITE); });
  if (code != 0) return code;
  // A pipe or a device (NUL, CON, COM1) would never end or hold the run.
  if (::GetFileType(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))) != FILE_TYPE_DISK) {
    ::_close(fd);
    return kNotPlainFile;
  }
  handle = fd;
  return 0;
}

int OpenScratch(const std::string& path, int& handle) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_EXISTS ? EEXIST : ErrorNumberOf(error, EIO);
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), RuntimeFlags(Access::ReadWrite));
  if (fd == -1) {
    const int code = errno;
    ::CloseHandle(file);
    return code;
  }
  handle = fd;
  return 0;
}

int Read(int handle, std::uint8_t* data, std::size_t size, std::size_t& done) {
  const int n = ::_read(handle, data, TransferSize(size));
  if (n < 0) return errno;
  done = static_cast<std::size_t>(n);
  return 0;
}

int Write(int handle, const std::uint8_t* data, std::size_t size, std::size_t& done) {
  const int n = ::_write(handle, data, TransferSize(size));
  if (n < 0) return errno;
  done = static_cast<std::size_t>(n);
  return 0;
}

int Seek(int handle, std::int64_t offset, Origin origin, std::uint64_t& position) {
  const int whence = origin == Origin::Start ? SEEK_SET : origin == Origin::Current ? SEEK_CUR : SEEK_END;
  const __int64 at = ::_lseeki64(handle, offset, whence);
  if (at < 0) return errno;
  position = static_cast<std::uint64_t>(at);
  return 0;
}

int Length(int handle, std::uint64_t& length) {
  const __int64 size = ::_filelengthi64(handle);
  if (size < 0) return errno;
  length = static_cast<std::uint64_t>(size);
  return 0;
}

int Truncate(int handle, std::uint64_t length) { return ::_chsize_s(handle, static_cast<__int64>(length)); }

int Sync(int handle) {
  return ErrorOf([&] { return ::_commit(handle); });
}

// Windows has no call that starts writing a range to disk without waiting
// for it; the flush that follows writes it all.
void StartWriteback(int, std::uint64_t, std::uint64_t) {}

// Who may use a file is the folder's to say, through the permissions every
// new file in it inherits; the one mark a file has of its own, read-only,
// is refused by every open for writing.
int CopyPermissions(int, const std::string&) { return 0; }

int Identity(int handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(reinterpret_cast<HANDLE>(::_get_osfhandle(handle)), &info)) {
    return ErrorNumberOf(::GetLastError(), EIO);
  }
  identity = {info.dwVolumeSerialNumber, static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow,
              info.nNumberOfLinks};
  return 0;
}

int Close(int handle) {
  return ErrorOf([&] { return ::_close(handle); });
}

int Delete(const std::string& path) {
  return ErrorOf([&] { return ::_unlink(path.c_str()); });
}

// Windows deletes no file that is open, so the file is let go first. A
// process that takes hold of it in between keeps it from being deleted and
// deletes it itself when it lets go in turn: that refusal is no failure.
int DeleteHeld(int handle, const std::string& path) {
  const int closed = Close(handle);
  const int deleted = Delete(path);
  return deleted != 0 && deleted != EBUSY ? deleted : closed;
}

// rename() of the C runtime refuses an existing target. Write-through makes
// the move last before it returns: Windows offers no way to flush a
// folder's entries later.
int Rename(const std::string& from, const std::string& to) {
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return ErrorNumberOf(::GetLastError(), EIO);
}

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A new folder inherits the permissions of the folder it is made in, which
// is where Windows keeps who may use it; CreateDirectory fails on anything
// already at the name, a junction among others.
int MakeFolder(const std::string& path) {
  if (::CreateDirectoryA(path.c_str(), nullptr)) return 0;
  const DWORD error = ::GetLastError();
  return error == ERROR_ALREADY_EXISTS ? EEXIST : ErrorNumberOf(error, EIO);
}

int RemoveFolder(const std::string& path) { return ::_rmdir(path.c_str()) == 0 ? 0 : errno; }

// NTFS logs its changes to folders and writes them in order; a folder
// opened for writing can be flushed, which writes that log. Where the
// system refuses the flush (other file systems, or a folder it will not
// open so), the renames of this program were made with write-through.
int SyncFolder(const std::string& path) {
  const HANDLE folder = OpenName(path.empty() ? "." : path, GENERIC_READ | GENERIC_WRITE, 0);
  if (folder == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    return error == ERROR_ACCESS_DENIED ? 0 : ErrorNumberOf(error, EIO);
  }
  const bool flushed = ::FlushFileBuffers(folder);
  const DWORD error = ::GetLastError();
  ::CloseHandle(folder);
  if (flushed || error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION) return 0;
  return ErrorNumberOf(error, EIO);
}

int Stat(const std::string& path, NameInfo& info) {
  info = NameInfo{};
  WIN32_FILE_ATTRIBUTE_DATA at;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &at)) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
               ? 0
               : ErrorNumberOf(error, EIO);
  }
  info.link = (at.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const HANDLE held = OpenName(path, 0, 0);
  BY_HANDLE_FILE_INFORMATION led;
  if (held == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(held, &led)) {
    if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
    // A link that leads nowhere is a name of something other than a file.
    info.type = NameType::Other;
    return 0;
  }
  const bool disk = ::GetFileType(held) == FILE_TYPE_DISK;
  ::CloseHandle(held);
  info.type = (led.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? NameType::Folder
              : disk                                            ? NameType::File
                                                                : NameType::Other;
  info.identity = {led.dwVolumeSerialNumber, static_cast<std::uint64_t>(led.nFileIndexHigh) << 32 | led.nFileIndexLow,
                   led.nNumberOfLinks};
  info.size = static_cast<std::uint64_t>(led.nFileSizeHigh) << 32 | led.nFileSizeLow;
  info.modified = UnixSeconds(led.ftLastWriteTime);
  return 0;
}

// Windows keeps no write permission on a folder that the runtime can test;
// a folder marked read-only still takes new files.
int CanWriteIn(const std::string& path) { return ::_access(path.c_str(), 0) == 0 ? 0 : errno; }

std::uint32_t ProcessId() { return ::GetCurrentProcessId(); }

bool ProcessLives(std::uint32_t id) {
  const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool lives = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  ::CloseHandle(process);
  return lives;
}

void CatchInterrupts() { ::SetConsoleCtrlHandler(NoteInterrupt, TRUE); }

int Interrupted() { return interrupted.load(); }

std::string ErrorText(int code) {
  // Windows refuses a file that another program holds open in a mode that
  // denies this use (a running BBS); the runtime's own text for it reads
  // "Resource device", which tells the sysop nothing.
  if (code == EBUSY) return "another program has it open (sharing violation)";
  return std::strerror(code);
}

// Large pages on Windows need a privilege a sysop's account seldom holds,
// and are given at once, whole: none are asked for.
void AdviseLargePages(void*, std::size_t) {}

}  // namespace os
}  // namespace tamup::platform
