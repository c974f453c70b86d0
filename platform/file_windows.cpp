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
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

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

}  // namespace

// Windows finds names without regard to case and takes either separator;
// only the separators are made native.
std::string ResolveName(const std::string& name) {
  std::string native = name;
  std::replace(native.begin(), native.end(), '/', '\\');
  return native;
}

namespace os {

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

// rename() of the C runtime refuses an existing target.
int Rename(const std::string& from, const std::string& to) {
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  return ErrorNumberOf(::GetLastError(), EIO);
}

bool Exists(const std::string& path) { return ::_access(path.c_str(), 0) == 0; }

int MakeFolder(const std::string& path) { return ::_mkdir(path.c_str()) == 0 ? 0 : errno; }

int RemoveFolder(const std::string& path) { return ::_rmdir(path.c_str()) == 0 ? 0 : errno; }

// Windows keeps no write permission on a folder that the runtime can test;
// a folder marked read-only still takes new files.
bool CanWriteIn(const std::string& path) { return ::_access(path.c_str(), 0) == 0; }

std::uint32_t ProcessId() { return ::GetCurrentProcessId(); }

std::string ErrorText(int code) {
  // Windows refuses a file that another program holds open in a mode that
  // denies this use (a running BBS); the runtime's own text for it reads
  // "Resource device", which tells the sysop nothing.
  if (code == EBUSY) return "another program has it open (sharing violation)";
  return std::strerror(code);
}

}  // namespace os
}  // namespace tamup::platform
