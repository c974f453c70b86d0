#pragma once

// msg.dat and msg.idx: one 755-byte record and one 32-byte index entry per
// message area, in the order the areas were added.

#include <cstdint>
#include <string_view>

#include "library/area_files.h"
#include "library/file_names.h"
#include "library/file_warning.h"
#include "platform/status.h"
#include "record/codec.h"

namespace tamup {

// How Path is to be taken, by StorageType.
constexpr std::uint16_t kSquishStorage = 1;       // Path names the base file
constexpr std::uint16_t kFidoStorage = 3;         // Path names a folder of messages
constexpr std::uint16_t kSharedBoardStorage = 5;  // Path names the shared base's folder

// The current record: every field of a msg.dat record but its size word.
struct MsgAreaRecord : AreaFields {
  std::uint16_t StorageType = 0;
  FixedText<128> Path;
  std::uint8_t EchoMail = 0;
  std::uint16_t ExtraWord2 = 0;
  std::uint16_t ExtraWord1 = 0;
  FixedText<64> EchoTag;
  FixedText<48> Address;
};

// Every field of a msg.dat record, the size word first. Two option bytes
// that no member names hold 1 in every record written, as the new release
// sets them by default.
inline constexpr auto kMsgAreaFields = RecordFields<MsgAreaRecord, 755, AreaFields>(
    kAreaFields, ReservedField{166, 1}, MakeField("StorageType", 167, FieldKind::Number, &MsgAreaRecord::StorageType),
    MakeField("Path", 169, FieldKind::Text, &MsgAreaRecord::Path), ReservedField{297, 6},
    MakeField("EchoMail", 303, FieldKind::Number, &MsgAreaRecord::EchoMail),
    ConstantField{"Option304", 304, 1, FieldKind::Number, 1}, ReservedField{305, 1},
    ConstantField{"Option306", 306, 1, FieldKind::Number, 1}, ReservedField{307, 100},
    MakeField("ExtraWord2", 407, FieldKind::Number, &MsgAreaRecord::ExtraWord2), ReservedField{409, 2},
    MakeField("ExtraWord1", 411, FieldKind::Number, &MsgAreaRecord::ExtraWord1), ReservedField{413, 136},
    MakeField("EchoTag", 549, FieldKind::Text, &MsgAreaRecord::EchoTag), ReservedField{613, 86},
    MakeField("Address", 699, FieldKind::Text, &MsgAreaRecord::Address), ReservedField{747, 8});

class MsgAreaStore : public AreaStore<MsgAreaRecord, kMsgAreaFields> {
 public:
  // Works on "<folder>msg.dat" and "<folder>msg.idx", the folder as given.
  // No file is touched before the first Add or OpenExisting.
  MsgAreaStore(platform::Env& env, std::string_view folder, WarningSink& warnings)
      : AreaStore(env, folder, new_file::kMsgDat, new_file::kMsgIdx, warnings) {}

  // Makes the `n`th area not marked deleted (from 0) the current record and
  // notes its key in LastKey; `found` is false when there are fewer. Path
  // comes back as readers take it: a folder ends in a backslash, a base
  // file does not, and slashes are backslashes.
  platform::Status Read(std::size_t n, bool& found);

  FixedText<16> LastKey;  // the key of the area last read
};

}  // namespace tamup
