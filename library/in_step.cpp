#include "library/in_step.h"

#include <algorithm>
#include <utility>

#include "library/append_set.h"

namespace tamup {

using platform::Status;

namespace {

constexpr std::size_t kEntriesPerRead = 2048;
constexpr std::size_t kRecordsPerRead = 256;

Status ReadAt(platform::File& file, std::uint64_t offset, std::span<std::uint8_t> bytes) {
  if (Status s = file.Seek(static_cast<std::int64_t>(offset), platform::Origin::Start); !s.ok()) return s;
  std::size_t got = 0;
  if (Status s = file.Read(bytes, got); !s.ok()) return s;
  if (got != bytes.size()) return Status::Failed(file.name(), "ended while it was being read");
  return Status::Ok();
}

using EachRecord = std::function<Status(std::uint64_t n, const RecordImage& record)>;

// Hands records `first` to `end` (from 0) of `data` to `each` in order, read
// a chunk at a time.
Status ForEachRecord(platform::File& data, std::size_t record_size, std::uint64_t first, std::uint64_t end,
                     const EachRecord& each) {
  std::vector<std::uint8_t> chunk(kRecordsPerRead * record_size);
  RecordImage record(record_size);
  for (std::uint64_t at = first; at < end; at += kRecordsPerRead) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kRecordsPerRead, end - at));
    const std::span<std::uint8_t> bytes(chunk.data(), count * record_size);
    if (Status s = ReadAt(data, at * record_size, bytes); !s.ok()) return s;
    for (std::size_t i = 0; i < count; ++i) {
      std::copy_n(bytes.data() + i * record_size, record_size, record.data());
      if (Status s = each(at + i, record); !s.ok()) return s;
    }
  }
  return Status::Ok();
}

// What the index reaches of the data file: `kept` entries, up to the last
// whose record lies within the first `data_end` bytes, and where the
// farthest record of those ends. The entries after them point past the end:
// a power cut can keep the last entries written while the records they point
// at were lost. Those of one run's appends point at one record after
// another, the first where the farthest record before them ends; an entry
// past the end that does not, or that stands before an entry within, is no
// such leftover, and fails.
struct IndexReach {
  std::uint64_t kept = 0;
  std::uint64_t farthest = 0;
};

// The key of each entry within is told to `keys`, when given, as it is read.
Status ReachOf(platform::File& index, std::uint64_t entries, const PairLayout& layout, std::uint64_t data_end,
               const std::string& data_name, HeldKeys* keys, const HoldKey& hold_key, IndexReach& reach) {
  reach = {};
  std::uint64_t past_end = 0;  // entries past the end since the last within
  std::uint64_t previous = 0;  // the offset of the entry before
  const auto no_leftover = [&](std::uint64_t n) {
    return Status::Failed(index.name(), "entry " + std::to_string(n + 1) + " points past the end of " + data_name +
                                            ", which no stopped run leaves; neither file was changed");
  };
  std::vector<std::uint8_t> chunk(kEntriesPerRead * layout.entry_size);
  for (std::uint64_t first = 0; first < entries; first += kEntriesPerRead) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kEntriesPerRead, entries - first));
    const std::span<std::uint8_t> bytes(chunk.data(), count * layout.entry_size);
    if (Status s = ReadAt(index, first * layout.entry_size, bytes); !s.ok()) return s;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t n = first + i;
      const std::uint8_t* const entry = bytes.data() + i * layout.entry_size;
      const std::uint64_t offset = DecodeFixed32(entry + layout.entry_offset);
      const std::uint64_t end = offset + layout.record_size;
      if (end > data_end) {
        // Appends start where the farthest record ends, and go on from there.
        const bool in_order =
            past_end == 0 ? reach.kept == 0 || offset == reach.farthest : offset == previous + layout.record_size;
        if (!in_order) return no_leftover(n);
        ++past_end;
      } else if (past_end > 0) {
        return no_leftover(n - past_end);
      } else {
        reach.kept = n + 1;
        reach.farthest = std::max(reach.farthest, end);
        if (keys != nullptr) hold_key(*keys, entry);
      }
      previous = offset;
    }
  }
  return Status::Ok();
}
}  // namespace

