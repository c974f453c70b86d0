#include "library/echo_link_image.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "library/in_step.h"

namespace tamup {

using namespace echo_link_slots;
using platform::Status;

namespace {

// The fields read in place, and the record's size.
constexpr std::size_t kSize = kEchoLinkFields.end();
constexpr std::size_t kStatus = OffsetOf(kEchoLinkFields, &EchoLinkRecord::Status);
constexpr std::size_t kKey = OffsetOf(kEchoLinkFields, &EchoLinkRecord::Key);

// A copy of known size, which the compiler makes a few moves rather than a
// call: the image copies every link it saves twice.
void CopyRecord(const std::uint8_t* from, std::uint8_t* to) { std::memcpy(to, from, kSize); }

RecordImage FreeSlot() {
  RecordImage free_slot(kSize);
  free_slot.Put16(kStatus, kFree);
  return free_slot;
}

// A partial record at the end was never a link; it is dropped so that the
// file ends on a whole record and new links are appended where whole records
// end.
Status CutPartialRecord(platform::File& file, std::uint64_t& whole_end, std::vector<FileWarning>& warnings) {
  std::uint64_t cut = 0;
  if (Status s = CutPartialUnit(file, kSize, whole_end, cut); !s.ok() || cut == 0) return s;
  // Synced, so that the length a journal of this run starts from is the
  // length the file has after any power cut.
  if (Status s = file.Sync(); !s.ok()) return s;
  warnings.push_back(
      {file.name(), "the last " + std::to_string(cut) + " bytes were not a whole link record and were dropped"});
  return Status::Ok();
}

bool IsFree(const std::uint8_t* record) { return DecodeFixed16(record + kStatus) == kFree; }

// The status and the key: what says whose link a record is.
constexpr std::size_t kOwnerSize = kKey + 4;

}  // namespace

// A tag given again before any other tag is saved is placed once, with the
// list given last: what a list before it did to the slots, the last undoes,
// but for the slots the longest of them appended, which stay as free slots.
Status EchoLinkImage::Save(std::uint32_t key, RecordList& links) {
  if (!file_.is_open()) {
    if (Status s = Load(); !s.ok()) return s;
  }
  if (held_ && held_key_ == key) {
    held_reach_ = std::max(held_reach_, held_links_.size() / kSize);
  } else {
    if (Status s = PlaceHeld(); !s.ok()) return s;
    held_key_ = key;
    held_reach_ = 0;
  }
  held_links_.resize(std::size_t{links.Count()} * kSize);
  std::size_t at = 0;
  for (const std::uint8_t* link = links.First(); link != nullptr; link = links.Next(), at += kSize) {
    CopyRecord(link, &held_links_[at]);
  }
  held_ = true;
  return Status::Ok();
}

Status EchoLinkImage::PlaceHeld() {
  if (!held_) return Status::Ok();
  held_ = false;
  return Place(held_key_, held_links_, held_reach_);
}

Status EchoLinkImage::Place(std::uint32_t key, std::span<const std::uint8_t> links, std::size_t reach) {
  // As on disk: the links take, in list order, the key's own slots and the
  // free slots in file order, the key's slots left over are freed, and the
  // links that find no slot are appended. The free slots taken are always
  // the first ones.
  SlotRange& own = slots_[key];
  // In a file whose records lie in no order the key's slots lie anywhere:
  // what Put needs of them is asked for all at once, not met one by one.
  for (std::size_t at = own.begin; at != own.end; ++at) {
    const std::size_t slot = slot_lists_[at];
    __builtin_prefetch(keys_.data() + slot);
    if (slot < written_) __builtin_prefetch(pending_at_.data() + slot);
  }
  const RecordImage free_slot = FreeSlot();
  const std::size_t count = links.size() / kSize;
  // A list of this key given before, and longer than the slots it could
  // take, appended slots that this one leaves free.
  if (reach > count) {
    std::size_t room = free_.Count();
    for (std::size_t at = own.begin; at != own.end; ++at) {
      const std::size_t slot = slot_lists_[at];
      if (keys_[slot] == key && !free_.Contains(slot)) ++room;
    }
    for (; room < reach; ++room) Append(free_slot.data());
  }
  taken_.clear();
  std::size_t next_own = own.begin;
  const auto skip_stale = [&] {
    while (next_own != own.end && keys_[slot_lists_[next_own]] != key) ++next_own;
  };
  std::size_t placed = 0;
  for (skip_stale(); placed < count; skip_stale()) {
    const std::optional<std::size_t> free = free_.Lowest();
    if (next_own == own.end && !free) break;
    std::size_t slot = next_own != own.end ? slot_lists_[next_own] : SIZE_MAX;
    if (free && *free <= slot) slot = *free;
    if (next_own != own.end && slot_lists_[next_own] == slot) ++next_own;
    Put(slot, &links[placed * kSize]);
    taken_.push_back(slot);
    ++placed;
  }
  for (; next_own != own.end; skip_stale()) {
    Put(slot_lists_[next_own], free_slot.data());
    ++next_own;
  }
  for (; placed < count; ++placed) taken_.push_back(Append(&links[placed * kSize]));
  // The key's slots now: in the room of the old ones when they fit, else in
  // a quarter more room at the end, so that a tag given again and again
  // moves its list seldom and leaves behind a few times what it holds.
  if (taken_.size() > own.room) {
    own.begin = slot_lists_.size();
    own.room = std::max(taken_.size(), own.room + own.room / 4);
    slot_lists_.resize(own.begin + own.room);
  }
  std::copy(taken_.begin(), taken_.end(), slot_lists_.begin() + static_cast<std::ptrdiff_t>(own.begin));
  own.end = own.begin + taken_.size();
  return FlushWhenDue();
}

// A slot is written once however often it was put before a flush. Links
// appended are written a batch at a time. The slots put in place are
// written a batch at a time too when they lie close together, as they do
// when tags come in the order in which they lie in the file; when they lie
// spread over it, a batch would cost a sweep of the whole file, so they wait
// until they outnumber the slots of the file, and the file is swept once.
Status EchoLinkImage::FlushWhenDue() {
  if (appended_.size() >= batch_ * kSize) {
    if (Status s = WriteAppended(); !s.ok()) return s;
  }
  if (pending_.size() < next_flush_) return Status::Ok();
  // At most the blocks of slots that the slots put lie in are swept.
  if (touched_ * kGapRecords > kSweptPerPut * pending_.size() && pending_.size() < written_) {
    next_flush_ = 2 * pending_.size();
    return Status::Ok();
  }
  next_flush_ = batch_;
  return WritePending();
}

// The file is held open from here to Write, and only a whole file read
// counts as loaded. It is read in chunks of one buffer, which is kept for
// the flushes.
Status EchoLinkImage::Load() {
  platform::File file;
  if (Status s = file.Open(env_, path_, platform::kReadWriteCreate); !s.ok()) return s;
  // What a run that did not finish left is put right before the file is read.
  bool keep = false;
  if (Status s = journal_.TakeOver(file, warnings_, keep); !s.ok()) {
    if (keep) journal_.Keep();
    return s;
  }
  std::uint64_t end = 0;
  if (Status s = CutPartialRecord(file, end, warnings_); !s.ok()) return s;
  if (Status s = file.Seek(0, platform::Origin::Start); !s.ok()) return s;
  // Room for as many slots again as the file holds: room never written
  // costs no memory, and the common case appends no more than that.
  keys_.reserve(2 * static_cast<std::size_t>(end / kSize));
  free_.Reserve(keys_.capacity());
  old_.resize(kLoadChunkRecords * kSize);
  const RecordImage free_slot = FreeSlot();
  std::vector<std::size_t> stray;
  for (std::size_t got = old_.size(); got == old_.size();) {
    if (Status s = file.Read(old_, got); !s.ok()) {
      keys_.clear();
      free_.Clear();
      return s;
    }
    for (std::size_t at = 0; at + kSize <= got; at += kSize) {
      keys_.push_back(DecodeFixed32(&old_[at + kKey]));
      free_.Reserve(keys_.size());
      // Nothing but zeros is what a power cut leaves where the file grew
      // before the free slots written there were synced: a free slot. A
      // link with a key is never that.
      const auto nothing = [&] {
        return std::all_of(&old_[at], &old_[at + kSize], [](std::uint8_t byte) { return byte == 0; });
      };
      if (!IsFree(&old_[at]) && (keys_.back() != 0 || !nothing())) continue;
      free_.Insert(keys_.size() - 1);
      if (!std::equal(&old_[at], &old_[at + kSize], free_slot.data())) stray.push_back(keys_.size() - 1);
    }
  }
  file_ = std::move(file);
  written_ = keys_.size();
  file_slots_ = written_;
  journaled_.assign(written_, false);
  pending_at_.assign(written_, 0);
  touched_blocks_.assign(written_ / kGapRecords + 1, false);
  // Room for as many records put as the file holds slots, which only the
  // records put take up: a list that grew by copying would for a while take
  // twice as much.
  pending_.reserve(std::max(batch_, written_));
  pending_slots_.reserve(std::max(batch_, written_));
  appended_.reserve(batch_ * kSize);
  // A free slot holds nothing but its status: one that holds more was left
  // so by a write that was stopped, and is cleared.
  for (std::size_t slot : stray) Put(slot, free_slot.data());
  IndexSlots();
  return Status::Ok();
}

// The records of one key mostly lie together, so the index is looked up for
// each run of records of one key rather than for every record; each run
// notes only where its key's range lies, as a file whose records lie in no
// order is a run for every record.
// Each key's list is placed where the key first comes in the file: the tags
// of the areas converted mostly come in the order in which they lie there,
// and their lists are then read in the order in which they lie in memory.
void EchoLinkImage::IndexSlots() {
  // Hands `each` every run of slots of one key, as its first slot and the
  // slot after it.
  // A file whose records lie in no order looks up a key for nearly every
  // record, each somewhere else in the table: the place of a key some runs
  // ahead is asked for while this one is looked up.
  constexpr std::size_t kAhead = 16;
  const auto for_each_run = [this](const auto& each) {
    for (std::size_t first = 0, slot = 1; slot <= written_; ++slot) {
      if (const std::size_t ahead = slot + kAhead; ahead < written_ && keys_[ahead] != keys_[ahead - 1]) {
        slots_.Prefetch(keys_[ahead]);
      }
      if (slot == written_ || keys_[slot] != keys_[first]) {
        each(first, slot);
        first = slot;
      }
    }
  };
  // Counted first, each run noting where its key's range lies, then placed,
  // then filled in. The table grows with the keys met: a file whose records
  // lie in no order has many more runs than keys.
  std::vector<std::uint32_t> run_ranges;
  for_each_run([&](std::size_t first, std::size_t end) {
    SlotRange& range = slots_[keys_[first]];
    range.end += end - first;
    run_ranges.push_back(static_cast<std::uint32_t>(&range - slots_.Ranges().data()));
  });
  std::size_t listed = 0;
  for (SlotRange& range : slots_.Ranges()) {
    range.begin = listed;
    range.room = range.end;
    listed += range.end;
    range.end = range.begin;
  }
  slot_lists_.reserve(2 * listed);
  slot_lists_.resize(listed);
  std::size_t run = 0;
  for_each_run([&](std::size_t first, std::size_t end) {
    SlotRange& range = slots_.Ranges()[run_ranges[run++]];
    for (std::size_t slot = first; slot < end; ++slot) slot_lists_[range.end++] = static_cast<std::uint32_t>(slot);
  });
}

void EchoLinkImage::SlotIndex::Reserve(std::size_t keys) {
  if (keys > ranges_.capacity()) {
    const std::size_t room = std::max(keys, 2 * ranges_.capacity());
    ranges_.reserve(room);
    keys_.reserve(room);
  }
  if (2 * keys <= entries_.size()) return;
  entries_.assign(std::bit_ceil(std::max<std::size_t>(1024, 2 * keys)), Entry{});
  for (std::size_t at = 0; at < keys_.size(); ++at) Find(keys_[at]) = {keys_[at], static_cast<std::uint32_t>(at + 1)};
}

EchoLinkImage::SlotRange& EchoLinkImage::SlotIndex::operator[](std::uint32_t key) {
  if (next_ < keys_.size() && keys_[next_] == key) return ranges_[next_++];
  Reserve(keys_.size() + 1);
  Entry& entry = Find(key);
  if (entry.range == 0) {
    keys_.push_back(key);
    ranges_.emplace_back();
    entry = {key, static_cast<std::uint32_t>(keys_.size())};
  }
  next_ = entry.range;
  return ranges_[entry.range - 1];
}

// The table's size is a power of two; a key starts its search at the top
// bits of its product with a large odd number, which all of its bits sway.
std::size_t EchoLinkImage::SlotIndex::Home(std::uint32_t key) const {
  const int shift = 64 - std::countr_zero(entries_.size());
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
}

void EchoLinkImage::SlotIndex::Prefetch(std::uint32_t key) const {
  if (!entries_.empty()) __builtin_prefetch(&entries_[Home(key)]);
}

EchoLinkImage::SlotIndex::Entry& EchoLinkImage::SlotIndex::Find(std::uint32_t key) {
  const std::size_t mask = entries_.size() - 1;
  for (std::size_t at = Home(key);; at = (at + 1) & mask) {
    if (entries_[at].range == 0 || entries_[at].key == key) return entries_[at];
  }
}

void EchoLinkImage::Put(std::size_t slot, const std::uint8_t* record) {
  keys_[slot] = DecodeFixed32(record + kKey);
  // Mostly a link over a link of the same tag.
  if (const bool free = IsFree(record); free != free_.Contains(slot)) MarkFree(slot, free);
  if (slot >= written_) {
    CopyRecord(record, &appended_[(slot - written_) * kSize]);
    return;
  }
  std::uint32_t& at = pending_at_[slot];
  if (at == 0) {
    if (!touched_blocks_[slot / kGapRecords]) {
      touched_blocks_[slot / kGapRecords] = true;
      ++touched_;
    }
    pending_slots_.push_back(static_cast<std::uint32_t>(slot));
    pending_.emplace_back();
    at = static_cast<std::uint32_t>(pending_.size());
  }
  CopyRecord(record, pending_[at - 1].data());
}

std::size_t EchoLinkImage::Append(const std::uint8_t* record) {
  const std::size_t slot = keys_.size();
  keys_.push_back(DecodeFixed32(record + kKey));
  free_.Reserve(keys_.size());
  MarkFree(slot, DecodeFixed16(record + kStatus) == kFree);
  appended_.resize(appended_.size() + kSize);
  CopyRecord(record, &appended_[appended_.size() - kSize]);
  return slot;
}

void EchoLinkImage::MarkFree(std::size_t slot, bool free) {
  if (free) {
    free_.Insert(slot);
  } else {
    free_.Erase(slot);
  }
}

// The slots put in place are written in file order, in spans that take in
// the slots between them when they lie close: a span is read whole, the
// records put laid over it and the parts that change go into the journal,
// so that scattered slots cost a few large reads and writes rather than one
// of each per slot. The slots come
// mostly in file order already, as tags mostly lie in the file in the order
// they are saved and the lowest free slot is taken first: they are sorted
// only when they are not.
void EchoLinkImage::SortPending() {
  if (std::is_sorted(pending_slots_.begin(), pending_slots_.end())) return;
  // Gathered again from the blocks they lie in, in one walk of memory in
  // order rather than a sort of slots that lie anywhere: a flush sweeps at
  // most some kSweptPerPut blocks' slots for each slot put, or as many as
  // the file holds.
  std::size_t listed = 0;
  for (std::size_t block = 0; block < touched_blocks_.size(); ++block) {
    if (!touched_blocks_[block]) continue;
    const std::size_t end = std::min(written_, (block + 1) * kGapRecords);
    for (std::size_t slot = block * kGapRecords; slot < end; ++slot) {
      if (pending_at_[slot] != 0) pending_slots_[listed++] = static_cast<std::uint32_t>(slot);
    }
  }
}

template <typename Each>
Status EchoLinkImage::ForEachSpan(Each each) const {
  for (std::size_t first = 0; first < pending_slots_.size();) {
    std::size_t last = first + 1;
    while (last < pending_slots_.size() && pending_slots_[last] - pending_slots_[last - 1] <= kGapRecords &&
           pending_slots_[last] - pending_slots_[first] < kSpanRecords) {
      ++last;
    }
    if (Status s = each(std::span(pending_slots_).subspan(first, last - first)); !s.ok()) return s;
    first = last;
  }
  return Status::Ok();
}

Status EchoLinkImage::WritePending() {
  SortPending();
  if (Status s = ForEachSpan([this](std::span<const std::uint32_t> span) { return WriteSpan(span); }); !s.ok()) {
    return s;
  }
  for (std::uint32_t slot : pending_slots_) {
    pending_at_[slot] = 0;
    touched_blocks_[slot / kGapRecords] = false;
  }
  touched_ = 0;
  pending_slots_.clear();
  pending_.clear();
  return Status::Ok();
}

// Links appended go into the journal as any slot does, past the end the
// file has until the journal is applied.
Status EchoLinkImage::WriteAppended() {
  if (appended_.empty()) return Status::Ok();
  const std::size_t count = appended_.size() / kSize;
  if (Status s = BeginJournal(); !s.ok()) return s;
  for (std::size_t i = 0; i < count; ++i) {
    // The file holds nothing there yet: a power cut may leave zeros or
    // stray bytes where it grew, and the steps make either a free slot.
    if (Status s = journal_.Put(written_ + i, std::span(appended_).subspan(i * kSize, kSize), links_journal::kNewOwner);
        !s.ok()) {
      return s;
    }
  }
  written_ = keys_.size();
  pending_at_.resize(written_);
  touched_blocks_.resize(written_ / kGapRecords + 1);
  journaled_.resize(written_, true);
  appended_.clear();
  return Status::Ok();
}

// Writes the records put in `slots`, which lie in file order within one
// span, into the journal, over what the file holds there.
Status EchoLinkImage::WriteSpan(std::span<const std::uint32_t> slots) {
  const std::size_t first = slots.front();
  const std::size_t count = slots.back() - first + 1;
  old_.resize(count * kSize);
  std::size_t got = 0;
  if (first < file_slots_) {
    if (Status s = file_.Seek(static_cast<std::int64_t>(first * kSize), platform::Origin::Start); !s.ok()) return s;
    if (Status s = file_.Read(std::span(old_).first(std::min(count, file_slots_ - first) * kSize), got); !s.ok()) {
      return s;
    }
  }
  // Of a file cut short since it was read, what is gone is taken as free.
  const RecordImage free_slot = FreeSlot();
  for (std::size_t at = got - got % kSize; at < old_.size(); at += kSize) CopyRecord(free_slot.data(), &old_[at]);
  for (std::uint32_t slot : slots) {
    rewrites_.push_back({(slot - first) * kSize, pending_[pending_at_[slot] - 1].data()});
  }
  return JournalSpan(first, old_, rewrites_);
}

// `held` is what the file holds from slot `first` on, in whole records;
// each of `rewrites`, in file order, names a record of it and what it is to
// become, and the list is used up. A record put again as the file holds it
// is passed over, unless the journal has changed it since; the others go
// into the journal, each with how it differs from what the file holds.
Status EchoLinkImage::JournalSpan(std::size_t first, std::span<const std::uint8_t> held,
                                  std::vector<EchoLinkRewrite>& rewrites) {
  // The records put lie in the order they were put: where slots were put
  // in no order, each is far from the one before, so that those some way
  // ahead are asked for while this one is looked at.
  constexpr std::size_t kAhead = 8;
  for (std::size_t i = 0; i < rewrites.size(); ++i) {
    if (i + kAhead < rewrites.size()) {
      __builtin_prefetch(rewrites[i + kAhead].goal);
      __builtin_prefetch(rewrites[i + kAhead].goal + kSize - 1);
    }
    const EchoLinkRewrite& r = rewrites[i];
    const std::size_t slot = first + r.at / kSize;
    const std::uint8_t* had = &held[r.at];
    if (!journaled_[slot] && std::memcmp(had, r.goal, kSize) == 0) continue;
    const auto steps =
        static_cast<std::uint8_t>((std::memcmp(had, r.goal, kOwnerSize) != 0 ? links_journal::kNewOwner : 0) |
                                  (IsFree(had) ? 0 : links_journal::kHeldLink));
    if (Status s = BeginJournal(); !s.ok()) return s;
    if (Status s = journal_.Put(slot, std::span(r.goal, kSize), steps); !s.ok()) return s;
    journaled_[slot] = true;
  }
  rewrites.clear();
  return Status::Ok();
}

Status EchoLinkImage::BeginJournal() {
  if (journal_.begun()) return Status::Ok();
  platform::FileIdentity identity;
  if (Status s = file_.Identity(identity); !s.ok()) return s;
  return journal_.Begin(identity, file_slots_ * kSize);
}

// The change is whole in the journal, synced, before the file is touched;
// then the file is written and synced, and the journal goes. A failure
// before the journal is whole leaves the file as it was and the journal is
// removed; one while the file is written leaves the journal for the next
// run, which finishes the change from it.
Status EchoLinkImage::Write() {
  // A run that saved nothing still finishes what a stopped one left.
  if (!file_.is_open()) {
    platform::NameInfo info;
    if (Status s = platform::StatName(env_, journal_.path(), info); !s.ok()) return s;
    if (info.type == platform::NameType::Missing) return Status::Ok();
    if (Status s = Load(); !s.ok()) return s;
  }
  Status s = PlaceHeld();
  if (s.ok()) s = WritePending();
  if (s.ok()) s = WriteAppended();
  if (s.ok() && journal_.begun()) s = journal_.Seal();
  if (!s.ok()) {
    Abandon();
    return s;
  }
  if (journal_.begun()) {
    if (Status applied = journal_.Apply(file_); !applied.ok()) {
      Status failed =
          Status::Failed(file_.name(),
                         "could not be written whole (" + applied.path() + ": " + applied.cause() + "); " +
                             journal_.path() + " holds the whole change: the next run finishes it from there",
                         applied.os_error());
      journal_.Keep();
      (void)file_.Close();
      return failed;
    }
  }
  if (journal_.is_open()) {
    if (Status finished = journal_.Finish(); !finished.ok()) {
      (void)file_.Close();
      return finished;
    }
  }
  return file_.Close();
}

// Nothing of the file was touched: a journal begun is not whole, and goes.
void EchoLinkImage::Abandon() {
  if (journal_.is_open()) (void)journal_.Finish();
  if (file_.is_open()) (void)file_.Close();
}

EchoLinkImage::~EchoLinkImage() {
  if (file_.is_open() || journal_.is_open()) Abandon();
}

std::vector<FileWarning> EchoLinkImage::TakeWarnings() { return std::exchange(warnings_, {}); }

}  // namespace tamup
