#pragma once

// users.bbs of the old release: one 1024-byte record per user, no header.
// Only the fields below are read; the rest of each record is not.

#include <cstdint>
#include <string>
#include <vector>

#include "record/codec.h"
#include "record/field_list.h"

namespace tamup::legacy {

namespace user_layout {
constexpr const char* kFileName = "users.bbs";
constexpr std::size_t kSize = 1024;
constexpr std::size_t kName = 0, kNameRoom = 36;
constexpr std::size_t kAlias = 36, kAliasRoom = 36;
// The two texts below have no width of their own; each may run on to the
// next field that is read.
constexpr std::size_t kLocation = 72, kLocationRoom = 378 - 72;
constexpr std::size_t kPassword = 378, kPasswordRoom = 16;
constexpr std::size_t kCalls = 394;
constexpr std::size_t kOptions = 402;
constexpr std::size_t kMoreOptions = 403;
constexpr std::size_t kLevel = 405;
constexpr std::size_t kAccessFlags = 406;
constexpr std::size_t kUploadKb = 432;
constexpr std::size_t kDownloadKb = 436;
constexpr std::size_t kUploads = 442;
constexpr std::size_t kDownloads = 444;
constexpr std::size_t kPhone = 510, kPhoneRoom = 604 - 510;
constexpr std::size_t kScreenWidth = 604;
constexpr std::size_t kScreenLength = 605;

// Bits of kOptions and kMoreOptions.
constexpr std::uint8_t kClearScreenBit = 0x01;
constexpr std::uint8_t kPausePromptBit = 0x02;
constexpr std::uint8_t kHotKeysBit = 0x20;
constexpr std::uint8_t kFullScreenEditorBit = 0x01;  // of kMoreOptions
}  // namespace user_layout

struct LegacyUser {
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

  static LegacyUser Decode(const RecordImage& record);
  static std::vector<FieldInfo> Fields();
};

}  // namespace tamup::legacy
