#include "library/link_journal.h"

#include <algorithm>
#include <array>
#include <bit>

#include "library/echo_link_record.h"

namespace tamup {

using platform::File;
using platform::Origin;
using platform::Status;

namespace {

constexpr std::size_t kRecord = kEchoLinkFields.end();
constexpr std::size_t kEntry = kRecord + kLinksJournalSlotFields.end();
// Entries are read, and records written, some 1 MiB at a time.
constexpr std::size_t kChunkEntries = 19065;
// Statuses that lie closer than this many records apart are set in one
// write, with the bytes between them as the file holds them.
constexpr std::uint64_t kJoinRecords = 4096 / kRecord;

std::array<std::uint32_t, 2> Words(std::uint64_t value) {
  return {static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)};
}
std::uint64_t Value(const std::array<std::uint32_t, 2>& words) {
  return words[0] | static_cast<std::uint64_t>(words[1]) << 32;
}

std::string NameOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string MarkOf(const std::string& link_path) { return "tamup " + NameOf(LinksJournalPath(link_path)); }

constexpr std::size_t kStatus = OffsetOf(kEchoLinkFields, &EchoLinkRecord::Status);
constexpr std::size_t kSteps = kRecord + OffsetOf(kLinksJournalSlotFields, &LinksJournalSlot::Steps);

struct Entry {
  std::uint64_t slot;
  std::span<const std::uint8_t> record;
  std::uint8_t steps;
};

// Hands `each` every entry of the journal, in order or, `backwards`, last
// first.
template <typename Each>
Status ForEachEntry(InPlaceJournal& journal, std::uint64_t entry_bytes, bool backwards, Each each) {
  std::vector<std::uint8_t> chunk;
  const std::uint64_t chunk_bytes = kChunkEntries * kEntry;
  for (std::uint64_t done = 0; done < entry_bytes;) {
    const std::uint64_t part = std::min(chunk_bytes, entry_bytes - done);
    const std::uint64_t at = backwards ? entry_bytes - done - part : done;
    chunk.resize(static_cast<std::size_t>(part));
    if (Status s = journal.ReadEntries(at, chunk); !s.ok()) return s;
    for (std::size_t i = 0; i < chunk.size(); i += kEntry) {
      const std::size_t e = backwards ? chunk.size() - kEntry - i : i;
      const Entry entry{DecodeFixed32(&chunk[e + kRecord]), std::span(chunk).subspan(e, kRecord), chunk[e + kSteps]};
      if (Status s = each(entry); !s.ok()) return s;
    }
    done += part;
  }
  return Status::Ok();
}

Status WriteAt(File& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (Status s = file.Seek(static_cast<std::int64_t>(offset), Origin::Start); !s.ok()) return s;
  return file.Write(bytes);
}

}  // namespace

std::string LinksJournalPath(const std::string& link_path) {
  const std::size_t dot = link_path.find_last_of('.');
  return link_path.substr(0, dot) + ".new";
}

std::size_t LinksJournalHeaderSize() { return kLinksJournalHeadFields.end() + kJournalSealFields.end(); }

std::vector<FieldInfo> LinksJournalHeaderFields() {
  return JournalHeaderFields(kLinksJournalHeadFields.Describe(), kLinksJournalHeadFields.end());
}

std::size_t LinksJournalEntrySize() { return kEntry; }

std::vector<FieldInfo> LinksJournalEntryFields() {
  std::vector<FieldInfo> fields = kEchoLinkFields.Describe();
  kLinksJournalSlotFields.Describe(fields, {}, kRecord);
  return fields;
}

LinksJournal::LinksJournal(platform::Env& env, std::string link_path)
    : env_(env),
      link_path_(std::move(link_path)),
      journal_(env, LinksJournalPath(link_path_), kLinksJournalHeadFields.end(), MarkOf(link_path_)) {
  entry_.assign(kEntry, 0);
}

