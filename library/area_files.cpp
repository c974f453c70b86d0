#include "library/area_files.h"

#include <algorithm>

#include "library/append_set.h"
#include "library/checksum.h"
#include "library/folder.h"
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

AreaFiles::AreaFiles(std::string_view folder, std::string_view data_name, std::string_view index_name)
    : data_path_(LowerCaseFileName(std::string(folder) + std::string(data_name))),
      index_path_(LowerCaseFileName(std::string(folder) + std::string(index_name))) {}

Status AreaFiles::Append(const RecordImage& record, RecordImage entry) const {
  platform::File index, data;
  if (Status s = index.Open(index_path_, platform::kReadWriteCreate); !s.ok()) return s;
  if (Status s = data.Open(data_path_, platform::kReadWriteCreate); !s.ok()) return s;
  AppendSet append{&data, &index};
  if (Status s = append.Begin(); !s.ok()) return s;
  // The record goes where the data file ends now, whatever the index holds.
  entry.Put32(area_idx_layout::kOffset, static_cast<std::uint32_t>(append.StartLength(0)));
  if (Status s = append.Write(0, record.bytes()); !s.ok()) return s;
  if (Status s = append.Write(1, entry.bytes()); !s.ok()) return s;
  const Status index_closed = index.Close();
  const Status data_closed = data.Close();
  return index_closed.ok() ? data_closed : index_closed;
}

Status AreaFiles::Read(std::size_t n, RecordImage& record, bool& found) const {
  found = false;
  platform::File index;
  if (Status s = index.Open(index_path_, platform::kReadOnly); !s.ok()) return s;
  RecordImage entry(area_idx_layout::kSize);
  for (;;) {
    std::size_t got = 0;
    if (Status s = index.Read(entry.bytes(), got); !s.ok()) return s;
    if (got < entry.size()) return Status::Ok();
    if (entry.Get16(area_idx_layout::kEntryFlags) & area_idx_layout::kDeleted) continue;
    if (n-- == 0) break;
  }
  platform::File data;
  if (Status s = data.Open(data_path_, platform::kReadOnly); !s.ok()) return s;
  const std::uint32_t offset = entry.Get32(area_idx_layout::kOffset);
  if (Status s = data.Seek(offset, platform::Origin::Start); !s.ok()) return s;
  std::size_t got = 0;
  if (Status s = data.Read(record.bytes(), got); !s.ok()) return s;
  if (got < record.size()) {
    return Status::Failed(data_path_, "the record at offset " + std::to_string(offset) + " is cut short");
  }
  found = true;
  return Status::Ok();
}

}  // namespace tamup
