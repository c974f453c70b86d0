#pragma once

// sysfile.dat of the old release: one 640-byte record per file area, no
// header, no index, no deleted mark.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "record/codec.h"
#include "record/field_list.h"

namespace tamup::legacy {

namespace file_area_layout {
constexpr const char* kFileName = "sysfile.dat";
constexpr std::size_t kSize = 640;
// Texts start at their offset and may fill their room, NUL included.
constexpr std::size_t kName = 0, kNameRoom = 70;
constexpr std::size_t kAreaNumber = 70;
constexpr std::size_t kUploadPath = 72, kUploadPathRoom = 40;
constexpr std::size_t kDownloadPath = 112, kDownloadPathRoom = 93;
constexpr std::size_t kFirstLevel = 205;
constexpr std::size_t kFirstFlags = 206;
constexpr std::size_t kSecondLevel = 210;
constexpr std::size_t kSecondFlags = 211;
constexpr std::size_t kShortName = 235, kShortNameRoom = 21;
constexpr std::size_t kEchoTag = 256, kEchoTagRoom = 32;
constexpr std::size_t kLinkText[3] = {288, 368, 448};
constexpr std::size_t kLinkTextRoom = 80;
}  // namespace file_area_layout

struct LegacyFileArea {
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

  static LegacyFileArea Decode(const RecordImage& record);
  // Reads into this area only what its links need: its number, name, echo
  // tag and link lists; every other field is left as it was. The texts go
  // into the room they have, so that one area read again for every record
  // asks the heap for nothing new.
  void ReadLinked(const RecordImage& record);
  static std::vector<FieldInfo> Fields();
};

}  // namespace tamup::legacy
