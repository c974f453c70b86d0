#pragma once

// What the message areas (msg.dat, msg.idx) and the file areas (file.dat,
// file.idx) have in common: their records begin with the same fields at the
// same offsets, their indexes hold the same 32-byte entry, and each data
// file is appended to together with its index.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/appending_store.h"
#include "library/held_keys.h"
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
// Offset, not through its place. Offset is filled in by InStepPair::Add;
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

// What the two area stores share beyond their fields: the paths of their
// files, the entry of a record, the key an entry holds and the reading of
// the areas written.
namespace area_files {

// "<folder><name>", the name in lower case: the folder is a plain prefix
// and must end in a separator.
std::string PathOf(std::string_view folder, std::string_view name);
PairLayout Layout(std::size_t record_size);
// The entry the store would have written for a record found without one.
RecordImage EntryFor(const RecordImage& record, std::uint64_t offset);
// The key of an entry not marked deleted.
void HoldKey(HeldKeys& keys, const std::uint8_t* entry);
// Reads the record of the `n`th entry (from 0) of the index of `files` not
// marked deleted; `found` is false when the index has fewer.
platform::Status Read(platform::Env& env, const InStepPair& files, std::size_t n, RecordImage& record, bool& found);

}  // namespace area_files

// A data file of area records and its index, laid out by `kFields` and
// kAreaIndexFields. Both files are opened by the first Add (or
// OpenExisting) and stay open until Close or the end of the store; the
// areas are written in batches, the files put in step before the first
// (in_step.h).
template <typename Record, const auto& kFields>
class AreaStore : public AppendingStore<Record> {
 public:
  // The list of the records the store adds.
  static constexpr const auto& kRecordFields = kFields;

  // Works on "<folder><data_name>" and "<folder><index_name>", the folder
  // as given. No file is touched before the first Add or OpenExisting.
  AreaStore(platform::Env& env, std::string_view folder, std::string_view data_name, std::string_view index_name,
            WarningSink& warnings)
      : AppendingStore<Record>(env, area_files::PathOf(folder, data_name), area_files::PathOf(folder, index_name),
                               area_files::Layout(kFields.end()), area_files::EntryFor, area_files::HoldKey, warnings),
        env_(env) {}

  // Appends the current record and its index entry; the current record
  // stays as it was.
  platform::Status Add() {
    EncodeFields<kFields>(*this, record_);
    EncodeFields<kAreaIndexFields>(*this, entry_);
    return this->Append(record_, entry_);
  }

 protected:
  // The record of the `n`th area not marked deleted (from 0); `found` is
  // false when there are fewer. Only areas already written are seen.
  platform::Status ReadArea(std::size_t n, RecordImage& record, bool& found) const {
    return area_files::Read(env_, this->files(), n, record, found);
  }

 private:
  platform::Env& env_;
  // The images of the area being added, made once.
  RecordImage record_{kFields.end()};
  RecordImage entry_{kAreaIndexFields.end()};
};

}  // namespace tamup
