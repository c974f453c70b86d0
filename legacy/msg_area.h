#pragma once

// sysmsg.dat of the old release: one 512-byte record per message area, no
// header, no index, no deleted mark.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "record/codec.h"
#include "record/field_list.h"

namespace tamup::legacy {

namespace msg_area_layout {
constexpr const char* kFileName = "sysmsg.dat";
constexpr std::size_t kSize = 512;
// Texts start at their offset and may fill their room, NUL included.
constexpr std::size_t kName = 0, kNameRoom = 70;
constexpr std::size_t kAreaNumber = 70;
constexpr std::size_t kPath = 72, kPathRoom = 96;
constexpr std::size_t kAreaFlags = 168;
constexpr std::size_t kEchoTag = 171, kEchoTagRoom = 32;
constexpr std::size_t kOtherBaseA = 203;
constexpr std::size_t kSharedBoard = 205;
constexpr std::size_t kFirstLevel = 206;
constexpr std::size_t kFirstFlags = 207;
constexpr std::size_t kSecondLevel = 211;
constexpr std::size_t kSecondFlags = 212;
constexpr std::size_t kAddressIndex = 216;
constexpr std::size_t kExtraWord1 = 217;
constexpr std::size_t kExtraWord2 = 219;
constexpr std::size_t kLinkText[3] = {223, 303, 383};
constexpr std::size_t kLinkTextRoom = 80;
constexpr std::size_t kShortName = 465, kShortNameRoom = 18;
constexpr std::size_t kOtherBaseB = 483;

constexpr std::uint8_t kEchoMailFlag = 0x01;
constexpr std::uint8_t kSquishFlag = 0x40;
}  // namespace msg_area_layout

struct LegacyMsgArea {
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

  static LegacyMsgArea Decode(const RecordImage& record);
  // Reads into this area only what its links need: its number, name,
  // flags, echo tag and link lists; every other field is left as it was.
  // The texts go into the room they have, so that one area read again for
  // every record asks the heap for nothing new.
  void ReadLinked(const RecordImage& record);
  static std::vector<FieldInfo> Fields();

  bool IsEchoMail() const { return AreaFlags & msg_area_layout::kEchoMailFlag; }
  bool IsSquish() const { return AreaFlags & msg_area_layout::kSquishFlag; }
  // Kept in a squish or fido base of its own (not in some other base).
  bool InSquishOrFidoBase() const { return OtherBaseA == 0 && SharedBoard == 0 && OtherBaseB == 0; }
};

}  // namespace tamup::legacy
