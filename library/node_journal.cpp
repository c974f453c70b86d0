#include "library/node_journal.h"

#include <algorithm>
#include <limits>

namespace tamup {

using platform::File;
using platform::Origin;
using platform::Status;

namespace {

constexpr std::size_t kSize = kNodeFields.end();
constexpr std::size_t kEntry = kNodesJournalEntryFields.end();
constexpr std::size_t kAdded = OffsetOf(kNodesJournalEntryFields, &NodesJournalEntry::Added);
constexpr const char* kMark = "tamup nodes.new";
// Entries and records move this many at a time.
constexpr std::size_t kChunk = 1456;  // some 1 MiB of entries

std::array<std::uint32_t, 2> Words(std::uint64_t value) {
  return {static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)};
}

Status WriteAt(File& file, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  if (Status s = file.Seek(static_cast<std::int64_t>(offset), Origin::Start); !s.ok()) return s;
  return file.Write(bytes);
}

}  // namespace

std::size_t NodesJournalHeaderSize() { return kNodesJournalHeadFields.end() + kJournalSealFields.end(); }

std::vector<FieldInfo> NodesJournalHeaderFields() {
  return JournalHeaderFields(kNodesJournalHeadFields.Describe(), kNodesJournalHeadFields.end());
}

// The entries of a whole journal read in order, a chunk at a time: entry
// `i` holds the record of place First + i.
class NodesJournal::Entries {
 public:
  Entries(InPlaceJournal& journal, std::uint64_t count) : journal_(journal), count_(count) {}

  Status At(std::uint64_t i, const std::uint8_t*& entry) {
    if (i < start_ || i >= start_ + chunk_.size() / kEntry) {
      chunk_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, count_ - i) * kEntry));
      if (Status s = journal_.ReadEntries(i * kEntry, chunk_); !s.ok()) return s;
      start_ = i;
    }
    entry = &chunk_[static_cast<std::size_t>((i - start_) * kEntry)];
    return Status::Ok();
  }

 private:
  InPlaceJournal& journal_;
  std::uint64_t count_;
  std::uint64_t start_ = 0;
  std::vector<std::uint8_t> chunk_;
};

NodesJournal::NodesJournal(platform::Env& env, std::string path, std::string data_path)
    : journal_(env, std::move(path), kNodesJournalHeadFields.end(), kMark), data_path_(std::move(data_path)) {}

Status NodesJournal::Open() { return journal_.Open(); }

Status NodesJournal::Begin(const platform::FileIdentity& identity, std::uint64_t length, std::uint64_t first,
                           std::uint64_t added) {
  const std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
  if (length / kSize + added > limit) return Status::Failed(data_path_, "would hold more nodes than can be counted");
  head_ = {};
  head_.Mark = kMark;
  head_.OldCount = static_cast<std::uint32_t>(length / kSize);
  head_.OldTail = static_cast<std::uint32_t>(length % kSize);
  head_.Volume = Words(identity.volume);
  head_.Index = Words(identity.index);
  head_.First = static_cast<std::uint32_t>(first);
  head_.Added = static_cast<std::uint32_t>(added);
  entries_ = 0;
  return journal_.Begin(ImageOf<kNodesJournalHeadFields>(head_).bytes());
}

// The record and its mark go straight into the journal's pending bytes, the
// same bytes as one entry image would be, without a copy of each record.
Status NodesJournal::Put(std::span<const std::uint8_t> record, bool added) {
  static_assert(kAdded == kSize && kEntry == kSize + 1, "an entry is the record, then its mark");
  const std::uint8_t mark = added ? 1 : 0;
  ++entries_;
  if (Status s = journal_.Append(record); !s.ok()) return s;
  return journal_.Append(std::span(&mark, 1));
}

Status NodesJournal::Seal() {
  if (entries_ != total() - first()) return Status::Failed(path(), "was not given every record of the result");
  return journal_.Seal();
}

