#include "library/area_files.h"

#include <algorithm>
#include <utility>

#include "library/checksum.h"
#include "platform/file.h"

namespace tamup {

using platform::Status;

void AreaFields::StoreShared(RecordImage& record) const {
  using namespace area_dat_layout;
  record.Put16(kSize, static_cast<std::uint16_t>(record.size()));
  Name.Store(record, kName);
  Key.Store(record, kKey);
  record.Put16(kFirstLevel, FirstLevel);
  record.Put32(kFirstFlags, FirstFlags);
  record.Put32(kFirstExtraFlags, FirstExtraFlags);
  record.Put16(kSecondLevel, SecondLevel);
  record.Put32(kSecondFlags, SecondFlags);
  record.Put32(kSecondExtraFlags, SecondExtraFlags);
}

void AreaFields::LoadShared(const RecordImage& record) {
  using namespace area_dat_layout;
  Name = record.GetText(kName, Name.kWidth);
  Key = record.GetText(kKey, Key.kWidth);
  FirstLevel = record.Get16(kFirstLevel);
  FirstFlags = record.Get32(kFirstFlags);
  FirstExtraFlags = record.Get32(kFirstExtraFlags);
  SecondLevel = record.Get16(kSecondLevel);
  SecondFlags = record.Get32(kSecondFlags);
  SecondExtraFlags = record.Get32(kSecondExtraFlags);
}

RecordImage AreaFields::IndexEntry() const {
  using namespace area_idx_layout;
  RecordImage entry(kSize);
  Key.Store(entry, kKey);
  entry.Put16(kFirstLevel, FirstLevel);
  entry.Put32(kFirstFlags, FirstFlags);
  entry.Put32(kFirstExtraFlags, FirstExtraFlags);
  return entry;
}

namespace {

// The entry the store would have written for a record found without one.
RecordImage EntryFor(const RecordImage& record, std::uint64_t offset) {
  AreaFields fields;
  fields.LoadShared(record);
  RecordImage entry = fields.IndexEntry();
  entry.Put32(area_idx_layout::kOffset, static_cast<std::uint32_t>(offset));
  return entry;
}

}  // namespace

AreaFiles::AreaFiles(std::string_view folder, std::string_view data_name, std::string_view index_name,
                     std::size_t record_size)
    : files_(LowerCase(std::string(folder) + std::string(data_name)),
             LowerCase(std::string(folder) + std::string(index_name)),
             {record_size, area_idx_layout::kSize, area_idx_layout::kOffset}, EntryFor) {}

Status AreaFiles::Append(const RecordImage& record, const RecordImage& entry) {
  if (Status s = files_.Open(); !s.ok()) return s;
  pending_records_.insert(pending_records_.end(), record.data(), record.data() + record.size());
  pending_entries_.insert(pending_entries_.end(), entry.data(), entry.data() + entry.size());
  if (pending_entries_.size() < kBatchAreas * area_idx_layout::kSize) return Status::Ok();
  return WritePending();
}

// The records go where the data file ends now, whatever the index holds.
Status AreaFiles::WritePending() {
  if (pending_entries_.empty()) return Status::Ok();
  const std::vector<std::uint8_t> records = std::exchange(pending_records_, {});
  std::vector<std::uint8_t> entries = std::exchange(pending_entries_, {});
  return files_.Append(records, entries);
}

Status AreaFiles::Close() {
  const Status written = is_open() ? WritePending() : Status::Ok();
  const Status closed = files_.Close();
  return written.ok() ? closed : written;
}

Status AreaFiles::Read(std::size_t n, RecordImage& record, bool& found) const {
  found = false;
  platform::File index;
  if (Status s = index.Open(index_path(), platform::kReadOnly); !s.ok()) return s;
  RecordImage entry(area_idx_layout::kSize);
  for (;;) {
    std::size_t got = 0;
    if (Status s = index.Read(entry.bytes(), got); !s.ok()) return s;
    if (got < entry.size()) return Status::Ok();
    if (entry.Get16(area_idx_layout::kEntryFlags) & area_idx_layout::kDeleted) continue;
    if (n-- == 0) break;
  }
  platform::File data;
  if (Status s = data.Open(data_path(), platform::kReadOnly); !s.ok()) return s;
  const std::uint32_t offset = entry.Get32(area_idx_layout::kOffset);
  if (Status s = data.Seek(offset, platform::Origin::Start); !s.ok()) return s;
  std::size_t got = 0;
  if (Status s = data.Read(record.bytes(), got); !s.ok()) return s;
  if (got < record.size()) {
    return Status::Failed(data_path(), "the record at offset " + std::to_string(offset) + " is cut short");
  }
  found = true;
  return Status::Ok();
}

}  // namespace tamup
