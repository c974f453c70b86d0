#pragma once

// The link text: how a link list of an old area reads as tokens, where the
// address in a token starts, and the one number by which links are put in
// address order and looked up.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "library/echo_link_image.h"
#include "library/node_address.h"
#include "record/codec.h"

namespace tamup::link_text {

constexpr std::size_t kZone = OffsetOf(kEchoLinkFields, &EchoLink::Zone);
constexpr std::size_t kNet = OffsetOf(kEchoLinkFields, &EchoLink::Net);
constexpr std::size_t kNode = OffsetOf(kEchoLinkFields, &EchoLink::Node);
constexpr std::size_t kPoint = OffsetOf(kEchoLinkFields, &EchoLink::Point);

// Blanks separate the tokens of a link list; a run of blanks is one
// separator, and nothing else separates. Hands `each` every token in turn,
// as a view into `text`, up to the text's NUL.
template <typename Each>
void ForEachToken(std::string_view text, Each each) {
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && text[at] == ' ') ++at;
    if (at == text.size() || text[at] == '\0') return;
    const std::size_t start = at;
    while (at < text.size() && text[at] != ' ' && text[at] != '\0') ++at;
    each(text.substr(start, at - start));
  }
}

// An address starts at its first digit or full stop; what stands before it
// are marks.
inline std::size_t AddressStart(std::string_view token) {
  const auto start =
      std::find_if(token.begin(), token.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  return start == token.end() ? std::string_view::npos : static_cast<std::size_t>(start - token.begin());
}

// What address order and the look-up of a link look at: zone, then net, node and point;
// domain and marks play no part. Read straight from the records of Links,
// which are walked for every link added, as one number whose order is that
// of the four parts in turn.
using LinkAddress = std::uint64_t;

inline LinkAddress AddressOf(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point) {
  return static_cast<LinkAddress>(zone) << 48 | static_cast<LinkAddress>(net) << 32 |
         static_cast<LinkAddress>(node) << 16 | point;
}

inline LinkAddress AddressOf(const AddressParts& address) {
  return AddressOf(address.Zone, address.Net, address.Node, address.Point);
}

[[gnu::always_inline]] inline LinkAddress AddressOf(const std::uint8_t* record) {
  return AddressOf(DecodeFixed16(record + kZone), DecodeFixed16(record + kNet), DecodeFixed16(record + kNode),
                   DecodeFixed16(record + kPoint));
}

}  // namespace tamup::link_text
