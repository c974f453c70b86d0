#include "library/node_address.h"

#include <charconv>

#include "library/checksum.h"

namespace tamup {
namespace {

// White space as the C library sees it in the "C" locale, which the
// program never leaves; tested here, since every number of every address
// read starts with this test.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The decimal number at the start of `text` as the C library's atol reads
// it (leading white space, one sign, digits up to the first other
// character), kept modulo 65536.
std::uint16_t NumberAt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint16_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = static_cast<std::uint16_t>(value * 10 + (text[i] - '0'));
  }
  return negative ? static_cast<std::uint16_t>(-value) : value;
}

// Every part of every address read is asked, and mostly it is a number of
// another length than the word.
bool IsWildcard(std::string_view word) {
  if (word.size() == 1) return word[0] == '*';
  return word.size() == 3 && EqualIgnoringCase(word, "all");
}

}  // namespace

// Every link added and every node stored is written out this way, so the
// numbers are put together on the stack and the text is made in one piece,
// which for most addresses fits the string itself and needs no heap.
std::string AddressText(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point,
                        std::string_view domain) {
  char numbers[24];  // "65535:65535/65535.65535"
  char* end = numbers;
  const auto put = [&end](std::uint16_t value, char after) {
    end = std::to_chars(end, end + 5, value).ptr;
    if (after != 0) *end++ = after;
  };
  put(zone, ':');
  put(net, '/');
  put(node, point != 0 ? '.' : 0);
  if (point != 0) put(point, 0);
  std::string text(numbers, end);
  if (!domain.empty()) {
    text += '@';
    text += domain;
  }
  return text;
}

void NodeAddress::Reset() {
  Zone = Net = Node = Point = 0;
  Domain.clear();
  domain_cut_ = false;
}

void NodeAddress::Parse(std::string_view text) { Read(text); }

void NodeAddress::Parse(std::string* text) {
  if (text == nullptr) {
    Reset();
    return;
  }
  text->resize(Read(*text));
}

std::size_t NodeAddress::Read(std::string_view text) {
  const AddressParts parts = ReadAddress(text);
  Zone = parts.Zone;
  Net = parts.Net;
  Node = parts.Node;
  Point = parts.Point;
  domain_cut_ = !Domain.Assign(parts.Domain);
  Text.CutToFit(AddressText(Zone, Net, Node, Point, Domain.str()));  // at most 55 characters
  return parts.Length;
}

// Every link of every list is read here, so the text is walked twice in
// all: to its end, noting the first colon and the first slash after it (or
// anywhere, when there is no colon); and from the part after those to the
// "@", noting the first full stop before it.
AddressParts ReadAddress(std::string_view text) {
  AddressParts a;
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t colon = kNone, slash = kNone, slash_after_colon = kNone;
  // A text ends at its NUL, as it would in the record it came from.
  std::size_t end = 0;
  for (; end < text.size() && text[end] != '\0'; ++end) {
    if (text[end] == ':') {
      if (colon == kNone) colon = end;
    } else if (text[end] == '/') {
      if (slash == kNone) slash = end;
      if (colon != kNone && slash_after_colon == kNone) slash_after_colon = end;
    }
  }
  text = text.substr(0, end);
  if (colon != kNone) slash = slash_after_colon;

  std::size_t rest = 0;  // where the part still to read starts in text
  if (colon != kNone) {
    a.Zone = NumberAt(text);
    rest = colon + 1;
  }
  if (slash != kNone) {
    const std::string_view net = text.substr(rest, slash - rest);
    a.Net = IsWildcard(net) ? 0xFFFF : NumberAt(net);
    rest = slash + 1;
  }
  const std::string_view whole_rest = text.substr(rest);
  if (IsWildcard(whole_rest)) {
    a.Node = 0xFFFF;
    if (a.Net == 0) a.Net = 0xFFFF;
  } else {
    a.Node = NumberAt(whole_rest);
  }
  std::size_t dot = kNone;
  std::size_t at = rest;
  for (; at < text.size() && text[at] != '@'; ++at) {
    if (text[at] == '.' && dot == kNone) dot = at;
  }
  if (at < text.size()) {
    a.Domain = text.substr(at + 1);
    text = text.substr(0, at);
  }
  if (dot != kNone) {
    const std::string_view point = text.substr(dot + 1);
    a.Point = IsWildcard(point) ? 0xFFFF : NumberAt(point);
  }
  a.Length = text.size();
  return a;
}

}  // namespace tamup
