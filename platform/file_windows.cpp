// The operating system's half of the file layer on Windows, on the C
// runtime's DOS-lineage calls: the share modes of _sopen_s are the
// operating system's own, so an exclusive open here is refused by Windows
// itself, for every other program that uses the files.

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
  int flags = mode.access == Access::Read ? _O_RDONLY : mode.access == Access::Write ? _O_WRONLY : _O_RDWR;
  flags |= _O_BINARY | _O_NOINHERIT;
  if (mode.create) flags |= _O_CREAT;
  // Windows checks the share mode before it empties the file, so an
  // exclusive open never truncates a file that another process holds.
  if (mode.truncate) flags |= _O_TRUNC;
  const int share = mode.sharing == Sharing::Exclusive ? _SH_DENYRW : _SH_DENYNO;
  int fd = kNoHandle;
  const int code = ErrorOf([&] { return ::_sopen_s(&fd, path.c_str(), flags, share, _S_IREAD | _S_IWRITE); });
  if (code == 0) handle = fd;
  return code;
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

int Sync(int handle) { return ErrorOf([&] { return ::_commit(handle); }); }

int Close(int handle) { return ErrorOf([&] { return ::_close(handle); }); }

int Delete(const std::string& path) { return ErrorOf([&] { return ::_unlink(path.c_str()); }); }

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

std::string ErrorText(int code) {
  // The runtime's own text for this one reads "Resource device".
  if (code == EBUSY) return "Device or resource busy";
  return std::strerror(code);
}

}  // namespace os
}  // namespace tamup::platform
