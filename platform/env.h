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

#include "platform/file.h"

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
  virtual int MakeFolder(const std::string& name) = 0;
  // Removes a folder that is empty.
  virtual int RemoveFolder(const std::string& name) = 0;

  // Seconds since 1970-01-01, for the dates the new files record.
  virtual std::uint32_t Now() = 0;
  virtual void Sleep(std::chrono::milliseconds pause) = 0;

  // The operating system itself; lives as long as the process.
  static Env& Default();
};

}  // namespace tamup::platform