Status LinksJournal::Begin(const platform::FileIdentity& identity, std::uint64_t length) {
  if (!journal_.is_open()) {
    if (Status s = journal_.Open(); !s.ok()) return s;
    // A journal that came into being since the run looked is another's.
    if (journal_.found_length() != 0) {
      return Status::Failed(path(), "appeared while the run went on; neither it nor " + link_path_ +
                                        " was changed. Move it out of the folder (do not delete it), then run again");
    }
  }
  LinksJournalHead head;
  head.Mark.CutToFit(MarkOf(link_path_));  // "tamup " and a name of 12
  head.Volume = Words(identity.volume);
  head.Index = Words(identity.index);
  head.OldLength = Words(length);
  begun_ = true;
  plan_ = {};
  return journal_.Begin(ImageOf<kLinksJournalHeadFields>(head).bytes());
}

Status LinksJournal::Put(std::size_t slot, std::span<const std::uint8_t> record, std::uint8_t steps) {
  if (slot > UINT32_MAX) return Status::Failed(link_path_, "would hold more links than can be counted");
  std::copy(record.begin(), record.end(), entry_.begin());
  EncodeFixed32(&entry_[kRecord], static_cast<std::uint32_t>(slot));
  entry_[kSteps] = steps;
  plan_.Note(slot, steps, record);
  return journal_.Append(entry_);
}

Status LinksJournal::Seal() { return journal_.Seal(); }

namespace {

// Reads what the file holds from slot `first` on into `bytes`, whole; past
// its end a slot holds nothing yet.
Status ReadSlots(File& data, std::uint64_t first, std::vector<std::uint8_t>& bytes) {
  std::size_t got = 0;
  if (Status s = data.Seek(static_cast<std::int64_t>(first * kRecord), Origin::Start); !s.ok()) return s;
  if (Status s = data.Read(bytes, got); !s.ok()) return s;
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end(), 0);
  return Status::Ok();
}

// Whether `slot`, after `run` (slots in ascending order), goes into another
// write: it does not lie after the run, or too far from it.
bool StartsAnotherWrite(const std::vector<std::uint64_t>& run, std::uint64_t slot) {
  return !run.empty() &&
         (slot <= run.back() || slot - run.back() > kJoinRecords || slot - run.front() >= kChunkEntries);
}

// Writes records to slots given in ascending order, those that lie close
// together in one write: what the file holds between them is read first
// and written back as it was, which no cut can change.
class SlotWriter {
 public:
  explicit SlotWriter(File& data) : data_(data) {}

  // `slot` is to hold `record`, its status made free when `free_status`.
  Status Put(std::uint64_t slot, std::span<const std::uint8_t> record, bool free_status) {
    if (StartsAnotherWrite(slots_, slot)) {
      if (Status s = Write(); !s.ok()) return s;
    }
    slots_.push_back(slot);
    const std::size_t at = records_.size();
    records_.resize(at + kRecord);
    std::copy_n(record.data(), kRecord, &records_[at]);
    if (free_status) EncodeFixed16(&records_[at + kStatus], echo_link_slots::kFree);
    return Status::Ok();
  }
  // Writes what is left, and syncs the file when anything was written.
  Status Finish() {
    if (Status s = Write(); !s.ok()) return s;
    return wrote_ ? data_.Sync() : Status::Ok();
  }

 private:
  Status Write() {
    if (slots_.empty()) return Status::Ok();
    const std::uint64_t first = slots_.front();
    const std::size_t count = static_cast<std::size_t>(slots_.back() - first + 1);
    // Slots one after the other are the records themselves.
    std::span<const std::uint8_t> bytes = records_;
    if (slots_.size() != count) {
      bytes_.resize(count * kRecord);
      if (Status s = ReadSlots(data_, first, bytes_); !s.ok()) return s;
      for (std::size_t i = 0; i < slots_.size(); ++i) {
        std::copy_n(&records_[i * kRecord], kRecord, &bytes_[static_cast<std::size_t>(slots_[i] - first) * kRecord]);
      }
      bytes = bytes_;
    }
    slots_.clear();
    wrote_ = true;
    Status written = WriteAt(data_, first * kRecord, bytes);
    records_.clear();
    return written;
  }

  File& data_;
  std::vector<std::uint64_t> slots_;
  std::vector<std::uint8_t> records_;  // of slots_, in turn
  std::vector<std::uint8_t> bytes_;
  bool wrote_ = false;
};

