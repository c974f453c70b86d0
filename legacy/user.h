#pragma once

// users.bbs of the old release: one 1024-byte record per user, no header.
// Only the fields below are read; the rest of each record is not.

#include <cstdint>
#include <string>

#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup::legacy {

struct LegacyUser {
  static constexpr const char* kFileName = "users.bbs";
  static constexpr std::size_t kSize = 1024;

  // Bits of Options and of MoreOptions.
  static constexpr std::uint8_t kClearScreenBit = 0x01;
  static constexpr std::uint8_t kPausePromptBit = 0x02;
  static constexpr std::uint8_t kHotKeysBit = 0x20;
  static constexpr std::uint8_t kFullScreenEditorBit = 0x01;  // of MoreOptions

  std::string Name;  // also the key of the password's scramble
  std::string Alias;
  std::string Location;
  std::string ScrambledPassword;
  std::uint32_t Calls = 0;
  std::uint8_t Options = 0;
  std::uint8_t MoreOptions = 0;
  std::uint8_t Level = 0;
  std::uint32_t AccessFlags = 0;
  std::uint32_t UploadKb = 0;
  std::uint32_t DownloadKb = 0;
  std::uint16_t Uploads = 0;
  std::uint16_t Downloads = 0;
  std::string Phone;
  std::uint8_t ScreenWidth = 0;
  std::uint8_t ScreenLength = 0;
};

// Location and the password have no width of their own; each may run on to
// the next field that is read.
inline constexpr auto kUserFields = RecordFields<LegacyUser, LegacyUser::kSize>(
    MakeField("Name", 0, FieldKind::Text, &LegacyUser::Name, 36),
    MakeField("Alias", 36, FieldKind::Text, &LegacyUser::Alias, 36),
    MakeField("Location", 72, FieldKind::Text, &LegacyUser::Location, 378 - 72),
    MakeField("ScrambledPassword", 378, FieldKind::Secret, &LegacyUser::ScrambledPassword, 16),
    MakeField("Calls", 394, FieldKind::Number, &LegacyUser::Calls), ReservedField{398, 4},
    MakeField("Options", 402, FieldKind::Flags, &LegacyUser::Options),
    MakeField("MoreOptions", 403, FieldKind::Flags, &LegacyUser::MoreOptions), ReservedField{404, 1},
    MakeField("Level", 405, FieldKind::Number, &LegacyUser::Level),
    MakeField("AccessFlags", 406, FieldKind::Flags, &LegacyUser::AccessFlags), ReservedField{410, 22},
    MakeField("UploadKb", 432, FieldKind::Number, &LegacyUser::UploadKb),
    MakeField("DownloadKb", 436, FieldKind::Number, &LegacyUser::DownloadKb), ReservedField{440, 2},
    MakeField("Uploads", 442, FieldKind::Number, &LegacyUser::Uploads),
    MakeField("Downloads", 444, FieldKind::Number, &LegacyUser::Downloads), ReservedField{446, 64},
    MakeField("Phone", 510, FieldKind::Text, &LegacyUser::Phone, 604 - 510),
    MakeField("ScreenWidth", 604, FieldKind::Number, &LegacyUser::ScreenWidth),
    MakeField("ScreenLength", 605, FieldKind::Number, &LegacyUser::ScreenLength), ReservedField{606, 418});

}  // namespace tamup::legacy
