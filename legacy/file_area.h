#pragma once

// sysfile.dat of the old release: one 640-byte record per file area, no
// header, no index, no deleted mark.

#include <array>
#include <cstdint>
#include <string>

#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup::legacy {

struct LegacyFileArea {
  static constexpr const char* kFileName = "sysfile.dat";
  static constexpr std::size_t kSize = 640;

  std::string Name;
  std::int16_t AreaNumber = 0;
  std::string UploadPath;
  std::string DownloadPath;
  std::uint8_t FirstLevel = 0;
  std::uint32_t FirstFlags = 0;
  std::uint8_t SecondLevel = 0;
  std::uint32_t SecondFlags = 0;
  std::string ShortName;
  std::string EchoTag;
  std::array<std::string, 3> LinkText;

  // Reads into this area only what its links need: its number, name, echo
  // tag and link lists; every other field is left as it was. The texts go
  // into the room they have, so that one area read again for every record
  // asks the heap for nothing new.
  void ReadLinked(const RecordImage& record);
};

// Texts start at their offset and may fill their room, NUL included.
inline constexpr auto kFileAreaFields = RecordFields<LegacyFileArea, LegacyFileArea::kSize>(
    MakeField("Name", 0, FieldKind::Text, &LegacyFileArea::Name, 70),
    MakeField("AreaNumber", 70, FieldKind::Signed, &LegacyFileArea::AreaNumber),
    MakeField("UploadPath", 72, FieldKind::Text, &LegacyFileArea::UploadPath, 40),
    MakeField("DownloadPath", 112, FieldKind::Text, &LegacyFileArea::DownloadPath, 93),
    MakeField("FirstLevel", 205, FieldKind::Number, &LegacyFileArea::FirstLevel),
    MakeField("FirstFlags", 206, FieldKind::Flags, &LegacyFileArea::FirstFlags),
    MakeField("SecondLevel", 210, FieldKind::Number, &LegacyFileArea::SecondLevel),
    MakeField("SecondFlags", 211, FieldKind::Flags, &LegacyFileArea::SecondFlags), ReservedField{215, 20},
    MakeField("ShortName", 235, FieldKind::Text, &LegacyFileArea::ShortName, 21),
    MakeField("EchoTag", 256, FieldKind::Text, &LegacyFileArea::EchoTag, 32),
    // Three lists of 80 bytes each.
    MakeField("LinkText", 288, FieldKind::Text, &LegacyFileArea::LinkText, 3 * 80), ReservedField{528, 112});

}  // namespace tamup::legacy