// Sets the status of every slot of `slots` that is `among` to `status`,
// changing nothing else: statuses that lie close together are set in one
// write, of what the file holds from the first to the last read first.
Status SetStatuses(File& data, const SlotBits& slots, const SlotBits& among, std::uint16_t status) {
  std::vector<std::uint64_t> run;
  std::vector<std::uint8_t> bytes;
  Status s = Status::Ok();
  bool wrote = false;
  const auto write = [&] {
    const std::uint64_t first = run.front();
    bytes.resize(static_cast<std::size_t>(run.back() - first + 1) * kRecord);
    s = ReadSlots(data, first, bytes);
    if (!s.ok()) return false;
    for (std::uint64_t slot : run)
      EncodeFixed16(&bytes[static_cast<std::size_t>(slot - first) * kRecord + kStatus], status);
    run.clear();
    wrote = true;
    s = WriteAt(data, first * kRecord, bytes);
    return s.ok();
  };
  slots.ForEachIn(among, [&](std::uint64_t slot) {
    if (StartsAnotherWrite(run, slot) && !write()) return false;
    run.push_back(slot);
    return true;
  });
  if (s.ok() && !run.empty()) write();
  if (!s.ok()) return s;
  return wrote ? data.Sync() : Status::Ok();
}

}  // namespace

// A write stopped part way (a kill, a full disk) leaves its first bytes new
// and the rest old, cut anywhere; a power cut keeps any of the pages written
// since the last sync and loses the others. A record whose status or key
// changes would then be left with half of one key and half of another: a
// link of a tag that no area has. So a slot that changes owner (or stands
// in the journal more than once, whose entries may differ in their owners)
// takes its new one in three steps, each synced before the next: its status
// made free where the file held a link, nothing else of it changed; then
// every entry written in order, those of such slots with the status free,
// where a cut leaves a free slot holding stray bytes; last the status of
// each such slot whose last entry is a link. A slot that keeps its owner is
// written in the second step alone: a cut leaves a link of the same tag. A
// step with nothing to do writes and syncs nothing. The same steps finish
// the change from wherever a stopped run left them.
void LinksJournal::Plan::Note(std::uint64_t slot, std::uint8_t steps, std::span<const std::uint8_t> record) {
  if (seen[slot] || (steps & links_journal::kNewOwner) != 0) stepped.Set(slot);
  if ((steps & links_journal::kHeldLink) != 0) held.Set(slot);
  seen.Set(slot);
  // The last entry of a slot is what it becomes.
  if (DecodeFixed16(&record[kStatus]) != echo_link_slots::kFree) {
    link_at_end.Set(slot);
  } else {
    link_at_end.Clear(slot);
  }
  reach = std::max(reach, (slot + 1) * kRecord);
}

Status LinksJournal::ApplyEntries(std::uint64_t entry_bytes, File& data) {
  const SlotBits& stepped = plan_.stepped;
  const SlotBits& held = plan_.held;
  const SlotBits& link_at_end = plan_.link_at_end;
  if (Status s = SetStatuses(data, stepped, held, echo_link_slots::kFree); !s.ok()) return s;
  SlotWriter records(data);
  if (Status s = ForEachEntry(journal_, entry_bytes, false,
                              [&](const Entry& e) { return records.Put(e.slot, e.record, stepped[e.slot]); });
      !s.ok()) {
    return s;
  }
  if (Status s = records.Finish(); !s.ok()) return s;
  return SetStatuses(data, stepped, link_at_end, echo_link_slots::kInUse);
}

Status LinksJournal::Apply(File& data) { return ApplyEntries(journal_.entry_bytes(), data); }

Status LinksJournal::Finish() {
  begun_ = false;
  return journal_.Finish();
}

Status LinksJournal::PlanFrom(std::uint64_t entry_bytes) {
  plan_ = {};
  return ForEachEntry(journal_, entry_bytes, false, [&](const Entry& e) {
    plan_.Note(e.slot, e.steps, e.record);
    return Status::Ok();
  });
}