bool IsEmpty(platform::File& file) {
  std::uint64_t length = 0;
  return file.is_open() && file.Length(length).ok() && length == 0;
}

Status CutPartialUnit(platform::File& file, std::size_t size, std::uint64_t& whole_end, std::uint64_t& cut) {
  std::uint64_t length = 0;
  if (Status s = file.Length(length); !s.ok()) return s;
  whole_end = length - length % size;
  cut = length - whole_end;
  return cut == 0 ? Status::Ok() : file.Truncate(whole_end);
}

Status CutPartialTail(platform::File& file, std::size_t size, const char* unit, WarningSink& warnings) {
  std::uint64_t whole_end = 0, cut = 0;
  if (Status s = CutPartialUnit(file, size, whole_end, cut); !s.ok() || cut == 0) return s;
  warnings.Warn(
      {file.name(), "the last " + std::to_string(cut) + " bytes were not a whole " + unit + " and were cut off"});
  return Status::Ok();
}

Status InStepPair::BringIntoStep() {
  const std::size_t record_size = layout_.record_size;
  std::uint64_t data_length = 0, index_length = 0;
  if (Status s = data_.Length(data_length); !s.ok()) return s;
  if (Status s = index_.Length(index_length); !s.ok()) return s;
  const std::uint64_t records = data_length / record_size;
  const std::uint64_t entries = index_length / layout_.entry_size;
  if (keys_ != nullptr) {
    // A failed open may have told some keys; the next tells them all again.
    if (keys_told_in_part_) keys_->Clear();
    keys_told_in_part_ = true;
    keys_->Reserve(static_cast<std::size_t>(std::max(entries, records)));
  }
  HeldKeys* const keys = hold_key_ ? keys_ : nullptr;
  IndexReach reach;
  if (Status s = ReachOf(index_, entries, layout_, records * record_size, data_.name(), keys, hold_key_, reach);
      !s.ok()) {
    return s;
  }
  // A record that an entry's bytes reach into counts as having its entry.
  const std::uint64_t first = std::min(records, (reach.farthest + record_size - 1) / record_size);

  // Every record that lacks its entry is looked at before anything changes.
  if (first < records && records * record_size > InStepPair::kMaxLength) {
    return Status::Failed(
        data_.name(), "holds records without entries past 4 GiB, beyond the reach of the offsets in " + index_.name() +
                          "; neither file was changed");
  }
  const EachRecord check = [&](std::uint64_t n, const RecordImage& record) {
    if (record.Get16(0) == record_size) return Status::Ok();
    return Status::Failed(data_.name(), "record " + std::to_string(n + 1) + " has no entry in " + index_.name() +
                                            " and does not begin with its length, " + std::to_string(record_size) +
                                            "; neither file was changed");
  };
  if (Status s = ForEachRecord(data_, record_size, first, records, check); !s.ok()) return s;
  if (Status s = CutPartialTail(data_, record_size, "record", warnings_); !s.ok()) return s;
  if (Status s = CutPartialTail(index_, layout_.entry_size, "entry", warnings_); !s.ok()) return s;
  if (reach.kept < entries) {
    if (Status s = index_.Truncate(reach.kept * layout_.entry_size); !s.ok()) return s;
    const std::uint64_t cut = entries - reach.kept;
    warnings_.Warn({index_.name(), cut == 1
                                       ? "the last entry pointed past the end of " + data_.name() + " and was cut off"
                                       : "the last " + std::to_string(cut) + " entries pointed past the end of " +
                                             data_.name() + " and were cut off"});
  }
  if (first == records) return Status::Ok();

  std::vector<std::uint8_t> new_entries;
  const EachRecord add_entry = [&](std::uint64_t n, const RecordImage& record) {
    const RecordImage entry = entry_of_(record, n * record_size);
    new_entries.insert(new_entries.end(), entry.data(), entry.data() + entry.size());
    if (keys != nullptr) hold_key_(*keys, entry.data());
    return Status::Ok();
  };
  if (Status s = ForEachRecord(data_, record_size, first, records, add_entry); !s.ok()) return s;
  // The records are on the disk before the entries that point at them.
  if (Status s = data_.Sync(); !s.ok()) return s;
  AppendSet append{&index_};
  if (Status s = append.Begin(); !s.ok()) return s;
  if (Status s = append.Write(0, new_entries); !s.ok()) return s;
  const std::uint64_t added = records - first;
  warnings_.Warn({index_.name(), added == 1
                                     ? "the last record of " + data_.name() + " had no entry; its entry was added"
                                     : "the last " + std::to_string(added) + " records of " + data_.name() +
                                           " had no entry; their entries were added"});
  return Status::Ok();
}