// The records from First on go over nodes.dat in large batches, in order.
// Until the last is written nodes.dat may lack some of its old records,
// which then stand only in nodes.new: it is whole and synced by now.
Status NodesJournal::Apply(File& data) {
  Entries entries(journal_, total() - first());
  std::vector<std::uint8_t> records;
  records.reserve(kChunk * kSize);
  for (std::uint64_t i = 0; i < total() - first();) {
    records.clear();
    const std::uint64_t start = i;
    for (; i < total() - first() && records.size() < kChunk * kSize; ++i) {
      const std::uint8_t* entry = nullptr;
      if (Status s = entries.At(i, entry); !s.ok()) return s;
      records.insert(records.end(), entry, entry + kSize);
    }
    if (Status s = WriteAt(data, (first() + start) * kSize, records); !s.ok()) return s;
  }
  return data.Sync();
}

// The records nodes.dat had from First on are the entries it did not add,
// in order: written back first to last, then the new end is cut off.
Status NodesJournal::Undo(File& data) {
  Entries entries(journal_, total() - first());
  std::vector<std::uint8_t> records;
  records.reserve(kChunk * kSize);
  std::uint64_t to = first();
  for (std::uint64_t i = 0; i < total() - first();) {
    records.clear();
    const std::uint64_t start = to;
    for (; i < total() - first() && records.size() < kChunk * kSize; ++i) {
      const std::uint8_t* entry = nullptr;
      if (Status s = entries.At(i, entry); !s.ok()) return s;
      if (entry[kAdded] != 0) continue;
      records.insert(records.end(), entry, entry + kSize);
      ++to;
    }
    if (Status s = WriteAt(data, start * kSize, records); !s.ok()) return s;
  }
  if (Status s = data.Truncate(count() * kSize); !s.ok()) return s;
  return data.Sync();
}

Status NodesJournal::ForEachAdded(const std::function<void(std::span<const std::uint8_t>)>& each) {
  Entries entries(journal_, total() - first());
  for (std::uint64_t i = 0; i < total() - first(); ++i) {
    const std::uint8_t* entry = nullptr;
    if (Status s = entries.At(i, entry); !s.ok()) return s;
    if (entry[kAdded] != 0) each(std::span(entry, kSize));
  }
  return Status::Ok();
}

Status NodesJournal::Finish() { return journal_.Finish(); }

// Every byte from First on as that run left it: as it was or as the result
// has it below the old end (a write cut short, or the parts of it that
// reached the disk before the power went), anything in the partial record
// nodes.dat ended in, and the result or nothing written yet past it. A
// node another program added since, or a record it changed, is not.
Status NodesJournal::Explained(File& data, bool& explained) {
  explained = false;
  std::uint64_t now = 0;
  if (Status s = data.Length(now); !s.ok()) return s;
  const std::uint64_t old_end = count() * kSize + head_.OldTail;
  if (now < count() * kSize || now > total() * kSize) return Status::Ok();
  Entries after(journal_, total() - first());
  Entries before(journal_, total() - first());
  std::uint64_t next_before = 0;  // the entry of the next record nodes.dat had
  std::vector<std::uint8_t> stored(kChunk * kSize);
  for (std::uint64_t place = first(); place * kSize < now;) {
    const std::uint64_t records = std::min<std::uint64_t>(kChunk, (now - place * kSize + kSize - 1) / kSize);
    std::size_t got = 0;
    if (Status s = data.Seek(static_cast<std::int64_t>(place * kSize), Origin::Start); !s.ok()) return s;
    if (Status s = data.Read(std::span(stored).first(static_cast<std::size_t>(records * kSize)), got); !s.ok()) {
      return s;
    }
    for (std::uint64_t r = 0; r < records; ++r, ++place) {
      const std::uint8_t* new_entry = nullptr;
      if (Status s = after.At(place - first(), new_entry); !s.ok()) return s;
      const std::uint8_t* old_entry = nullptr;
      if (place < count()) {
        for (;; ++next_before) {
          if (Status s = before.At(next_before, old_entry); !s.ok()) return s;
          if (old_entry[kAdded] == 0) break;
        }
        ++next_before;
      }
      for (std::size_t b = 0; b < kSize && place * kSize + b < now; ++b) {
        const std::uint64_t offset = place * kSize + b;
        const std::uint8_t byte = stored[static_cast<std::size_t>(r * kSize + b)];
        if (byte == new_entry[b]) continue;
        if (old_entry != nullptr && byte == old_entry[b]) continue;
        if (offset >= count() * kSize && offset < old_end) continue;
        if (offset >= old_end && byte == 0) continue;
        return Status::Ok();
      }
    }
  }
  explained = true;
  return Status::Ok();
}

