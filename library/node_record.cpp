#include "library/node_record.h"

#include <algorithm>

#include "library/checksum.h"

namespace tamup {
namespace {

constexpr std::size_t kAddress = OffsetOf(kNodeFields, &NodeRecord::Address);
constexpr std::size_t kAddressRoom = decltype(NodeRecord::Address)::kWidth;

}  // namespace

NodeAddress StoredAddress(std::span<const std::uint8_t> stored) {
  const auto room = stored.subspan(kAddress, kAddressRoom);
  NodeAddress address;
  address.Parse(std::string_view(reinterpret_cast<const char*>(room.data()),
                                 static_cast<std::size_t>(std::find(room.begin(), room.end(), 0) - room.begin())));
  return address;
}

// The numbers decide, each unsigned, in the order zone, net, node, point;
// the domain, letter case aside, decides only between equal numbers.
NodeOrder OrderOf(const NodeAddress& a) {
  return {std::tuple(a.Zone, a.Net, a.Node, a.Point), UpperCase(a.Domain.str())};
}

bool NodeSortsBefore(const NodeAddress& a, const NodeAddress& b) { return OrderOf(a) < OrderOf(b); }

}  // namespace tamup