InStepPair::InStepPair(platform::Env& env, std::string data_path, std::string index_path, PairLayout layout,
                       EntryOf entry_of, WarningSink& warnings, HeldKeys* keys, HoldKey hold_key)
    : env_(env),
      data_path_(std::move(data_path)),
      index_path_(std::move(index_path)),
      layout_(layout),
      entry_of_(std::move(entry_of)),
      warnings_(warnings),
      keys_(keys),
      hold_key_(std::move(hold_key)) {
  pending_records_.reserve(kBatchRecords * layout_.record_size);
}

InStepPair::~InStepPair() {
  // The records of a group whose entries were never written go too.
  if (in_group_) group_.CutBack();
  if (data_.is_open() || index_.is_open()) CloseAfterFailure();
}

Status InStepPair::Open() {
  if (is_open()) return Status::Ok();
  // A file is taken for one this run made only when it was shown not to be
  // there: a run that fails deletes what it made.
  platform::NameInfo data_info;
  platform::NameInfo index_info;
  if (Status s = platform::StatName(env_, data_path_, data_info); !s.ok()) return s;
  if (Status s = platform::StatName(env_, index_path_, index_info); !s.ok()) return s;
  created_data_ = data_info.type == platform::NameType::Missing;
  created_index_ = index_info.type == platform::NameType::Missing;
  Status s = data_.Open(env_, data_path_, platform::kReadWriteCreate);
  if (s.ok()) s = index_.Open(env_, index_path_, platform::kReadWriteCreate);
  if (s.ok()) s = BringIntoStep();
  if (!s.ok()) {
    CloseAfterFailure();
    return s;
  }
  keys_told_in_part_ = false;
  return s;
}

Status InStepPair::OpenExisting() {
  platform::NameInfo data_info;
  platform::NameInfo index_info;
  if (Status s = platform::StatName(env_, data_path_, data_info); !s.ok()) return s;
  if (Status s = platform::StatName(env_, index_path_, index_info); !s.ok()) return s;
  if (data_info.type == platform::NameType::Missing && index_info.type == platform::NameType::Missing) {
    return Status::Ok();
  }
  return Open();
}

// The failure is what gets reported; a file left over is named by nothing.
// The records of the group, cut back, are dropped with their entries.
void InStepPair::CloseAfterFailure() {
  const bool drop_data = created_data_ && IsEmpty(data_);
  const bool drop_index = created_index_ && IsEmpty(index_);
  (void)data_.Close();
  (void)index_.Close();
  if (drop_data) (void)platform::DeleteFile(env_, data_path_);
  if (drop_index) (void)platform::DeleteFile(env_, index_path_);
  in_group_ = false;
  group_written_ = 0;
  pending_records_.clear();
  pending_entries_.clear();
}