Status NodesJournal::Refused(const std::string& what) const {
  return Status::Failed(path(), "holds the whole result of a run that did not finish, but " + data_path_ + " " + what +
                                    "; nothing was changed. " + path() +
                                    " holds every node of that result: keep it (do not delete it), then put back "
                                    "the nodes.dat that run wrote to and run again, or move " +
                                    path() + " out of the folder to go on with " + data_path_ + " as it is");
}

Status NodesJournal::TakeOver(File& data, std::vector<FileWarning>& warnings, bool& took, bool& keep) {
  took = false;
  keep = false;
  InPlaceJournal::Found found = InPlaceJournal::Found::Nothing;
  std::vector<std::uint8_t> head;
  std::uint64_t entry_bytes = 0;
  if (Status s = journal_.Inspect(found, head, entry_bytes); !s.ok()) {
    keep = true;
    return s;
  }
  const std::uint64_t length = journal_.found_length();
  switch (found) {
    case InPlaceJournal::Found::Nothing:
      return Status::Ok();
    case InPlaceJournal::Found::NotOurs:
      keep = true;
      return Status::Failed(path(), "does not hold what a tamup nodes run leaves; neither it nor " + data_path_ +
                                        " was changed. It may be a file of yours: move it out of the folder (do "
                                        "not delete it), then run again");
    case InPlaceJournal::Found::Unfinished: {
      // That run wrote nothing to nodes.dat before nodes.new was whole, so
      // nodes.dat must be of the length that run found.
      head_ = DecodeAs<kNodesJournalHeadFields>(std::span<const std::uint8_t>(head));
      std::uint64_t now = 0;
      if (Status s = data.Length(now); !s.ok()) {
        keep = true;
        return s;
      }
      if (now != count() * kSize + head_.OldTail) {
        keep = true;
        return Status::Failed(path(), "holds the start of the result of a run that stopped before it changed " +
                                          data_path_ + ", but " + data_path_ +
                                          " is no longer as that run found it (changed since by another program, "
                                          "or by that run if " +
                                          path() + " was damaged since); nothing was changed. Keep " + path() +
                                          " (do not delete it): move it out of the folder to go on with " + data_path_ +
                                          " as it is");
      }
      [[fallthrough]];
    }
    case InPlaceJournal::Found::CutHead:
      warnings.push_back({path(), "held " + std::to_string(length) + " bytes of a run that stopped before it changed " +
                                      data_path_ + "; discarded, so that run added no node"});
      took = true;
      return journal_.Discard();
    case InPlaceJournal::Found::Whole:
      break;
  }
  keep = true;
  head_ = DecodeAs<kNodesJournalHeadFields>(std::span<const std::uint8_t>(head));
  if (head_.First > head_.OldCount || head_.Added == 0 || entry_bytes != (total() - first()) * kEntry) {
    return Status::Failed(path(),
                          "does not hold what a tamup nodes run leaves, though it looks whole; neither it "
                          "nor " +
                              data_path_ + " was changed. Keep it (do not delete it), and a copy of " + data_path_);
  }
  platform::FileIdentity identity;
  if (Status s = data.Identity(identity); !s.ok()) return s;
  if (Words(identity.volume) != head_.Volume || Words(identity.index) != head_.Index) {
    return Refused("is not the file that run wrote to (nodes.new comes from another folder, or " + data_path_ +
                   " was put in place since)");
  }
  bool explained = false;
  if (Status s = Explained(data, explained); !s.ok()) return s;
  if (!explained) return Refused("is no longer as that run left it");
  if (Status s = Apply(data); !s.ok()) {
    return Status::Failed(data_path_,
                          "could not be completed from " + path() + " (" + s.path() + ": " + s.cause() + "); " +
                              path() + " stays, for the next nodes run to complete it",
                          s.os_error());
  }
  warnings.push_back({path(), "held the whole result of a run that did not finish (" + std::to_string(head_.Added) +
                                  " nodes added); " + data_path_ + " was completed from it first"});
  took = true;
  keep = false;
  return journal_.Discard();
}

}  // namespace tamup
