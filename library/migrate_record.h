#pragma once

// What `tamup migrate` keeps in the folder it migrates into, and the one
// test of whether a migrate there was left unfinished, shared by tamup and
// tamdump.
//
// A migrate works in a staging folder inside the new folder. Before it moves
// the first file in, it writes its record there: the old files it read
// (size, time, checksum), each file it staged (identity, size, checksum),
// each file of the new folder it replaces or removes, as it was (kept as a
// copy beside), and the log. A later run decides what a stopped one left
// from these and from what the folders hold, never from a name alone. Once
// every file is moved in, the staging folder becomes the done folder, which
// keeps the record (what a rerun is compared with) and the copies (what
// --undo puts back) until the next migrate.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/file_kinds.h"
#include "platform/env.h"
#include "platform/status.h"
#include "record/codec.h"
#include "record/record_fields.h"

namespace tamup {

// The names a migrate uses inside the new folder and its own folders.
namespace migrate_file {
constexpr const char* kStaging = "tamup-migrate.tmp";
constexpr const char* kDone = "tamup-migrate.done";
// Written first into a folder the migrate makes: that the folder is its own,
// and which names in it are; nothing else there is ever removed.
constexpr const char* kMarker = "tamup-migrate.own";
// The record: in the staging folder, the state of the move-in; in the done
// folder, what the last migrate did.
constexpr const char* kRecord = "tamup-migrate.rec";
// The record of the migrate before, which --undo brings back.
constexpr const char* kPrevious = "previous.rec";
// An undo under way, in the staging or the done folder.
constexpr const char* kUndoing = "tamup-migrate.undo";
constexpr const char* kLog = "tamup-migrate.log";
// A copy of a file of the new folder as it was, "kept.msg.dat".
constexpr const char* kKeptPrefix = "kept.";
}  // namespace migrate_file

// The roles of the entries of a record.
namespace migrate_role {
constexpr const char* kOld = "old";          // a file of the old system read
constexpr const char* kNew = "new";          // a file staged and moved in
constexpr const char* kKept = "kept";        // a file of the new folder before, kept as a copy
constexpr const char* kRemoved = "removed";  // a file of the new folder that the migrate removes
constexpr const char* kLog = "log";          // the log, moved in with the files, never undone
}  // namespace migrate_role

struct MigrateRecordHeader {
  static constexpr const char* kTitle = "tamup migrate record";
  static constexpr std::uint16_t kVersion = 1;

  FixedText<32> Title{kTitle};
  std::uint16_t Version = kVersion;
  std::uint8_t ShortNames = 0;  // -N
  std::uint8_t Replaced = 0;    // it redid the migrate recorded before it (--replace)
  std::uint16_t Edition = 241;  // of the old release read: 241 or 240
  std::uint32_t Made = 0;       // when the migrate was made
  std::uint32_t ProcessId = 0;
  // Of the whole file, this field read as 0.
  std::uint64_t Checksum = 0;
  // "fresh", or "add" to what the new folder held (before the migrate it
  // redid, with Replaced).
  FixedText<8> Action;
  FixedText<16> Program;  // "tamup 1.0"
  // The kinds left out by --skip, in the order of the kinds, by comma.
  FixedText<128> Skipped;
  FixedText<1024> From;      // the old system's folder, in full
  FixedText<1024> NodeFile;  // the old node file read, in full; empty for none
};

inline constexpr auto kMigrateRecordHeaderFields = RecordFields<MigrateRecordHeader, 2256>(
    MakeField("Title", 0, FieldKind::Text, &MigrateRecordHeader::Title),
    MakeField("Version", 32, FieldKind::Number, &MigrateRecordHeader::Version),
    MakeField("ShortNames", 34, FieldKind::Number, &MigrateRecordHeader::ShortNames),
    MakeField("Replaced", 35, FieldKind::Number, &MigrateRecordHeader::Replaced),
    MakeField("Edition", 36, FieldKind::Number, &MigrateRecordHeader::Edition), ReservedField{38, 2},
    MakeField("Made", 40, FieldKind::Time, &MigrateRecordHeader::Made),
    MakeField("ProcessId", 44, FieldKind::Number, &MigrateRecordHeader::ProcessId),
    MakeField("Checksum", 48, FieldKind::Checksum, &MigrateRecordHeader::Checksum),
    MakeField("Action", 56, FieldKind::Text, &MigrateRecordHeader::Action),
    MakeField("Program", 64, FieldKind::Text, &MigrateRecordHeader::Program),
    MakeField("Skipped", 80, FieldKind::Text, &MigrateRecordHeader::Skipped),
    MakeField("From", 208, FieldKind::Text, &MigrateRecordHeader::From),
    MakeField("NodeFile", 1232, FieldKind::Text, &MigrateRecordHeader::NodeFile));

// What a file was, or is to be: its size and checksum, and, of a file
// staged, which file it is (the same through a rename); of an old file, the
// time it was last changed.
struct MigrateRecordEntry {
  FixedText<8> Role;
  FixedText<32> Name;
  std::uint32_t Modified = 0;
  std::uint64_t Size = 0;
  std::uint64_t Checksum = 0;
  std::uint64_t Volume = 0;
  std::uint64_t Index = 0;

