#pragma once

// The record of nodes.dat and the order the file keeps, apart from its
// store, so that the parts of the store (its batch, its journal), the file
// kinds and the check of a folder can know them without knowing the store.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "library/node_address.h"
#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup {

// One record of nodes.dat. Fields the new release gives no name are named by
// their offset.
struct NodeRecord {
  FixedText<64> Address;  // the text form of NodeAddress; the sort key
  FixedText<64> SystemName;
  FixedText<48> SysopName;
  FixedText<48> Location;
  std::uint32_t Speed = 0;
  std::uint32_t Number228 = 0;
  FixedText<48> Phone;
  FixedText<48> NodelistFlags;
  FixedText<32> Text328;
  FixedText<32> Text360;
  FixedText<32> Text392;
  FixedText<9> Text424;
  FixedText<9> Text433;
  FixedText<32> Text442;
  std::uint8_t Byte474 = 0;  // yes (1) or no (0)
  std::uint8_t Byte475 = 0;
  std::uint8_t Byte476 = 0;
  FixedText<128> Text477;
  FixedText<16> PackerKey;  // the Key of the node's packer in packer.dat
  std::uint8_t Byte621 = 0;
  std::uint8_t Byte622 = 0;
  FixedText<64> Text623;
  FixedText<32> Text687;
};

inline constexpr auto kNodeFields =
    RecordFields<NodeRecord, 719>(MakeField("Address", 0, FieldKind::Text, &NodeRecord::Address),
                                  MakeField("SystemName", 64, FieldKind::Text, &NodeRecord::SystemName),
                                  MakeField("SysopName", 128, FieldKind::Text, &NodeRecord::SysopName),
                                  MakeField("Location", 176, FieldKind::Text, &NodeRecord::Location),
                                  MakeField("Speed", 224, FieldKind::Number, &NodeRecord::Speed),
                                  MakeField("Number228", 228, FieldKind::Number, &NodeRecord::Number228),
                                  MakeField("Phone", 232, FieldKind::Text, &NodeRecord::Phone),
                                  MakeField("NodelistFlags", 280, FieldKind::Text, &NodeRecord::NodelistFlags),
                                  MakeField("Text328", 328, FieldKind::Text, &NodeRecord::Text328),
                                  MakeField("Text360", 360, FieldKind::Text, &NodeRecord::Text360),
                                  MakeField("Text392", 392, FieldKind::Text, &NodeRecord::Text392),
                                  MakeField("Text424", 424, FieldKind::Text, &NodeRecord::Text424),
                                  MakeField("Text433", 433, FieldKind::Text, &NodeRecord::Text433),
                                  MakeField("Text442", 442, FieldKind::Text, &NodeRecord::Text442),
                                  MakeField("Byte474", 474, FieldKind::Number, &NodeRecord::Byte474),
                                  MakeField("Byte475", 475, FieldKind::Number, &NodeRecord::Byte475),
                                  MakeField("Byte476", 476, FieldKind::Number, &NodeRecord::Byte476),
                                  MakeField("Text477", 477, FieldKind::Text, &NodeRecord::Text477),
                                  MakeField("PackerKey", 605, FieldKind::Text, &NodeRecord::PackerKey),
                                  MakeField("Byte621", 621, FieldKind::Number, &NodeRecord::Byte621),
                                  MakeField("Byte622", 622, FieldKind::Number, &NodeRecord::Byte622),
                                  MakeField("Text623", 623, FieldKind::Text, &NodeRecord::Text623),
                                  MakeField("Text687", 687, FieldKind::Text, &NodeRecord::Text687));

// The order of nodes.dat: true when a node of address `a` stands before one
// of address `b`.
bool NodeSortsBefore(const NodeAddress& a, const NodeAddress& b);

// A node's place in that order: zone, net, node and point, each unsigned,
// then the domain in upper case.
using NodeOrder = std::pair<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t>, std::string>;
NodeOrder OrderOf(const NodeAddress& address);

// The address in the Address field of a stored record.
NodeAddress StoredAddress(std::span<const std::uint8_t> stored);
// The place of a stored record, as OrderOf(StoredAddress(stored)) but
// without making the address's texts, and in `domain` (within `stored`)
// the domain its address has as StoredAddress keeps it: records of one
// place differ in their canonical text only by the letter case of that.
NodeOrder StoredOrder(std::span<const std::uint8_t> stored, std::string_view& domain);

}  // namespace tamup
