#pragma once

// A network address zone:net/node.point@domain as four 16-bit numbers and a
// domain. 65535 in a number stands for "any": the words "all" (in any case)
// and "*" parse to it.

#include <cstdint>
#include <string>
#include <string_view>

#include "record/codec.h"

namespace tamup {

// What an address text spells, read without building any text: for callers
// that read many addresses and need only their numbers.
struct AddressParts {
  std::uint16_t Zone = 0;
  std::uint16_t Net = 0;
  std::uint16_t Node = 0;
  std::uint16_t Point = 0;
  std::string_view Domain;  // in the text read, uncut
  std::size_t Length = 0;   // of the text up to its end or its "@"
};

// Reads an address as NodeAddress::Parse does.
AddressParts ReadAddress(std::string_view text);

class NodeAddress {
 public:
  // Reads the address from `text` and rebuilds Text. The "@" before a domain
  // is overwritten in the caller's text by its end, so that afterwards the
  // text holds the address without its domain. A null text clears the
  // numbers and the domain and leaves Text as it was.
  void Parse(std::string* text);
  // The same without changing the caller's text.
  void Parse(std::string_view text);

  // True when the last Parse had to cut the domain to its 31 characters.
  bool domain_cut() const { return domain_cut_; }

  std::uint16_t Zone = 0;
  std::uint16_t Net = 0;
  std::uint16_t Node = 0;
  std::uint16_t Point = 0;
  FixedText<32> Domain;
  FixedText<64> Text;  // "%u:%u/%u", or "%u:%u/%u.%u" for a point, then "@domain"

 private:
  void Reset();
  // Parse of a text that is left alone; gives how much of it the address
  // takes up to its domain.
  std::size_t Read(std::string_view text);
  bool domain_cut_ = false;
};

// The canonical text of an address, as NodeAddress::Text holds it.
std::string AddressText(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point,
                        std::string_view domain);

}  // namespace tamup
