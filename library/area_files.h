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
#include "platform/env.h"
#include "platform/status.h"
#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup {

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
};

// The first 166 bytes of every msg.dat and file.dat record: the size word
// (the record's own length) and the fields above.
inline constexpr auto kAreaFields =
    RecordFields<AreaFields, 166>(SizeWordField{"Size", 0}, MakeField("Name", 2, FieldKind::Text, &AreaFields::Name),
                                  MakeField("Key", 130, FieldKind::Text, &AreaFields::Key),
                                  MakeField("FirstLevel", 146, FieldKind::Number, &AreaFields::FirstLevel),
                                  MakeField("FirstFlags", 148, FieldKind::Flags, &AreaFields::FirstFlags),
                                  MakeField("FirstExtraFlags", 152, FieldKind::Flags, &AreaFields::FirstExtraFlags),
                                  MakeField("SecondLevel", 156, FieldKind::Number, &AreaFields::SecondLevel),
                                  MakeField("SecondFlags", 158, FieldKind::Flags, &AreaFields::SecondFlags),
                                  MakeField("SecondExtraFlags", 162, FieldKind::Flags, &AreaFields::SecondExtraFlags));

// One entry of msg.idx or file.idx, made from the area's fields. The index
// is in the order areas were added; an entry finds its record through
// Offset, not through its place. Offset is filled in by AreaFiles::Append;
// EntryFlags is 0 for every area this program adds.
inline constexpr auto kAreaIndexFields = EntryFields<AreaFields, 32>(
    MakeField("Key", 0, FieldKind::Text, &AreaFields::Key),
    MakeField("FirstLevel", 16, FieldKind::Number, &AreaFields::FirstLevel),
    MakeField("FirstFlags", 18, FieldKind::Flags, &AreaFields::FirstFlags),
    MakeField("FirstExtraFlags", 22, FieldKind::Flags, &AreaFields::FirstExtraFlags),
    ConstantField{"Offset", 26, 4, FieldKind::Number}, ConstantField{"EntryFlags", 30, 2, FieldKind::Flags});

// The bit of EntryFlags that marks an area deleted; readers skip its entry.
constexpr std::uint16_t kDeletedArea = 0x0001;
inline bool IsDeletedArea(const RecordImage& entry) {
  return (entry.Get16(OffsetOf(kAreaIndexFields, "EntryFlags")) & kDeletedArea) != 0;
}

// A data file of area records and its index. Both files are opened by the
// first Append and stay open until Close or the end of the object; before
// the first append they are put in step where a run stopped part way left
// them out of step, and areas are written in batches (in_step.h).
class AreaFiles {
 public:
  // The paths are `folder` followed directly by each name, the name in
  // lower case: the folder is a plain prefix and must end in a separator.
  AreaFiles(platform::Env& env, std::string_view folder, std::string_view data_name, std::string_view index_name,
            std::size_t record_size);

  const std::string& data_path() const { return files_.data_path(); }
  const std::string& index_path() const { return files_.index_path(); }

  // Appends `record` to the data file and `entry`, with its Offset set to
  // where the record goes, to the index, at the latest when Close is called.
  // When either write fails, both files are cut back to the areas they held
  // before, and the areas of that group of batches are dropped.
  platform::Status Append(const RecordImage& record, const RecordImage& entry) { return files_.Add(record, entry); }
  // Writes the areas still pending and closes both files. An object
  // destroyed without Close drops its pending areas; both files stay whole.
  platform::Status Close() { return files_.Close(); }
  // Opens both files and brings them into step when either is there (see
  // InStepPair::OpenExisting).
  platform::Status OpenExisting() { return files_.OpenExisting(); }
  bool is_open() const { return files_.is_open(); }
  // What opening did to bring the files into step, each handed over once.
  std::vector<FileWarning> TakeWarnings() { return files_.TakeWarnings(); }

  // Reads the record of the `n`th entry (from 0) not marked deleted;
  // `found` is false when the index has fewer. Only areas already written
  // are seen.
  platform::Status Read(std::size_t n, RecordImage& record, bool& found) const;

 private:
  platform::Env& env_;
  InStepPair files_;
};

}  // namespace tamup
