#include "library/area_files.h"

#include <algorithm>

#include "library/checksum.h"
#include "library/folder.h"
#include "platform/file.h"
#include "record/field_list.h"

namespace tamup {

using platform::Status;

namespace {

// The place of the Offset field inside an entry, byte 26, not the place of a record.
constexpr std::size_t kEntryOffset = OffsetOf(kAreaIndexFields, "Offset");

}  // namespace

namespace area_files {

std::string PathOf(std::string_view folder, std::string_view name) {
  return LowerCaseFileName(std::string(folder) + std::string(name));
}

PairLayout Layout(std::size_t record_size) { return {record_size, kAreaIndexFields.end(), kEntryOffset}; }

// The entry the store would have written for a record found without one.
RecordImage EntryFor(const RecordImage& record, std::uint64_t offset) {
  RecordImage entry = ImageOf<kAreaIndexFields>(DecodeAs<kAreaFields>(record));
  entry.Put32(kEntryOffset, static_cast<std::uint32_t>(offset));
  return entry;
}

void HoldKey(HeldKeys& keys, const std::uint8_t* entry) {
  constexpr std::size_t kFlags = OffsetOf(kAreaIndexFields, "EntryFlags");
  constexpr std::size_t kKey = OffsetOf(kAreaIndexFields, &AreaFields::Key);
  constexpr std::size_t kWidth = decltype(AreaFields::Key)::kWidth;
  if ((DecodeFixed16(entry + kFlags) & kDeletedArea) != 0) return;
  const char* key = reinterpret_cast<const char*>(entry + kKey);
  keys.Hold(std::string_view(key, static_cast<std::size_t>(std::find(key, key + kWidth, '\0') - key)));
}

Status Read(platform::Env& env, const InStepPair& files, std::size_t n, RecordImage& record, bool& found) {
  found = false;
  platform::File index;
  if (Status s = index.Open(env, files.index_path(), platform::kReadOnly); !s.ok()) return s;
  RecordImage entry(kAreaIndexFields.end());
  for (;;) {
    std::size_t got = 0;
    if (Status s = index.Read(entry.bytes(), got); !s.ok()) return s;
    if (got < entry.size()) return Status::Ok();
    if (IsDeletedArea(entry)) continue;
    if (n-- == 0) break;
  }
  platform::File data;
  if (Status s = data.Open(env, files.data_path(), platform::kReadOnly); !s.ok()) return s;
  const std::uint32_t offset = entry.Get32(kEntryOffset);
  if (Status s = data.Seek(offset, platform::Origin::Start); !s.ok()) return s;
  std::size_t got = 0;
  if (Status s = data.Read(record.bytes(), got); !s.ok()) return s;
  if (got < record.size()) {
    return Status::Failed(files.data_path(), "the record at offset " + std::to_string(offset) + " is cut short");
  }
  found = true;
  return Status::Ok();
}

}  // namespace area_files

}  // namespace tamup
