#include "legacy/node.h"

namespace tamup::legacy {

// The point is written even when zero, as in 2:331/0.0.
std::string LegacyNode::AddressText() const {
  return std::to_string(Zone) + ":" + std::to_string(Net) + "/" + std::to_string(Node) + "." + std::to_string(Point);
}

}  // namespace tamup::legacy
