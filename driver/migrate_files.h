#pragma once

// What a migrate knows of a file: whether it is there, its size, its
// checksum and which file it is; and the few things it does to whole files.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "library/migrate_record.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/status.h"

namespace tamup::migrate {

struct FileFacts {
  bool there = false;
  std::uint64_t size = 0;
  std::uint64_t checksum = 0;
  platform::FileIdentity identity;

  // The same bytes as the record says the file had.
  bool Holds(const MigrateRecordEntry& entry) const {
    return there && size == entry.Size && checksum == entry.Checksum;
  }
  // The very file the record names, with those bytes.
  bool Is(const MigrateRecordEntry& entry) const {
    return Holds(entry) && identity.volume == entry.Volume && identity.index == entry.Index;
  }
};

// The facts of the file at `path` (where the links there lead). A missing
// file is no failure: its facts say it is not there.
platform::Status FactsOf(platform::Env& env, const std::string& path, FileFacts& facts);

// An entry of `role` for the file `name` of these facts.
MigrateRecordEntry EntryOf(const char* role, const std::string& name, const FileFacts& facts);

// Flushes the file at `path` to disk.
platform::Status SyncFile(platform::Env& env, const std::string& path);

// A copy of `from` at `to`, a name of the migrate's own, flushed to disk.
platform::Status CopyWhole(platform::Env& env, const std::string& from, const std::string& to);

// Puts the file at `staged` in the place of `target`, as a file replaced
// whole takes its place: where a link the sysop made leads, with the mode
// of the file it replaces. The staged file is renamed there; where a link
// leads out of the folder, perhaps to another disk, a copy is put beside
// that file first, and the staged file goes only once the copy is in place,
// so that a stop in between only copies it again.
platform::Status MoveFileIn(platform::Env& env, const std::string& target, const std::string& staged);

// Puts a copy of `copy` in the place of `target`, as a file replaced whole
// takes its place, its folder synced; `copy` stays where it is.
platform::Status CopyIn(platform::Env& env, const std::string& target, const std::string& copy);

// A file of the new folder that cannot be written is refused before any is
// moved in.
platform::Status CheckWritable(platform::Env& env, const std::string& target);

// The text of the file at `path`, empty when it is not there; at most
// `longest` bytes.
platform::Status ReadText(platform::Env& env, const std::string& path, std::string& text, std::uint64_t longest);
// Writes the `parts` of a text, one after the other, at `path`, a name of
// the migrate's own that holds nothing, flushed to disk.
platform::Status WriteNewText(platform::Env& env, const std::string& path,
                              std::initializer_list<std::string_view> parts);

// Replaces the file at `path` whole by the `parts` of a text: written
// beside it, flushed, then put in its place.
platform::Status ReplaceText(platform::Env& env, const std::string& path,
                             std::initializer_list<std::string_view> parts);

}  // namespace tamup::migrate