  bool Is(std::string_view role) const { return Role == role; }
};

inline constexpr auto kMigrateRecordEntryFields = RecordFields<MigrateRecordEntry, 80>(
    MakeField("Role", 0, FieldKind::Text, &MigrateRecordEntry::Role),
    MakeField("Name", 8, FieldKind::Text, &MigrateRecordEntry::Name),
    MakeField("Modified", 40, FieldKind::Time, &MigrateRecordEntry::Modified), ReservedField{44, 4},
    MakeField("Size", 48, FieldKind::Number, &MigrateRecordEntry::Size),
    MakeField("Checksum", 56, FieldKind::Checksum, &MigrateRecordEntry::Checksum),
    MakeField("Volume", 64, FieldKind::Number, &MigrateRecordEntry::Volume),
    MakeField("Index", 72, FieldKind::Number, &MigrateRecordEntry::Index));

struct MigrateRecord {
  MigrateRecordHeader header;
  std::vector<MigrateRecordEntry> entries;

  // The entry of `role` for the file `name`; null when there is none.
  const MigrateRecordEntry* Find(std::string_view role, std::string_view name) const;
  // When and what, for a sysop: "2026-03-01 10:00:00 UTC".
  std::string MadeText() const;
  // The command that runs the program of the record's edition.
  std::string ProgramName() const { return header.Edition == 240 ? "tamup240" : "tamup"; }
};

// The file kind of a record, for tamdump to show it.
FileKind MigrateRecordKind();

// Reads the record at `path`. A missing file is a not_found() failure; a
// file that is not a whole record written by this program (another title or
// version, a length that is no whole number of entries, a wrong checksum)
// fails naming it.
platform::Status ReadMigrateRecord(platform::Env& env, const std::string& path, MigrateRecord& record);
// Writes `record` at `path` whole: beside it first, flushed to disk, then
// put in its place. The folder is the caller's to sync.
platform::Status WriteMigrateRecord(platform::Env& env, const std::string& path, MigrateRecord record);

// What the file kUndoing holds while the migrate of `record` is undone: the
// record it undoes, so that one left after the undo finished (by a record
// brought back from before) is known as a leftover.
std::string UndoMark(const MigrateRecord& record);
// Whether `folder` (the staging or the done folder, ending in a separator)
// holds the undo mark of `record`.
bool UndoMarked(platform::Env& env, const std::string& folder, const MigrateRecord& record);

// What a migrate or an undo that was stopped left unfinished in `folder`
// (a folder, ending in a separator), as a sentence that names the command
// that finishes it: "a migrate from /bbs/old was stopped while it moved its
// files in; run ...". Empty when there is none. `shown` is how the folder
// is named in the command.
std::string UnfinishedMigrate(platform::Env& env, const std::string& folder, const std::string& shown);

}  // namespace tamup
