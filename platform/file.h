#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/status.h"

namespace tamup::platform {

enum class Access { Read, Write, ReadWrite };

// DenyNone lets other processes read and write the file at the same time;
// Exclusive fails while another holder has the file open exclusively (others
// may still read it).
enum class Sharing { DenyNone, Exclusive };

struct OpenMode {
  Access access = Access::Read;
  bool create = false;    // create the file when it is missing
  bool truncate = false;  // empty it once it is held
  Sharing sharing = Sharing::DenyNone;
  // For the program's own files (temporary files, locks), at names where
  // whoever may write in the folder could have planted something: a link at
  // the name (a symbolic link, or any reparse point such as a junction on
  // Windows) is never followed, and an existing file that is not a plain file
  // of this user is refused, so that the open can never be turned against a
  // file elsewhere. Data files the sysop may have linked on purpose are
  // opened without it.
  bool own_file_only = false;
};

inline constexpr OpenMode kReadOnly{Access::Read, false, false, Sharing::DenyNone};
inline constexpr OpenMode kReadWriteCreate{Access::ReadWrite, true, false, Sharing::DenyNone};

enum class Origin { Start, Current, End };

// Which file an open handle holds, the same through every name it has, and
// how many names (hard links) it has.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint32_t links = 0;
};

// A binary file handle. Names may use backslash or slash as separators; a
// name that does not exist as written is looked up without regard to case,
// because the data comes from a case-blind file system. Every operation
// reports through a Status; none throws.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  Status Open(const std::string& name, OpenMode mode);
  // Makes a new file in `folder` (empty, or ending in a separator) for this
  // process alone to read and write, with no name anyone else can find:
  // it is gone, and its room free, once it is closed or the process ends,
  // however that happens.
  Status OpenScratch(const std::string& folder);
  bool is_open() const { return handle_ != -1; }
  const std::string& name() const { return name_; }

  // Reads up to buffer.size() bytes; `got` tells how many arrived (fewer
  // only at the end of the file).
  Status Read(std::span<std::uint8_t> buffer, std::size_t& got);
  // Writes all of `bytes` or fails; a failed write may have written a part.
  Status Write(std::span<const std::uint8_t> bytes);
  Status Seek(std::int64_t offset, Origin origin);
  Status Tell(std::uint64_t& position);
  Status Length(std::uint64_t& length);
  Status Truncate(std::uint64_t length);
  Status Sync();
  Status Identity(FileIdentity& identity);
  Status Close();
  // Lets go of a file held as a lock between processes and deletes it, so
  // that whoever takes hold of the name next never holds a file that is
  // already gone while another holds the new one. Closes the file even when
  // the delete fails.
  Status DeleteAndClose();

 private:
  Status Fail(int code) const;

  int handle_ = -1;
  std::string name_;
};

// Deletes a file. A file that does not exist gives a not_found() failure,
// which callers that only want the file gone may ignore.
Status DeleteFile(const std::string& name);

// Puts `from` in the place of `to` in one step, replacing `to` if present.
Status ReplaceFile(const std::string& from, const std::string& to);

bool FileExists(const std::string& name);

// The id of this process, which a lock file records for whoever waits on it.
std::uint32_t ProcessId();

// True when both names denote one existing file (through links, letter case
// or different spellings of the same folder); a missing file is no other.
bool SameFile(const std::string& a, const std::string& b);

// The name as the operating system will find it: separators made native and
// every component matched without regard to case where needed.
std::string ResolveName(const std::string& name);

}  // namespace tamup::platform
