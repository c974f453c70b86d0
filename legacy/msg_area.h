#pragma once

// sysmsg.dat of the old release: one 512-byte record per message area, no
// header, no index, no deleted mark.

#include <array>
#include <cstdint>
#include <string>

#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup::legacy {

struct LegacyMsgArea {
  static constexpr const char* kFileName = "sysmsg.dat";
  static constexpr std::size_t kSize = 512;

  // Bits of AreaFlags.
  static constexpr std::uint8_t kEchoMailFlag = 0x01;
  static constexpr std::uint8_t kSquishFlag = 0x40;

  std::string Name;
  std::int16_t AreaNumber = 0;
  std::string Path;
  std::uint8_t AreaFlags = 0;
  std::string EchoTag;
  std::uint16_t OtherBaseA = 0;
  std::uint8_t SharedBoard = 0;
  std::uint8_t FirstLevel = 0;
  std::uint32_t FirstFlags = 0;
  std::uint8_t SecondLevel = 0;
  std::uint32_t SecondFlags = 0;
  std::uint8_t AddressIndex = 0;
  std::uint16_t ExtraWord1 = 0;
  std::uint16_t ExtraWord2 = 0;
  std::array<std::string, 3> LinkText;
  std::string ShortName;
  std::uint16_t OtherBaseB = 0;

  // Reads into this area only what its links need: its number, name,
  // flags, echo tag and link lists; every other field is left as it was.
  // The texts go into the room they have, so that one area read again for
  // every record asks the heap for nothing new.
  void ReadLinked(const RecordImage& record);

  bool IsEchoMail() const { return AreaFlags & kEchoMailFlag; }
  bool IsSquish() const { return AreaFlags & kSquishFlag; }
  // Kept in a squish or fido base of its own (not in some other base).
  bool InSquishOrFidoBase() const { return OtherBaseA == 0 && SharedBoard == 0 && OtherBaseB == 0; }
};

// Texts start at their offset and may fill their room, NUL included.
inline constexpr auto kMsgAreaFields = RecordFields<LegacyMsgArea, LegacyMsgArea::kSize>(
    MakeField("Name", 0, FieldKind::Text, &LegacyMsgArea::Name, 70),
    MakeField("AreaNumber", 70, FieldKind::Signed, &LegacyMsgArea::AreaNumber),
    MakeField("Path", 72, FieldKind::Text, &LegacyMsgArea::Path, 96),
    MakeField("AreaFlags", 168, FieldKind::Flags, &LegacyMsgArea::AreaFlags), ReservedField{169, 2},
    MakeField("EchoTag", 171, FieldKind::Text, &LegacyMsgArea::EchoTag, 32),
    MakeField("OtherBaseA", 203, FieldKind::Number, &LegacyMsgArea::OtherBaseA),
    MakeField("SharedBoard", 205, FieldKind::Number, &LegacyMsgArea::SharedBoard),
    MakeField("FirstLevel", 206, FieldKind::Number, &LegacyMsgArea::FirstLevel),
    MakeField("FirstFlags", 207, FieldKind::Flags, &LegacyMsgArea::FirstFlags),
    MakeField("SecondLevel", 211, FieldKind::Number, &LegacyMsgArea::SecondLevel),
    MakeField("SecondFlags", 212, FieldKind::Flags, &LegacyMsgArea::SecondFlags),
    MakeField("AddressIndex", 216, FieldKind::Number, &LegacyMsgArea::AddressIndex),
    MakeField("ExtraWord1", 217, FieldKind::Number, &LegacyMsgArea::ExtraWord1),
    MakeField("ExtraWord2", 219, FieldKind::Number, &LegacyMsgArea::ExtraWord2), ReservedField{221, 2},
    // Three lists of 80 bytes each.
    MakeField("LinkText", 223, FieldKind::Text, &LegacyMsgArea::LinkText, 3 * 80), ReservedField{463, 2},
    MakeField("ShortName", 465, FieldKind::Text, &LegacyMsgArea::ShortName, 18),
    MakeField("OtherBaseB", 483, FieldKind::Number, &LegacyMsgArea::OtherBaseB), ReservedField{485, 27});

}  // namespace tamup::legacy
