#include "library/node_record.h"

#include <algorithm>

#include "library/checksum.h"

namespace tamup {
namespace {

constexpr std::size_t kAddress = OffsetOf(kNodeFields, &NodeRecord::Address);
constexpr std::size_t kAddressRoom = decltype(NodeRecord::Address)::kWidth;

std::string_view AddressIn(std::span<const std::uint8_t> stored) {
  const auto room = stored.subspan(kAddress, kAddressRoom);
  return {reinterpret_cast<const char*>(room.data()),
          static_cast<std::size_t>(std::find(room.begin(), room.end(), 0) - room.begin())};
}

}  // namespace

NodeAddress StoredAddress(std::span<const std::uint8_t> stored) {
  NodeAddress address;
  address.Parse(AddressIn(stored));
  return address;
}

// NodeAddress keeps a domain as its Domain field holds it: cut to the
// field's room.
NodeOrder StoredOrder(std::span<const std::uint8_t> stored, std::string_view& domain) {
  constexpr std::size_t kDomainRoom = decltype(NodeAddress::Domain)::kWidth - 1;
  const AddressParts parts = ReadAddress(AddressIn(stored));
  domain = parts.Domain.substr(0, std::min(parts.Domain.size(), kDomainRoom));
  return {std::tuple(parts.Zone, parts.Net, parts.Node, parts.Point), UpperCase(domain)};
}

// The numbers decide, each unsigned, in the order zone, net, node, point;
// the domain, letter case aside, decides only between equal numbers.
NodeOrder OrderOf(const NodeAddress& a) {
  return {std::tuple(a.Zone, a.Net, a.Node, a.Point), UpperCase(a.Domain.str())};
}

bool NodeSortsBefore(const NodeAddress& a, const NodeAddress& b) { return OrderOf(a) < OrderOf(b); }

}  // namespace tamup
