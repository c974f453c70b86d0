#include "library/area_files.h"

#include <algorithm>

#include "library/checksum.h"
#include "library/folder.h"
#include "platform/file.h"
#include "record/field_list.h"

namespace tamup {

using platform::Status;

namespace {

constexpr FieldList kSharedFields(SizeWordField{"Size", area_dat_layout::kSize},
                              MakeField("Name", area_dat_layout::kName, FieldKind::Text, &AreaFields::Name),
                              MakeField("Key", area_dat_layout::kKey, FieldKind::Text, &AreaFields::Key),
                              MakeField("FirstLevel", area_dat_layout::kFirstLevel, FieldKind::Number,
                                        &AreaFields::FirstLevel),
                              MakeField("FirstFlags", area_dat_layout::kFirstFlags, FieldKind::Flags,
                                        &AreaFields::FirstFlags),
                              MakeField("FirstExtraFlags", area_dat_layout::kFirstExtraFlags, FieldKind::Flags,
                                        &AreaFields::FirstExtraFlags),
                              MakeField("SecondLevel", area_dat_layout::kSecondLevel, FieldKind::Number,
                                        &AreaFields::SecondLevel),
                              MakeField("SecondFlags", area_dat_layout::kSecondFlags, FieldKind::Flags,
                                        &AreaFields::SecondFlags),
                              MakeField("SecondExtraFlags", area_dat_layout::kSecondExtraFlags, FieldKind::Flags,
                                        &AreaFields::SecondExtraFlags));

// Offset is filled in by AreaFiles::Append; EntryFlags is 0 for every area
// this program adds.
constexpr FieldList kIndexFields(
    MakeField("Key", area_idx_layout::kKey, FieldKind::Text, &AreaFields::Key),
    MakeField("FirstLevel", area_idx_layout::kFirstLevel, FieldKind::Number, &AreaFields::FirstLevel),
    MakeField("FirstFlags", area_idx_layout::kFirstFlags, FieldKind::Flags, &AreaFields::FirstFlags),
    MakeField("FirstExtraFlags", area_idx_layout::kFirstExtraFlags, FieldKind::Flags, &AreaFields::FirstExtraFlags),
    UnboundField{"Offset", area_idx_layout::kOffset, 4, FieldKind::Number},
    UnboundField{"EntryFlags", area_idx_layout::kEntryFlags, 2, FieldKind::Flags});

}  // namespace

void AreaFields::StoreShared(RecordImage& record) const { EncodeFields<kSharedFields>(*this, record); }

void AreaFields::LoadShared(const RecordImage& record) { kSharedFields.Decode(record, *this); }

RecordImage AreaFields::IndexEntry() const {
  RecordImage entry(area_idx_layout::kSize);
  EncodeFields<kIndexFields>(*this, entry);
  return entry;
}

void AreaFields::DescribeShared(std::vector<FieldInfo>& fields) { kSharedFields.Describe(fields); }

std::vector<FieldInfo> AreaFields::IndexFields() { return kIndexFields.Describe(); }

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
    : files_(LowerCaseFileName(std::string(folder) + std::string(data_name)),
             LowerCaseFileName(std::string(folder) + std::string(index_name)),
             {record_size, area_idx_layout::kSize, area_idx_layout::kOffset}, EntryFor) {}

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