Status LinksJournal::Refused(const std::string& what) const {
  return Status::Failed(path(), "holds the whole change of a run that did not finish, but " + link_path_ + " " + what +
                                    "; nothing was changed. Keep " + path() +
                                    " (do not delete it): put back the link file that run wrote to and run "
                                    "again, or move " +
                                    path() + " out of the folder to go on with " + link_path_ + " as it is");
}

Status LinksJournal::TakeOver(File& data, std::vector<FileWarning>& warnings, bool& keep) {
  keep = false;
  link_path_ = data.name();
  platform::NameInfo info;
  if (Status s = platform::StatName(env_, path(), info); !s.ok()) return s;
  if (info.type == platform::NameType::Missing) return Status::Ok();
  // Opened, never through a link, only once it is known to be there: a run
  // that changes nothing makes no journal.
  if (Status s = journal_.Open(); !s.ok()) {
    keep = true;
    return s;
  }
  InPlaceJournal::Found found = InPlaceJournal::Found::Nothing;
  std::vector<std::uint8_t> head_bytes;
  std::uint64_t entry_bytes = 0;
  keep = true;
  if (Status s = journal_.Inspect(found, head_bytes, entry_bytes); !s.ok()) return s;
  const std::uint64_t length = journal_.found_length();
  std::uint64_t now = 0;
  if (Status s = data.Length(now); !s.ok()) return s;
  LinksJournalHead head;
  if (!head_bytes.empty()) head = DecodeAs<kLinksJournalHeadFields>(std::span<const std::uint8_t>(head_bytes));
  switch (found) {
    case InPlaceJournal::Found::Nothing:
      keep = false;
      return Status::Ok();
    case InPlaceJournal::Found::NotOurs:
      return Status::Failed(path(), "does not hold what a tamup link run leaves; neither it nor " + link_path_ +
                                        " was changed. It may be a file of yours: move it out of the folder (do "
                                        "not delete it), then run again");
    case InPlaceJournal::Found::Unfinished:
      // That run wrote nothing to the link file before the journal was whole.
      if (now != Value(head.OldLength)) {
        return Status::Failed(
            path(), "holds the start of the change of a run that stopped before it changed " + link_path_ + ", but " +
                        link_path_ + " is no longer as that run found it; nothing was changed. Keep " + path() +
                        " (do not delete it): move it out of the folder to go on with " + link_path_ + " as it is");
      }
      [[fallthrough]];
    case InPlaceJournal::Found::CutHead:
      warnings.push_back({path(), "held " + std::to_string(length) + " bytes of a run that stopped before it changed " +
                                      link_path_ + "; discarded, so that run changed no link"});
      keep = false;
      return journal_.Discard();
    case InPlaceJournal::Found::Whole:
      break;
  }
  if (entry_bytes % kEntry != 0) {
    return Status::Failed(path(), "does not hold what a tamup link run leaves, though it looks whole; neither it nor " +
                                      link_path_ + " was changed. Keep it (do not delete it), and a copy of " +
                                      link_path_);
  }
  platform::FileIdentity identity;
  if (Status s = data.Identity(identity); !s.ok()) return s;
  if (Words(identity.volume) != head.Volume || Words(identity.index) != head.Index) {
    return Refused("is not the file that run wrote to (the journal comes from another folder, or " + link_path_ +
                   " was put in place since)");
  }
  // That run wrote only over the slots of its entries, and grew the file
  // only up to the last of them.
  if (Status s = PlanFrom(entry_bytes); !s.ok()) return s;
  if (now < Value(head.OldLength) || now > std::max(Value(head.OldLength), plan_.reach)) {
    return Refused("is no longer of a length that run can have left");
  }
  if (Status s = ApplyEntries(entry_bytes, data); !s.ok()) {
    return Status::Failed(link_path_,
                          "could not be completed from " + path() + " (" + s.path() + ": " + s.cause() + "); " +
                              path() + " stays, for the next run to complete it",
                          s.os_error());
  }
  warnings.push_back(
      {path(), "held the whole change of a run that did not finish; " + link_path_ + " was completed from it first"});
  keep = false;
  plan_ = {};
  return journal_.Discard();
}

}  // namespace tamup
