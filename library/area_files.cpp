/*
 * Ties a data file of area records to its index through one InStepPair, which gets both paths, the
 * sizes, the place of Offset in an entry and EntryFor. Reading bypasses that pair: it opens both
 * files afresh, walks the index to the wanted entry, and follows that entry's Offset into the data
 * file.
 */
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

// The entry the store would have written for a record found without one.
RecordImage EntryFor(const RecordImage& record, std::uint64_t offset) {
  RecordImage entry = ImageOf<kAreaIndexFields>(DecodeAs<kAreaFields>(record));
  entry.Put32(kEntryOffset, static_cast<std::uint32_t>(offset));
  return entry;
}

}  // namespace

AreaFiles::AreaFiles(platform::Env& env, std::string_view folder, std::string_view data_name,
                     std::string_view index_name, std::size_t record_size)
    : env_(env),
      files_(env, LowerCaseFileName(std::string(folder) + std::string(data_name)),
             LowerCaseFileName(std::string(folder) + std::string(index_name)),
             {record_size, kAreaIndexFields.end(), kEntryOffset}, EntryFor) {}

Status AreaFiles::Read(std::size_t n, RecordImage& record, bool& found) const {
  found = false;
  platform::File index;
  if (Status s = index.Open(env_, index_path(), platform::kReadOnly); !s.ok()) return s;
  RecordImage entry(kAreaIndexFields.end());
  for (;;) {
    std::size_t got = 0;
    if (Status s = index.Read(entry.bytes(), got); !s.ok()) return s;
    // A short read is the end of the index; a partial last entry counts as none.
    if (got < entry.size()) return Status::Ok();
    if (IsDeletedArea(entry)) continue;
    // Deleted entries do not use up `n`: with n = 1 and entries A, deleted, B, A lowers n to 0,
    // the deleted one is passed over and B is taken.
    if (n-- == 0) break;
  }
  platform::File data;
  if (Status s = data.Open(env_, data_path(), platform::kReadOnly); !s.ok()) return s;
  const std::uint32_t offset = entry.Get32(kEntryOffset);
  if (Status s = data.Seek(offset, platform::Origin::Start); !s.ok()) return s;
  std::size_t got = 0;
  if (Status s = data.Read(record.bytes(), got); !s.ok()) return s;
  // Unlike a short index, this is an error, as an entry promised the record.
  if (got < record.size()) {
    return Status::Failed(data_path(), "the record at offset " + std::to_string(offset) + " is cut short");
  }
  found = true;
  return Status::Ok();
}

}  // namespace tamup
