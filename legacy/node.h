#pragma once

// nodes.dat of the old release: one 256-byte record per node, no header. The
// new release's node file has the same name; only the fields below carry
// over, the other bytes are not read.

#include <cstdint>
#include <string>

#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup::legacy {

// The texts and the byte whose use the old release never made known are
// named by their offset, as the new record's are.
struct LegacyNode {
  static constexpr const char* kFileName = "nodes.dat";
  static constexpr std::size_t kSize = 256;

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
  // Flags of the node; only the lowest bit has a place in the new record.
  std::uint8_t Byte185 = 0;
  std::string Text202;

  // The address as the old release's numbers read: "%d:%d/%d.%d".
  std::string AddressText() const;
};

// Texts start at their offset and may fill their room, NUL included.
inline constexpr auto kNodeFields = RecordFields<LegacyNode, LegacyNode::kSize>(
    MakeAddress("Address", 0, &LegacyNode::Zone, &LegacyNode::Net, &LegacyNode::Node, &LegacyNode::Point),
    ReservedField{8, 2}, MakeField("Text10", 10, FieldKind::Text, &LegacyNode::Text10, 20),
    MakeField("Text30", 30, FieldKind::Text, &LegacyNode::Text30, 40),
    MakeField("Text70", 70, FieldKind::Text, &LegacyNode::Text70, 11),
    MakeField("Phone", 81, FieldKind::Text, &LegacyNode::Phone, 30),
    MakeField("PackerIndex", 111, FieldKind::Signed, &LegacyNode::PackerIndex),
    MakeField("SysopName", 113, FieldKind::Text, &LegacyNode::SysopName, 36),
    MakeField("SystemName", 149, FieldKind::Text, &LegacyNode::SystemName, 36),
    MakeField("Byte185", 185, FieldKind::Number, &LegacyNode::Byte185), ReservedField{186, 16},
    MakeField("Text202", 202, FieldKind::Text, &LegacyNode::Text202, 54));

}  // namespace tamup::legacy
