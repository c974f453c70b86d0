#pragma once

// What the program asks of the operating system when it reads and writes
// files, and its clock and its pauses, behind one interface. Every File is
// opened through an Env and makes each of its calls through that one, and
// the conversions take theirs from whoever runs them, so that a test can
// hand a run an Env that fails or stops any call it chooses while the
// program itself knows nothing of it. Env::Default() is the operating
// system; only the programs' entry points name it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/file_types.h"

namespace tamup::platform {

class Env {
 public:
  Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;
  virtual ~Env() = default;

  // One call for each operation of File. Each returns 0 or the runtime's
  // error number (or one of the refusals of an open, os_file.h) and does
  // the whole of what it was asked or fails. Names are the ones the
  // program formed; the Env finds them (ResolveName). A handle is one an
  // open of this Env gave.
  virtual int Open(const std::string& name, OpenMode mode, int& handle) = 0;
  // Makes a new scratch file in `folder` under a name no other file has,
  // which it tells in `name`.
  virtual int OpenScratch(const std::string& folder, std::string& name, int& handle) = 0;
  // Fills `buffer` unless the file ends first; `got` tells how much came.
  virtual int Read(int handle, std::span<std::uint8_t> buffer, std::size_t& got) = 0;
  // Writes all of `bytes`; a failed write may have written a part.
  virtual int Write(int handle, std::span<const std::uint8_t> bytes) = 0;
  virtual int Seek(int handle, std::int64_t offset, Origin origin) = 0;
  virtual int Tell(int handle, std::uint64_t& position) = 0;
  virtual int Length(int handle, std::uint64_t& length) = 0;
  virtual int Truncate(int handle, std::uint64_t length) = 0;
  virtual int Sync(int handle) = 0;
  // A hint that the bytes from `offset` on will be flushed soon, so the
  // system may begin writing them now; it changes nothing a flush
  // promises, and has nothing to report.
  virtual void StartWriteback(int handle, std::uint64_t offset, std::uint64_t length) = 0;
  // 0 when `model` does not exist.
  virtual int CopyPermissions(int handle, const std::string& model) = 0;
  virtual int Identity(int handle, FileIdentity& identity) = 0;
  // Closes the handle, even when it reports a failure.
  virtual int Close(int handle) = 0;
  // Closes a handle whose outcome nobody asks for: a File destroyed, or
  // moved onto, while it still holds one.
  virtual void Discard(int handle) = 0;
  // Deletes a file held exclusively and closes it, in the order that never
  // lets another process take hold of a file already deleted; closes the
  // handle even when the delete fails.
  virtual int DeleteHeld(int handle, const std::string& name) = 0;
  virtual int Delete(const std::string& name) = 0;
  // Puts `from` in the place of `to` in one step, replacing `to`.
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  // Makes a folder for this user alone (read, write and enter; the umask
  // may only narrow that), exclusively: EEXIST when anything, a link
  // among others, is at the name already, so that a folder the program
  // then fills is one it made.
  virtual int MakeFolder(const std::string& name) = 0;
  // Removes a folder that is empty.
  virtual int RemoveFolder(const std::string& name) = 0;
  // Makes what was done to the entries of a folder (files made, renamed
  // into or out of it, deleted) last through a power cut, as Sync does a
  // file's bytes: until then a file system may lose any of them, and not in
  // the order they were made.
  virtual int SyncFolder(const std::string& name) = 0;

  // The questions about names. A name that is not there is no failure of
  // Stat: it answers NameType::Missing.
  virtual int Stat(const std::string& name, NameInfo& info) = 0;
  // The names of the entries of a folder, "." and ".." left out, in no
  // particular order.
  virtual int ListFolder(const std::string& name, std::vector<std::string>& names) = 0;
  // Where the symbolic links at `name`, one leading to the next, end;
  // `name` itself (resolved) when no link stands there.
  virtual int LinkTarget(const std::string& name, std::string& target) = 0;
  // The name in full, from the root, so that it means the same from any
  // current directory.
  virtual int FullName(const std::string& name, std::string& full) = 0;
  // 0 when this process may make and delete files in the folder.
  virtual int CanWriteIn(const std::string& folder) = 0;
  // The name as the system will find it, and as it is on disk: separators
  // made native, and on POSIX every part that does not exist as written
  // matched without regard to case (the data comes from a case-blind file
  // system). The parts not found are left as written.
  virtual std::string ResolveName(const std::string& name) = 0;
  // Where this system keeps temporary files, ending in a separator.
  virtual std::string TemporaryFolder() = 0;
  virtual std::uint32_t ProcessId() = 0;
  // Whether a process of that id is running on this machine.
  virtual bool ProcessLives(std::uint32_t id) = 0;
  // From here on the signals that ask the process to stop (SIGINT,
  // SIGTERM, SIGHUP; on Windows the console's Ctrl-C and break, given as
  // SIGINT, and its close, log-off and shut-down, given as SIGTERM) no
  // longer end it: they are noted, and Interrupted() tells the run, which
  // stops where it can stop safely. For a run that must not be cut off
  // half way; the others are ended by the signal as usual.
  virtual void CatchInterrupts() = 0;
  // The signal noted since CatchInterrupts(), or 0.
  virtual int Interrupted() = 0;

  // Seconds since 1970-01-01, for the dates the new files record.
  virtual std::uint32_t Now() = 0;
  virtual void Sleep(std::chrono::milliseconds pause) = 0;

  // The operating system itself; lives as long as the process.
  static Env& Default();
};

}  // namespace tamup::platform
