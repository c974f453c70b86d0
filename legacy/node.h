#pragma once

// nodes.dat of the old release: one 256-byte record per node, no header. The
// new release's node file has the same name; only the fields below carry
// over, the other bytes are not read.

#include <cstdint>
#include <string>
#include <vector>

#include "record/codec.h"
#include "record/field_list.h"

namespace tamup::legacy {

namespace node_layout {
constexpr const char* kFileName = "nodes.dat";
constexpr std::size_t kSize = 256;
constexpr std::size_t kZone = 0;
constexpr std::size_t kNet = 2;
constexpr std::size_t kNode = 4;
constexpr std::size_t kPoint = 6;
// Texts start at their offset and may fill their room, NUL included.
constexpr std::size_t kText10 = 10, kText10Room = 20;
constexpr std::size_t kText30 = 30, kText30Room = 40;
constexpr std::size_t kText70 = 70, kText70Room = 11;
constexpr std::size_t kPhone = 81, kPhoneRoom = 30;
constexpr std::size_t kPackerIndex = 111;
constexpr std::size_t kSysopName = 113, kSysopNameRoom = 36;
constexpr std::size_t kSystemName = 149, kSystemNameRoom = 36;
constexpr std::size_t kByte185 = 185;
constexpr std::size_t kText202 = 202, kText202Room = 54;
}  // namespace node_layout

struct LegacyNode {
  std::int16_t Zone = 0;
  std::int16_t Net = 0;
  std::int16_t Node = 0;
  std::int16_t Point = 0;
  std::string Text10;
  std::string Text30;
  std::string Text70;
  std::string Phone;
  std::int16_t PackerIndex = 0;  // into the PackerTable of config.dat
  std::string SysopName;
  std::string SystemName;
  std::uint8_t Byte185 = 0;
  std::string Text202;

  static LegacyNode Decode(const RecordImage& record);
  static std::vector<FieldInfo> Fields();

  // The address as the old release's numbers read: "%d:%d/%d.%d".
  std::string AddressText() const;
};

}  // namespace tamup::legacy
