#pragma once

// Changed in place through a journal: one of the three ways this program
// writes a file safely, for a file that must stay the same file (a running
// BBS and the sysop's links hold it by its identity) while a part of it is
// rewritten. What the part is to become is written into a journal beside it
// first, whole and synced, and only then is the file changed in place; once
// the file is synced too, the journal is removed. A stop or a power cut at
// any call therefore leaves either a journal that is not whole, and the file
// as the run found it, or a whole journal from which the next run finishes
// the change.
//
// The journal, in the order it is written:
// - the head, the caller's own record (what the file was, what the change
//   is), and a checksum of it, written and synced before anything else, so
//   that a journal whose head is not whole was cut in its very first write;
// - the seal (the bytes of entries, a checksum of them and one of the seal),
//   zero until the entries are written;
// - the entries, the caller's records of what the file is to become;
// then the seal is written and the journal synced. Only a journal whose
// seal and entries agree is whole.
//
// The caller (NodeStore for nodes.dat) says what the entries mean and how
// the change is finished from them; this class keeps the order of the
// writes, syncs and removal, and tells a whole journal from one that is not.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file.h"
#include "platform/status.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup {

// What the journal itself puts after the caller's head; 64-bit values are
// two 32-bit words, the low one first.
struct JournalSeal {
  std::array<std::uint32_t, 2> HeadSum{};     // of the caller's head
  std::array<std::uint32_t, 2> EntryBytes{};  // 0 until the entries are whole
  std::array<std::uint32_t, 2> EntrySum{};
  std::array<std::uint32_t, 2> SealSum{};  // of EntryBytes and EntrySum
};

inline constexpr auto kJournalSealFields =
    RecordFields<JournalSeal, 32>(MakeField("HeadSum", 0, FieldKind::Flags, &JournalSeal::HeadSum),
                                  MakeField("EntryBytes", 8, FieldKind::Number, &JournalSeal::EntryBytes),
                                  MakeField("EntrySum", 16, FieldKind::Flags, &JournalSeal::EntrySum),
                                  MakeField("SealSum", 24, FieldKind::Flags, &JournalSeal::SealSum));

// The fields of a journal's header as tamdump shows them: the caller's head
// (`head`, `head_size` bytes) and the seal after it.
std::vector<FieldInfo> JournalHeaderFields(std::vector<FieldInfo> head, std::size_t head_size);

class InPlaceJournal {
 public:
  // What a journal left by another run holds.
  enum class Found {
    Nothing,     // empty: a run stopped before it wrote any of it
    CutHead,     // the start of a head, cut in its first write
    NotOurs,     // not a journal of this kind at all
    Unfinished,  // a whole head, but the entries are not whole: the file was not touched
    Whole,       // the head and every entry: the file may be anywhere on its way
  };

  // `path` is the journal, `head_size` the size of the caller's head and
  // `mark` the text it starts with.
  InPlaceJournal(platform::Env& env, std::string path, std::size_t head_size, std::string mark);

  const std::string& path() const { return path_; }
  // The journal as it is named on disk once it is open.
  const std::string& name() const { return file_.is_open() ? file_.name() : path_; }
  // Opens the journal, creating it, never through a link of any kind.
  platform::Status Open();
  bool is_open() const { return file_.is_open(); }
  // Looks at what the journal holds; `head` gets the caller's head of a
  // journal Unfinished or Whole, `entry_bytes` the bytes of entries.
  platform::Status Inspect(Found& found, std::vector<std::uint8_t>& head, std::uint64_t& entry_bytes);
  std::uint64_t found_length() const { return found_length_; }
  // Reads entry bytes from `offset` on (of the entries) into `bytes`.
  platform::Status ReadEntries(std::uint64_t offset, std::span<std::uint8_t> bytes);
  // Empties the journal for this run to write.
  platform::Status Discard();

  // Writes the head, the empty seal after it, and syncs the journal.
  platform::Status Begin(std::span<const std::uint8_t> head);
  // Adds entries; they go out a megabyte at a time.
  platform::Status Append(std::span<const std::uint8_t> entries);
  // Writes the last entries and the seal, and syncs the journal: from here
  // on it finishes the change whatever stops the run.
  platform::Status Seal();
  // The change is in the file and synced: the journal is emptied, so that
  // no later run takes it for a change still to be finished, then removed.
  platform::Status Finish();
  // Lets go of the journal as it stands, for the next run to finish from.
  void Keep();
  // The bytes of entries this run has given, all of them written once sealed.
  std::uint64_t entry_bytes() const { return written_ + pending_.size(); }

 private:
  std::uint64_t entries_at() const { return head_size_ + kJournalSealFields.end(); }
  platform::Status Flush();

  platform::Env& env_;
  std::string path_;
  std::size_t head_size_;
  std::string mark_;
  platform::File file_;
  std::uint64_t found_length_ = 0;
  std::vector<std::uint8_t> pending_;  // entries not yet written
  std::uint64_t written_ = 0;          // entry bytes written
  std::uint64_t sum_ = 0;              // of the entries written
  std::vector<std::uint8_t> head_;     // as written by Begin
};

}  // namespace tamup
