#pragma once

// nodes.new: the journal through which a nodes run changes nodes.dat in
// place (InPlaceJournal). Its head says which file nodes.dat was and what
// it held, its entries are the records nodes.dat is to hold from the place
// of the first new node on, each marked as added by the run or moved up
// from where nodes.dat had it. The records nodes.dat had from that place on
// all stand among them, in their order, so a whole journal holds both what
// nodes.dat was there and what it is to become: the next run can tell
// whether nodes.dat is still as the stopped run left it, byte by byte, and
// finish the change or put nodes.dat back.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "library/file_warning.h"
#include "library/in_place_journal.h"
#include "library/node_record.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/status.h"
#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup {

struct NodesJournalHead {
  FixedText<16> Mark;                     // "tamup nodes.new"
  std::uint32_t OldCount = 0;             // whole records of nodes.dat before the run
  std::uint32_t OldTail = 0;              // bytes of a partial record after them
  std::array<std::uint32_t, 2> Volume{};  // which file nodes.dat is
  std::array<std::uint32_t, 2> Index{};
  std::uint32_t First = 0;  // the place of the first new node, where the entries start
  std::uint32_t Added = 0;  // nodes the run adds
};

inline constexpr auto kNodesJournalHeadFields =
    RecordFields<NodesJournalHead, 48>(MakeField("Mark", 0, FieldKind::Text, &NodesJournalHead::Mark),
                                       MakeField("OldCount", 16, FieldKind::Number, &NodesJournalHead::OldCount),
                                       MakeField("OldTail", 20, FieldKind::Number, &NodesJournalHead::OldTail),
                                       MakeField("Volume", 24, FieldKind::Flags, &NodesJournalHead::Volume),
                                       MakeField("Index", 32, FieldKind::Flags, &NodesJournalHead::Index),
                                       MakeField("First", 40, FieldKind::Number, &NodesJournalHead::First),
                                       MakeField("Added", 44, FieldKind::Number, &NodesJournalHead::Added));

// One record of the result and whether the run added it (1) or nodes.dat
// had it (0).
struct NodesJournalEntry : NodeRecord {
  std::uint8_t Added = 0;
};

inline constexpr auto kNodesJournalEntryFields = RecordFields<NodesJournalEntry, 720, NodeRecord>(
    kNodeFields, MakeField("Added", 719, FieldKind::Number, &NodesJournalEntry::Added));

// The header of nodes.new as tamdump shows it.
std::vector<FieldInfo> NodesJournalHeaderFields();
std::size_t NodesJournalHeaderSize();

class NodesJournal {
 public:
  NodesJournal(platform::Env& env, std::string path, std::string data_path);

  const std::string& path() const { return journal_.path(); }
  // Opens nodes.new, never through a link of any kind.
  platform::Status Open();
  // Whether nodes.new held anything when it was opened.
  bool left() const { return journal_.found_length() > 0; }

  // Puts right what a run that did not finish left in nodes.new, before
  // this run writes: a journal that is not whole is discarded (that run
  // never touched nodes.dat), a whole one finishes its change of `data`
  // when nodes.dat is as that run left it. Anything else is a failure that
  // changes nothing, and `keep` says that nodes.new stays. `took` tells
  // whether there was a leftover.
  platform::Status TakeOver(platform::File& data, std::vector<FileWarning>& warnings, bool& took, bool& keep);

  // This run's change of nodes.dat, `identity`, of `length` bytes: the
  // records of the result from `first` on, `added` of them new, then the
  // seal. Only after Seal is nodes.dat touched.
  platform::Status Begin(const platform::FileIdentity& identity, std::uint64_t length, std::uint64_t first,
                         std::uint64_t added);
  platform::Status Put(std::span<const std::uint8_t> record, bool added);
  platform::Status Seal();
  // The entries over nodes.dat, synced.
  platform::Status Apply(platform::File& data);
  // Hands `each` the record of every entry the run added, in order.
  platform::Status ForEachAdded(const std::function<void(std::span<const std::uint8_t>)>& each);
  // nodes.dat back as it was before Apply began (its whole records).
  platform::Status Undo(platform::File& data);
  // The change is done: nodes.new is emptied and removed.
  platform::Status Finish();
  // nodes.new stays as it is, for the next run.
  void Keep() { journal_.Keep(); }

 private:
  class Entries;

  std::uint64_t first() const { return head_.First; }
  std::uint64_t count() const { return head_.OldCount; }
  std::uint64_t total() const { return count() + head_.Added; }
  platform::Status Explained(platform::File& data, bool& explained);
  platform::Status Refused(const std::string& what) const;

  InPlaceJournal journal_;
  std::string data_path_;
  NodesJournalHead head_;
  std::uint64_t entries_ = 0;  // put by this run
};

}  // namespace tamup
