#pragma once

// echolink.dat and fecholnk.dat: the nodes each echo area is linked with,
// as a flat sequence of 51-byte link records of all areas mixed. A record
// names its area only by the key of the area's echo tag; a free slot may be
// taken by any tag. EchoLinkImage is the file open for the saving of many
// tags' links: which slots each tag's links take, and how they are written
// in place so that no cut leaves a link of a tag that no area named.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "library/echo_link_record.h"
#include "library/file_warning.h"
#include "library/free_slots.h"
#include "library/link_journal.h"
#include "library/record_list.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/status.h"
#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup {

// A record of a span of a link file that is to be rewritten: where it lies
// in the span, and what it is to become.
struct EchoLinkRewrite {
  std::size_t at;
  const std::uint8_t* goal;
};

// A link file open for the saving of many tags, so that this costs one read
// of the file and writes of the records that change rather than two reads
// per tag. Only the key and the free mark of each slot are held, and the
// last record saved in each slot since the last write. The slots a tag's
// links take: in list order, the tag's own slots and the free slots in file
// order, the tag's slots left over freed (as is a free slot that holds more
// than its status), the links that find no slot appended; an index from
// each key to its slots and the free slots in file order let Save go
// straight to them. A batch at a time (see kFlushRecords), the records
// saved go in file order into the journal beside the file (LinksJournal),
// and the links appended after them; at Write the journal is sealed and
// synced, and only then is the file changed in place from it, so that no
// cut leaves a record of a tag no area named: the next run finishes a whole
// journal, and finds the file untouched beside one that is not whole.
class EchoLinkImage {
 public:
  // What was saved goes into the journal `batch` records at a time
  // (kFlushRecords; tests make it small, to write many batches).
  EchoLinkImage(platform::Env& env, std::string path, std::size_t batch = echo_link_slots::kFlushRecords)
      : env_(env), path_(std::move(path)), journal_(env, path_), batch_(batch), next_flush_(batch) {}
  // A journal begun and not sealed (a Save failed, or Write was never
  // reached) is removed: the file was not touched.
  ~EchoLinkImage();
  EchoLinkImage(const EchoLinkImage&) = delete;
  EchoLinkImage& operator=(const EchoLinkImage&) = delete;

  // Makes `links`, all of them links of `key`, the complete set of links of
  // `key`. The first Save opens the file (creating it), drops a partial
  // record at its end and reads it. The links are copied and placed in the
  // slots when another key is saved, or at Write: a key saved again at
  // once is placed once.
  platform::Status Save(std::uint32_t key, RecordList& links);
  // Writes what the Saves changed and closes the file; when no Save was
  // made, nothing, but for finishing or discarding a journal a stopped run
  // left.
  platform::Status Write();

  std::vector<FileWarning> TakeWarnings();

 private:
  // Where the slots of one key lie in slot_lists_, in file order.
  struct SlotRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t room = 0;  // from begin on, for a list that grows
  };
  // The SlotRange of every key. The ranges lie in a table of their own, in
  // the order in which their keys were first met, which for the keys of the
  // file is the order in which they first lie there; an open-addressed table
  // of small entries finds a key's range, touching one place in memory. The
  // areas converted mostly come in the order in which their tags lie in the
  // file, so the key whose range follows the one looked up last is tried
  // first, and then found without the table.
  class SlotIndex {
   public:
    // Makes room for `keys` keys in all.
    void Reserve(std::size_t keys);
    // The range of `key`, an empty one when it had none; valid until a key
    // is added beyond the room made.
    SlotRange& operator[](std::uint32_t key);
    // Asks for the place where `key` is looked for to be brought near, for
    // a caller that knows which keys it looks up soon.
    void Prefetch(std::uint32_t key) const;
    // Every range, in the order in which their keys were first met.
    std::span<SlotRange> Ranges() { return ranges_; }

   private:
    struct Entry {
      std::uint32_t key = 0;
      // 1 + where the key's range lies in ranges_; 0 where no key is. A
      // table of ranges of all 2^32 keys would not fit in memory.
      std::uint32_t range = 0;
    };
    Entry& Find(std::uint32_t key);
    // Where the search for `key` starts.
    std::size_t Home(std::uint32_t key) const;

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> keys_;  // of each range
    std::vector<SlotRange> ranges_;
    std::size_t next_ = 0;  // the range after the one looked up last
  };
  platform::Status Load();
  void IndexSlots();
  // Places the list held (see Save), when there is one.
  platform::Status PlaceHeld();
  // Makes `links`, records of `key` one after the other, the key's links
  // in the slots; `reach` is the most links a list of the key given since
  // the last other key was placed held, which appended what this list may
  // not fill.
  platform::Status Place(std::uint32_t key, std::span<const std::uint8_t> links, std::size_t reach);
  void Put(std::size_t slot, const std::uint8_t* record);
  std::size_t Append(const std::uint8_t* record);
  void MarkFree(std::size_t slot, bool free);
  platform::Status FlushWhenDue();
  void SortPending();
  // Hands `each` the slots put in place, sorted, a span at a time.
  template <typename Each>
  platform::Status ForEachSpan(Each each) const;
  platform::Status WritePending();
  platform::Status WriteAppended();
  platform::Status WriteSpan(std::span<const std::uint32_t> slots);
  platform::Status JournalSpan(std::size_t first, std::span<const std::uint8_t> held,
                               std::vector<EchoLinkRewrite>& rewrites);
  platform::Status BeginJournal();
  void Abandon();

  platform::Env& env_;
  std::string path_;
  platform::File file_;
  LinksJournal journal_;
  std::size_t file_slots_ = 0;  // slots the file holds until the journal is applied
  // Of every slot the file holds, whether the journal has changed it: the
  // file no longer holds what it is to become.
  std::vector<bool> journaled_;
  // Of every slot, those in the file and those appended since: its key and
  // whether it is free.
  std::vector<std::uint32_t> keys_;
  FreeSlots free_;
  std::size_t written_ = 0;  // slots the file holds
  // Every slot that holds a key, in file order; a slot since taken by
  // another key is passed over when met.
  SlotIndex slots_;
  std::vector<std::uint32_t> slot_lists_;  // slot numbers: a file holds fewer than 2^32
  std::vector<std::size_t> taken_;         // scratch of Place
  // The list saved last, not yet placed: a key given again at once
  // replaces it.
  bool held_ = false;
  std::uint32_t held_key_ = 0;
  std::size_t held_reach_ = 0;
  std::vector<std::uint8_t> held_links_;
  // What the next flush writes in place: the record last put in each slot
  // the file holds, found through pending_at_ (1 + where it lies in
  // pending_, 0 where none is), and the slots in the order first put. Those
  // of the slots appended follow the file's end in order.
  std::vector<std::uint32_t> pending_at_;
  std::vector<std::uint32_t> pending_slots_;
  std::vector<std::array<std::uint8_t, kEchoLinkFields.end()>> pending_;
  // Of every block of kGapRecords slots the file holds, whether a slot of it
  // waits, and how many do: how far apart the slots put lie.
  std::vector<bool> touched_blocks_;
  std::size_t touched_ = 0;
  std::vector<std::uint8_t> appended_;
  std::size_t batch_;
  std::size_t next_flush_;         // slots put in place
  std::vector<std::uint8_t> old_;  // scratch of Load and the flushes
  std::vector<EchoLinkRewrite> rewrites_;
  std::vector<FileWarning> warnings_;
};

}  // namespace tamup
