#pragma once

// The plain types the file layer's calls take and give: how a file is
// opened, where a seek starts, who a file is, what stands at a name. Apart
// from File and Env, which both speak of them, so that neither needs the
// other's header.

#include <cstdint>

namespace tamup::platform {

enum class Access { Read, Write, ReadWrite };

// DenyNone lets other processes read and write the file at the same time;
// Exclusive fails while another holder has the file open exclusively (others
// may still read it).
enum class Sharing { DenyNone, Exclusive };

// Every open, with or without own_file_only, keeps only a plain file (or
// what a link at the name leads to, when that is one): a fifo would hold the
// run forever and a device such as /dev/zero would never end. An open for
// writing refuses a file marked read-only (on POSIX: no write permission for
// anyone), whoever runs the program.
struct OpenMode {
  Access access = Access::Read;
  bool create = false;    // create the file when it is missing
  bool truncate = false;  // empty it once it is held
  Sharing sharing = Sharing::DenyNone;
  // For the program's own files (temporary files, locks), at names where
  // whoever may write in the folder could have planted something: a link at
  // the name (a symbolic link, or any reparse point such as a junction on
  // Windows) is never followed, and an existing file that is not a plain file
  // of this user, or that has another name as well (a hard link), is
  // refused, so that the open can never be turned against a file elsewhere.
  // Data files the sysop may have linked on purpose are opened without it.
  bool own_file_only = false;
};

inline constexpr OpenMode kReadOnly{.access = Access::Read};
inline constexpr OpenMode kReadWriteCreate{.access = Access::ReadWrite, .create = true};

enum class Origin { Start, Current, End };

// Which file an open handle holds, the same through every name it has, and
// how many names (hard links) it has.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint32_t links = 0;
};

// What stands at a name.
enum class NameType { Missing, File, Folder, Other };

struct NameInfo {
  NameType type = NameType::Missing;
  // A symbolic link (on Windows any reparse point, such as a junction)
  // stands at the name itself; the rest tells of what it leads to.
  bool link = false;
  FileIdentity identity;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // seconds since 1970-01-01
};

}  // namespace tamup::platform