Status InStepPair::Add(const RecordImage& record, const RecordImage& entry) {
  if (Status s = Open(); !s.ok()) return s;
  pending_records_.insert(pending_records_.end(), record.data(), record.data() + record.size());
  pending_entries_.insert(pending_entries_.end(), entry.data(), entry.data() + entry.size());
  if (pending_records_.size() < kBatchRecords * layout_.record_size) return Status::Ok();
  if (Status s = WriteRecords(); !s.ok()) return s;
  if (group_written_ < GroupRecords(layout_.record_size, group_bytes_)) return Status::Ok();
  group_bytes_ = std::min(2 * group_bytes_, kGroupBytesAtMost);
  return WriteEntries();
}

Status InStepPair::WritePending() {
  if (Status s = WriteRecords(); !s.ok()) return s;
  return WriteEntries();
}

// The records go where the data file ended when the group began, whatever
// the index holds, one batch after another.
Status InStepPair::WriteRecords() {
  const std::span<const std::uint8_t> records = pending_records_;
  const std::size_t count = records.size() / layout_.record_size;
  if (count == 0) return Status::Ok();
  if (!in_group_) {
    if (Status s = group_.Begin(); !s.ok()) {
      pending_records_.clear();
      pending_entries_.clear();
      return s;
    }
    in_group_ = true;
    writeback_.Restart(group_.StartLength(0));
    pending_entries_.reserve(GroupRecords(layout_.record_size, group_bytes_) * layout_.entry_size);
  }
  const std::uint64_t start = group_.StartLength(0) + std::uint64_t{group_written_} * layout_.record_size;
  const std::uint64_t room = start >= kMaxLength ? 0 : (kMaxLength - start) / layout_.record_size;
  const auto fitting = static_cast<std::size_t>(std::min<std::uint64_t>(count, room));
  std::uint8_t* const entries = pending_entries_.data() + group_written_ * layout_.entry_size;
  for (std::size_t i = 0; i < fitting; ++i) {
    EncodeFixed32(entries + i * layout_.entry_size + layout_.entry_offset,
                  static_cast<std::uint32_t>(start + i * layout_.record_size));
  }
  if (fitting > 0) {
    if (Status s = group_.Write(0, records.first(fitting * layout_.record_size)); !s.ok()) {
      CloseAfterFailure();
      return s;
    }
  }
  pending_records_.clear();
  group_written_ += fitting;
  writeback_.Written(start + std::uint64_t{fitting} * layout_.record_size);
  if (fitting == count) return Status::Ok();
  pending_entries_.resize(group_written_ * layout_.entry_size);
  if (Status s = WriteEntries(); !s.ok()) return s;
  return Status::Failed(data_path_, "cannot grow past 4 GiB, the farthest the 32-bit offsets in " + index_path_ +
                                        " reach; the records before that point were added");
}

Status InStepPair::WriteEntries() {
  if (!in_group_ || group_written_ == 0) {
    in_group_ = false;
    return Status::Ok();
  }
  // After a power cut an index is never ahead of its data file.
  Status s = group_.Sync(0);
  if (s.ok()) s = group_.Write(1, pending_entries_);
  if (!s.ok()) {
    CloseAfterFailure();
    return s;
  }
  in_group_ = false;
  group_written_ = 0;
  pending_entries_.clear();
  return Status::Ok();
}

Status InStepPair::Close() {
  Status written = is_open() ? WritePending() : Status::Ok();
  // The last entries are on the disk before the run says it is done, and
  // so are the names of files this run made (both lie in one folder).
  if (written.ok() && is_open()) written = index_.Sync();
  if (written.ok() && is_open() && (created_data_ || created_index_)) {
    written = platform::SyncFolder(env_, platform::FolderOf(data_path_));
  }
  const Status data = data_.Close();
  const Status index = index_.Close();
  if (!written.ok()) return written;
  return data.ok() ? index : data;
}

}  // namespace tamup
