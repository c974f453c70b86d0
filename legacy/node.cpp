#include "legacy/node.h"

#include "record/field_list.h"

namespace tamup::legacy {

using namespace node_layout;

namespace {

constexpr FieldList kFields(
    MakeAddress("Address", kZone, &LegacyNode::Zone, &LegacyNode::Net, &LegacyNode::Node, &LegacyNode::Point),
    MakeField("Text10", kText10, FieldKind::Text, &LegacyNode::Text10, kText10Room),
    MakeField("Text30", kText30, FieldKind::Text, &LegacyNode::Text30, kText30Room),
    MakeField("Text70", kText70, FieldKind::Text, &LegacyNode::Text70, kText70Room),
    MakeField("Phone", kPhone, FieldKind::Text, &LegacyNode::Phone, kPhoneRoom),
    MakeField("PackerIndex", kPackerIndex, FieldKind::Signed, &LegacyNode::PackerIndex),
    MakeField("SysopName", kSysopName, FieldKind::Text, &LegacyNode::SysopName, kSysopNameRoom),
    MakeField("SystemName", kSystemName, FieldKind::Text, &LegacyNode::SystemName, kSystemNameRoom),
    MakeField("Byte185", kByte185, FieldKind::Number, &LegacyNode::Byte185),
    MakeField("Text202", kText202, FieldKind::Text, &LegacyNode::Text202, kText202Room));

}  // namespace

LegacyNode LegacyNode::Decode(const RecordImage& r) {
  LegacyNode node;
  kFields.Decode(r, node);
  return node;
}

std::vector<FieldInfo> LegacyNode::Fields() { return kFields.Describe(); }

std::string LegacyNode::AddressText() const {
  return std::to_string(Zone) + ":" + std::to_string(Net) + "/" + std::to_string(Node) + "." + std::to_string(Point);
}

}  // namespace tamup::legacy
