#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file_types.h"
#include "platform/status.h"

namespace tamup::platform {

class Env;

// A binary file handle. Names may use backslash or slash as separators; a
// name that does not exist as written is looked up without regard to case,
// because the data comes from a case-blind file system. Every operation
// reports through a Status; none throws. Each open names the Env the file
// makes all its calls through, until it is closed; the Env must outlive it.
class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  Status Open(Env& env, const std::string& name, OpenMode mode);
  // Makes a new file in `folder` (empty, or ending in a separator) for this
  // process alone to read and write, with no name anyone else can find:
  // it is gone, and its room free, once it is closed or the process ends,
  // however that happens.
  Status OpenScratch(Env& env, const std::string& folder);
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
  // Lets the system begin writing `length` bytes from `offset` to the disk
  // while the program goes on, so that the Sync that follows finds less to
  // wait for. Only a hint: what is on the disk after a Sync, and when, is
  // the same without it.
  void StartWriteback(std::uint64_t offset, std::uint64_t length);
  // Gives the file the permissions of the file `model` leads to, so that a
  // file written anew in the place of another keeps who may read and write
  // it; nothing to keep when `model` does not exist.
  Status TakePermissionsOf(const std::string& model);
  Status Identity(FileIdentity& identity);
  Status Close();
  // Lets go of a file held as a lock between processes and deletes it, so
  // that whoever takes hold of the name next never holds a file that is
  // already gone while another holds the new one. Closes the file even when
  // the delete fails.
  Status DeleteAndClose();

 private:
  void Abandon();
  Status Fail(int code) const;
  Status Result(int code) const;
  // Makes `call` through the file's Env; a file never opened has none, and
  // fails as the operating system fails a call on no file.
  template <typename Call>
  Status Through(const Call& call);

  Env* env_ = nullptr;
  int handle_ = -1;
  std::string name_;
};

// The Status of a call of an Env on `name` that returned `code`.
Status StatusOf(const std::string& name, int code);

// Deletes a file. A file that does not exist gives a not_found() failure,
// which callers that only want the file gone may ignore.
Status DeleteFile(Env& env, const std::string& name);

// Puts `from` in the place of `to` in one step, replacing `to` if present.
Status ReplaceFile(Env& env, const std::string& from, const std::string& to);

// Makes a folder for this user alone, exclusively (Env::MakeFolder).
Status MakeFolder(Env& env, const std::string& name);
// Removes a folder that is empty.
Status RemoveFolder(Env& env, const std::string& name);
// Makes the changes to a folder's entries last through a power cut.
Status SyncFolder(Env& env, const std::string& name);
// The folder a name is in, from the name alone ("./" for a bare name):
// the folder to sync once a file is made, renamed or deleted there.
std::string FolderOf(const std::string& name);

// What stands at `name`; a missing name is no failure.
Status StatName(Env& env, const std::string& name, NameInfo& info);
// The answers of StatName that the program asks most; a name that cannot
// be looked at is, to them, not there.
bool Exists(Env& env, const std::string& name);
// An existing folder (or a link to one).
bool IsFolder(Env& env, const std::string& name);
// An existing plain file (or a link to one).
bool IsPlainFile(Env& env, const std::string& name);
// True when both names denote one existing file or folder, however
// spelled: through links, letter case where the system ignores it, "old/"
// and "old/./". A missing name is no other.
bool SameFile(Env& env, const std::string& a, const std::string& b);
// SameFile for a caller to whom a name that cannot be looked at is a
// failure, not a different file.
Status SameFile(Env& env, const std::string& a, const std::string& b, bool& same);
// SameFile for two folders.
bool SameFolder(Env& env, const std::string& a, const std::string& b);

// The names of the entries of a folder, in no particular order.
Status ListFolder(Env& env, const std::string& folder, std::vector<std::string>& names);
// Where the links at `name` end (Env::LinkTarget); `name` resolved when no
// link stands there or the links cannot be read.
std::string LinkTarget(Env& env, const std::string& name);
// The name in full, from the root; the name resolved when that fails.
std::string FullName(Env& env, const std::string& name);
// Whether this process may make and delete files in the folder.
bool CanWriteIn(Env& env, const std::string& folder);

// Writes a copy of `from` at `to`, a name that holds nothing of the sysop's.
// The copy is not flushed to disk: whoever puts it in place does that.
Status CopyFile(Env& env, const std::string& from, const std::string& to);

}  // namespace tamup::platform
