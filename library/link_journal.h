#pragma once

// echolink.new and fecholnk.new: the journal through which a link run
// changes its link file in place (InPlaceJournal). Its head says which file
// the link file was and how long; its entries are the records the run
// writes, each with its slot, in the order they are to be written: the
// slots a run changes, and between those that lie close, the slots between
// as the file holds them, so that they go out in few writes. A slot may
// stand in it more than once; the later entry is what the slot becomes.
// The whole journal is written and synced before the link file is touched,
// so the next run either discards a journal that is not whole (the file
// was not touched) or writes every entry of a whole one again, which gives
// the same bytes however much of them a stopped run wrote.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "library/file_warning.h"
#include "library/in_place_journal.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/status.h"
#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup {

struct LinksJournalHead {
  FixedText<24> Mark;                        // "tamup echolink.new" or "tamup fecholnk.new"
  std::array<std::uint32_t, 2> Volume{};     // which file the link file is
  std::array<std::uint32_t, 2> Index{};      //
  std::array<std::uint32_t, 2> OldLength{};  // its bytes before the run
};

inline constexpr auto kLinksJournalHeadFields =
    RecordFields<LinksJournalHead, 48>(MakeField("Mark", 0, FieldKind::Text, &LinksJournalHead::Mark),
                                       MakeField("Volume", 24, FieldKind::Flags, &LinksJournalHead::Volume),
                                       MakeField("Index", 32, FieldKind::Flags, &LinksJournalHead::Index),
                                       MakeField("OldLength", 40, FieldKind::Number, &LinksJournalHead::OldLength));

// An entry is a link record as the file is to hold it, then its slot and
// how it is written.
struct LinksJournalSlot {
  std::uint32_t Slot = 0;
  std::uint8_t Steps = 0;  // kNewOwner, kHeldLink
};

inline constexpr auto kLinksJournalSlotFields =
    RecordFields<LinksJournalSlot, 5>(MakeField("Slot", 0, FieldKind::Number, &LinksJournalSlot::Slot),
                                      MakeField("Steps", 4, FieldKind::Flags, &LinksJournalSlot::Steps));

namespace links_journal {
// The record's status or key is not what the file held there (or the file
// held nothing there): the slot changes owner.
constexpr std::uint8_t kNewOwner = 1;
// The file held a record there whose status is not free.
constexpr std::uint8_t kHeldLink = 2;
}  // namespace links_journal

// The journal beside a link file, and how tamdump shows one.
std::string LinksJournalPath(const std::string& link_path);
std::vector<FieldInfo> LinksJournalHeaderFields();
std::size_t LinksJournalHeaderSize();
std::vector<FieldInfo> LinksJournalEntryFields();
std::size_t LinksJournalEntrySize();

// A bit for each slot, grown as slots are named.
class SlotBits {
 public:
  void Set(std::uint64_t slot) {
    if (slot / 64 >= words_.size()) words_.resize(slot / 64 + 1, 0);
    words_[slot / 64] |= std::uint64_t{1} << (slot % 64);
  }
  void Clear(std::uint64_t slot) {
    if (slot / 64 < words_.size()) words_[slot / 64] &= ~(std::uint64_t{1} << (slot % 64));
  }
  bool operator[](std::uint64_t slot) const {
    return slot / 64 < words_.size() && (words_[slot / 64] >> (slot % 64) & 1) != 0;
  }
  // Hands `each` every slot set in both, in order, while it gives true.
  template <typename Each>
  void ForEachIn(const SlotBits& other, Each each) const {
    for (std::size_t w = 0; w < std::min(words_.size(), other.words_.size()); ++w) {
      for (std::uint64_t word = words_[w] & other.words_[w]; word != 0; word &= word - 1) {
        if (!each(w * 64 + static_cast<std::uint64_t>(std::countr_zero(word)))) return;
      }
    }
  }

 private:
  std::vector<std::uint64_t> words_;
};

class LinksJournal {
 public:
  LinksJournal(platform::Env& env, std::string link_path);

  // The journal, named as it is on disk once it is open.
  const std::string& path() const { return journal_.name(); }
  bool is_open() const { return journal_.is_open(); }
  bool begun() const { return begun_; }

  // Puts right what a run that did not finish left at the journal's name,
  // before this run reads `data`: a journal that is not whole is discarded
  // (that run never touched the link file), a whole one is written over
  // `data` when `data` is the file it was made for, of a length that run
  // can have left. Anything else is a failure that changes nothing, and
  // `keep` says that the journal stays. Nothing at the name is nothing to do.
  platform::Status TakeOver(platform::File& data, std::vector<FileWarning>& warnings, bool& keep);

  // This run's change of the file `identity`, `length` bytes long: the
  // journal made (when no leftover opened it), its head written and synced.
  platform::Status Begin(const platform::FileIdentity& identity, std::uint64_t length);
  // The record `slot` is to hold (after any entry before it), and how the
  // record the file holds there differs (links_journal::kNewOwner, kHeldLink).
  platform::Status Put(std::size_t slot, std::span<const std::uint8_t> record, std::uint8_t steps);
  // Every entry written and synced: from here on the change is finished
  // whatever stops the run.
  platform::Status Seal();
  // Every entry over `data`, in the steps that leave no link of a tag no
  // area named wherever a write is cut, and `data` synced.
  platform::Status Apply(platform::File& data);
  // The change is done (or none was begun): the journal emptied and removed.
  platform::Status Finish();
  // The journal stays as it is, for the next run.
  void Keep() { journal_.Keep(); }

 private:
  // Which slots the entries name and how, as Put gives them or as a whole
  // journal left by another run reads.
  struct Plan {
    void Note(std::uint64_t slot, std::uint8_t steps, std::span<const std::uint8_t> record);
    SlotBits seen;
    SlotBits stepped;         // that change owner, or stand in it more than once
    SlotBits held;            // where the file held a link
    SlotBits link_at_end;     // whose last entry is a link
    std::uint64_t reach = 0;  // the end of the last slot named
  };

  platform::Status Refused(const std::string& what) const;
  platform::Status PlanFrom(std::uint64_t entry_bytes);
  platform::Status ApplyEntries(std::uint64_t entry_bytes, platform::File& data);

  platform::Env& env_;
  std::string link_path_;
  InPlaceJournal journal_;
  bool begun_ = false;
  std::vector<std::uint8_t> entry_;
  Plan plan_;
};

}  // namespace tamup
