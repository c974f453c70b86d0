#pragma once

// What the message areas (msg.dat, msg.idx) and the file areas (file.dat,
// file.idx) have in common: their records begin with the same fields at the
// same offsets, their indexes hold the same 32-byte entry, and each data
// file is appended to together with its index.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/in_step.h"
#include "platform/status.h"
#include "record/codec.h"
#include "record/field_list.h"

namespace tamup {

// The fields at the start of every msg.dat and file.dat record.
namespace area_dat_layout {
constexpr std::size_t kSize = 0;  // the record's own length
constexpr std::size_t kName = 2;
constexpr std::size_t kKey = 130;
constexpr std::size_t kFirstLevel = 146;
constexpr std::size_t kFirstFlags = 148;
constexpr std::size_t kFirstExtraFlags = 152;
constexpr std::size_t kSecondLevel = 156;
constexpr std::size_t kSecondFlags = 158;
constexpr std::size_t kSecondExtraFlags = 162;
}  // namespace area_dat_layout

// One entry of msg.idx or file.idx. The index is in the order areas were
// added; an entry finds its record through Offset, not through its place.
namespace area_idx_layout {
constexpr std::size_t kSize = 32;
constexpr std::size_t kKey = 0;
constexpr std::size_t kFirstLevel = 16;
constexpr std::size_t kFirstFlags = 18;
constexpr std::size_t kFirstExtraFlags = 22;
constexpr std::size_t kOffset = 26;
constexpr std::size_t kEntryFlags = 30;
constexpr std::uint16_t kDeleted = 0x0001;
}  // namespace area_idx_layout

// The fields every message and file area has: its name, its key (a short
// name or the old area number) and two security groups.
struct AreaFields {
  FixedText<128> Name;
  FixedText<16> Key;
  std::uint16_t FirstLevel = 0;
  std::uint32_t FirstFlags = 0;
  std::uint32_t FirstExtraFlags = 0;
  std::uint16_t SecondLevel = 0;
  std::uint32_t SecondFlags = 0;
  std::uint32_t SecondExtraFlags = 0;

  // Writes the size word (the record's own length) and these fields.
  void StoreShared(RecordImage& record) const;
  void LoadShared(const RecordImage& record);
  // The index entry of the area; AreaFiles fills in its Offset.
  RecordImage IndexEntry() const;

  // Appends the fields StoreShared writes, the size word first.
  static void DescribeShared(std::vector<FieldInfo>& fields);
  static std::vector<FieldInfo> IndexFields();
};

// A data file of area records and its index. Both files are opened by the
// first Append and stay open until Close or the end of the object; before
// the first append they are put in step where a run stopped part way left
// them out of step, and areas are written in batches (in_step.h).
class AreaFiles {
 public:
  // The paths are `folder` followed directly by each name, the name in
  // lower case: the folder is a plain prefix and must end in a separator.
  AreaFiles(std::string_view folder, std::string_view data_name, std::string_view index_name,
            std::size_t record_size);

  const std::string& data_path() const { return files_.data_path(); }
  const std::string& index_path() const { return files_.index_path(); }

  // Appends `record` to the data file and `entry`, with its Offset set to
  // where the record goes, to the index, at the latest when Close is called.
  // When either write fails, both files are cut back to the areas they held
  // before, and the areas of that batch are dropped.
  platform::Status Append(const RecordImage& record, const RecordImage& entry) { return files_.Add(record, entry); }
  // Writes the areas still pending and closes both files. An object
  // destroyed without Close drops its pending areas; both files stay whole.
  platform::Status Close() { return files_.Close(); }
  bool is_open() const { return files_.is_open(); }
  // What opening did to bring the files into step, each handed over once.
  std::vector<FileWarning> TakeWarnings() { return files_.TakeWarnings(); }

  // Reads the record of the `n`th entry (from 0) not marked deleted;
  // `found` is false when the index has fewer. Only areas already written
  // are seen.
  platform::Status Read(std::size_t n, RecordImage& record, bool& found) const;

 private:
  InStepPair files_;
};

}  // namespace tamup
