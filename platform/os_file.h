#pragma once

// The operating system's half of the file layer, one implementation per
// platform (file_posix.cpp, file_windows.cpp). env.cpp builds the operating
// system's Env on it, adding what every platform shares: the loops over short
// transfers and the names of scratch files. Every call returns 0 or the C
// runtime's error number; names arrive resolved (ResolveName).

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_types.h"

namespace tamup::platform::os {

constexpr int kNoHandle = -1;

// The refusals of an open, which no error number of the runtime describes.
// Of every open: what the name leads to is no plain file (a fifo, a device).
// Of an open with own_file_only: a link at the name, an existing file that
// is no plain file of this user, and one that has another name as well.
constexpr int kLinkAtName = -2;
constexpr int kNotOwnFile = -3;
constexpr int kMoreNames = -4;
constexpr int kNotPlainFile = -5;

// A file held by another (an exclusive open refused) is EBUSY on every
// platform. On failure `handle` stays kNoHandle.
int Open(const std::string& path, OpenMode mode, int& handle);
// A new file at `path`, which must not exist, read and written by this
// process alone and deleted when it is closed (at once on POSIX, where an
// open file needs no name).
int OpenScratch(const std::string& path, int& handle);
// One transfer each: `done` may fall short of `size`, and a read of 0 bytes
// means the end of the file.
int Read(int handle, std::uint8_t* data, std::size_t size, std::size_t& done);
int Write(int handle, const std::uint8_t* data, std::size_t size, std::size_t& done);
int Seek(int handle, std::int64_t offset, Origin origin, std::uint64_t& position);
int Length(int handle, std::uint64_t& length);
int Truncate(int handle, std::uint64_t length);
int Sync(int handle);
// Asks the system to begin writing the bytes from `offset` on to the disk,
// without waiting for them; a hint, which leaves what is durable as it was.
void StartWriteback(int handle, std::uint64_t offset, std::uint64_t length);
// 0 when `model` does not exist.
int CopyPermissions(int handle, const std::string& model);
int Identity(int handle, FileIdentity& identity);
int Close(int handle);
int Delete(const std::string& path);
// Deletes and closes a file held exclusively, in the order that never lets
// another process take hold of a file already deleted. Closes the handle
// even when the delete fails.
int DeleteHeld(int handle, const std::string& path);
// Replaces `to` when it exists.
int Rename(const std::string& from, const std::string& to);
// True when anything, a link among others, stands at the name.
bool Exists(const std::string& path);
// Exclusively, for this user alone (see Env::MakeFolder).
int MakeFolder(const std::string& path);
// Removes an empty folder.
int RemoveFolder(const std::string& path);
int SyncFolder(const std::string& path);
int Stat(const std::string& path, NameInfo& info);
// 0 when this process may make and delete files in the folder.
int CanWriteIn(const std::string& path);
std::uint32_t ProcessId();
bool ProcessLives(std::uint32_t id);
// The name as the system finds it (Env::ResolveName).
std::string ResolveName(const std::string& name);
// Installs the handlers; Interrupted() tells the signal caught since, or 0.
void CatchInterrupts();
int Interrupted();
// The runtime's text for an error number.
std::string ErrorText(int code);
// Asks that the memory of the range, not yet written, be given in large
// pages where the system offers them (LargeBuffer); a hint.
void AdviseLargePages(void* data, std::size_t size);

}  // namespace tamup::platform::os
