#include "legacy/node.h"

namespace tamup::legacy {

using namespace node_layout;

LegacyNode LegacyNode::Decode(const RecordImage& r) {
  LegacyNode node;
  node.Zone = r.GetSigned16(kZone);
  node.Net = r.GetSigned16(kNet);
  node.Node = r.GetSigned16(kNode);
  node.Point = r.GetSigned16(kPoint);
  node.Text10 = r.GetText(kText10, kText10Room);
  node.Text30 = r.GetText(kText30, kText30Room);
  node.Text70 = r.GetText(kText70, kText70Room);
  node.Phone = r.GetText(kPhone, kPhoneRoom);
  node.PackerIndex = r.GetSigned16(kPackerIndex);
  node.SysopName = r.GetText(kSysopName, kSysopNameRoom);
  node.SystemName = r.GetText(kSystemName, kSystemNameRoom);
  node.Byte185 = r.Get8(kByte185);
  node.Text202 = r.GetText(kText202, kText202Room);
  return node;
}

std::string LegacyNode::AddressText() const {
  return std::to_string(Zone) + ":" + std::to_string(Net) + "/" + std::to_string(Node) + "." + std::to_string(Point);
}

}  // namespace tamup::legacy
