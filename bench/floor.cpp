/*
 * Reads the input files in large calls, then writes filler bytes to the outputs; all reading is
 * done before the first output is opened. RunFloor drives both steps with one read buffer that
 * every input shares. When the job names a link file, ReadWhole cuts its bytes into fixed-size
 * area records and hands each to AreaLinks, which parses the link text in place and adds to a
 * Parsed total. RunFloor prints that total at the end. The first file error puts a message on
 * stderr and ends the run with 1.
 */
#include "bench/floor.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string_view>

#include "legacy/file_area.h"
#include "legacy/msg_area.h"
#include "library/checksum.h"
#include "platform/env.h"
#include "platform/file.h"
#include "record/codec.h"
#include "record/record_fields.h"

namespace tamup::bench {
namespace {

using platform::File;
using platform::Status;

// The 1 it returns travels up through ReadWhole or Write and RunFloor to become the exit code of
// the process, so callers can report and leave in one statement.
int Fail(const Status& s) {
  std::fprintf(stderr, "tamup-bench: %s: %s\n", s.path().c_str(), s.cause().c_str());
  return 1;
}

// Where an old area record keeps what the link conversions read.
struct AreaLayout {
  std::size_t record_size;
  std::size_t flags;  // the echomail bit's byte; npos where every area with a tag counts
  std::size_t tag;
  std::size_t tag_width;
  // Offset of the first of three lists that lie back to back: with a list_width of 80, the third
  // starts at lists + 160.
  std::size_t lists;
  std::size_t list_width;
  bool carries_node;  // a node left out repeats the one before, as file areas read it
};

// The largest size_t, which no record offset can be. Area compares against it before it uses flags
// as an index.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The initializers are positional, in the order of AreaLayout's members. Offsets come from the
// field list and follow a change there; the widths 32 and 80 are written by hand and have to be
// kept in step with it.
constexpr AreaLayout kMsgLayout{legacy::LegacyMsgArea::kSize,
                                OffsetOf(legacy::kMsgAreaFields, &legacy::LegacyMsgArea::AreaFlags),
                                OffsetOf(legacy::kMsgAreaFields, &legacy::LegacyMsgArea::EchoTag),
                                32,
                                OffsetOf(legacy::kMsgAreaFields, &legacy::LegacyMsgArea::LinkText),
                                80,
                                false};
// File areas have no flag byte to test, so the tag alone decides whether an area counts, and a
// link may leave out its node.
constexpr AreaLayout kFileLayout{legacy::LegacyFileArea::kSize,
                                 kNone,
                                 OffsetOf(legacy::kFileAreaFields, &legacy::LegacyFileArea::EchoTag),
                                 32,
                                 OffsetOf(legacy::kFileAreaFields, &legacy::LegacyFileArea::LinkText),
                                 80,
                                 true};

// The text ends at the first NUL, or fills the whole width when there is none. The view points
// into the read buffer, so it holds only until the next read overwrites the record.
std::string_view TextAt(const std::uint8_t* record, std::size_t offset, std::size_t width) {
  const char* text = reinterpret_cast<const char*>(record + offset);
  return {text, static_cast<std::size_t>(std::find(text, text + width, '\0') - text)};
}

// Takes the leading digits and stops at anything else, so callers can pass "200/5" whole and get
// 200. No digits give 0, and larger numbers wrap modulo 65536: "65537" gives 1.
std::uint16_t NumberAt(std::string_view text) {
  std::uint16_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = static_cast<std::uint16_t>(value * 10 + (c - '0'));
  }
  return value;
}

// A loop of its own rather than a call of the library's: the tokens are a
// few characters long.
std::size_t IndexOf(std::string_view text, char c) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

// Setting bit 0x20 turns an ASCII capital into its small letter, so "ALL", "All" and "all" all
// match. The length is tested first, which keeps the three indexes within the word.
bool IsWildcard(std::string_view word) {
  return word == "*" ||
         (word.size() == 3 && (word[0] | 0x20) == 'a' && (word[1] | 0x20) == 'l' && (word[2] | 0x20) == 'l');
}

// What the parse yields, summed so that none of it can be left out.
struct Parsed {
  std::uint64_t links = 0;
  // A digest rather than a quantity: it may wrap modulo 2^64 without harm.
  std::uint64_t sum = 0;
};

// The links of one area: marks, then zone:net/node.point@domain, a zone,
// net (and for file areas node) left out repeating the link before.
class AreaLinks {
 public:
  // Keeps references to both arguments, so they must outlive this object.
  AreaLinks(const AreaLayout& layout, Parsed& parsed) : layout_(layout), parsed_(parsed) {}

  void Area(const std::uint8_t* record) {
    const std::string_view tag = TextAt(record, layout_.tag, layout_.tag_width);
    // The test against kNone has to come before the record is indexed, or the file layout would
    // read far outside the record.
    if (tag.empty() || (layout_.flags != kNone && (record[layout_.flags] & 0x01) == 0)) return;
    // Holds a tag of at most 32 characters, the tag_width of both layouts; a wider tag field needs
    // a larger array.
    char upper[32];
    // Only a to z change, so tags that differ just in ASCII letter case give the same checksum.
    for (std::size_t i = 0; i < tag.size(); ++i) upper[i] = tag[i] >= 'a' && tag[i] <= 'z' ? tag[i] - 32 : tag[i];
    parsed_.sum += StringCrc32(std::string_view(upper, tag.size()));
    // An address carries over from one list to the next within an area, but not into the next
    // area.
    zone_ = net_ = node_ = 0;
    for (std::size_t list = 0; list < 3; ++list) {
      List(TextAt(record, layout_.lists + list * layout_.list_width, layout_.list_width));
    }
  }

 private:
  void List(std::string_view text) {
    std::size_t at = 0;
    for (;;) {
      while (at < text.size() && text[at] == ' ') ++at;
      // Tested after the blanks are skipped, so trailing blanks, or a field of blanks alone, yield
      // no empty token.
      if (at == text.size()) return;
      const std::size_t start = at;
      while (at < text.size() && text[at] != ' ') ++at;
      Link(text.substr(start, at - start));
    }
  }

  void Link(std::string_view token) {
    unsigned marks = 0;
    std::size_t at = 0;
    // A dot ends the marks as a digit does, since ".3" is an address with the node left out.
    for (; at < token.size() && !((token[at] >= '0' && token[at] <= '9') || token[at] == '.'); ++at) {
      // One bit for each mark, so repeats and order do not matter: ">!" gives 2 | 4 = 6.
      marks |= token[at] == '<' ? 1u : token[at] == '>' ? 2u : token[at] == '!' ? 4u : 0u;
    }
    std::uint16_t zone = 0, net = 0, node = 0, point = 0;
    std::size_t domain = 0;
    // Plain handles the common form in a single pass; only what it refuses, such as a wildcard
    // word, costs the repeated searches of Full.
    if (!Plain(token.substr(at), zone, net, node, point, domain))
      Full(token.substr(at), zone, net, node, point, domain);
    // Zero stands for a part left out. With "2:200/5 6 .3" the second link becomes 2:200/6; the
    // third becomes 2:200/6.3 in a file area, but 2:200/0.3 in a message area, where the node is
    // not carried.
    if (zone != 0) zone_ = zone;
    if (net != 0) net_ = net;
    if (node != 0 || !layout_.carries_node) node_ = node;
    ++parsed_.links;
    // The four 16-bit parts fill separate quarters of a 64-bit number, so each of them affects the
    // sum; marks and the domain's length are added on top.
    parsed_.sum +=
        (std::uint64_t{zone_} << 48 | std::uint64_t{net_} << 32 | std::uint64_t{node_} << 16 | point) + marks + domain;
  }

  // The address of digits, ':', '/' and '.' alone, read in one pass; false
  // for any other, which Full reads.
  static bool Plain(std::string_view text, std::uint16_t& zone, std::uint16_t& net, std::uint16_t& node,
                    std::uint16_t& point, std::size_t& domain) {
    // Collects the digits of the part being read; each separator stores it and starts again from
    // 0. "2:200/5.1" stores 2 as zone, 200 as net and 5 as node, and leaves 1 for the point.
    std::uint16_t number = 0;
    // These keep the separators in order and single: a ':' after a '/', or a second '.', falls
    // through to the refusal.
    bool colon = false, slash = false, dot = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      if (c >= '0' && c <= '9') {
        number = static_cast<std::uint16_t>(number * 10 + (c - '0'));
      } else if (c == ':' && !colon && !slash && !dot) {
        zone = number, number = 0, colon = true;
      } else if (c == '/' && !slash && !dot) {
        net = number, number = 0, slash = true;
      } else if (c == '.' && !dot) {
        // What is read before the dot is the node; the number left when the loop ends is the point
        // if there was a dot, else the node.
        node = number, number = 0, dot = true;
      } else if (c == '@') {
        // Only the length of the domain is kept: 3 for "5@net". Leaving the loop here keeps its
        // letters from being refused, and the number before '@' is still stored after the loop.
        domain = text.size() - i - 1;
        break;
      } else {
        return false;
      }
    }
    (dot ? point : node) = number;
    return true;
  }

  // Any address: zone:, net/, node or a wildcard word, .point and @domain.
  static void Full(std::string_view rest, std::uint16_t& zone, std::uint16_t& net, std::uint16_t& node,
                   std::uint16_t& point, std::size_t& domain) {
    // Plain may have stored parts before it gave up: "2:ALL" sets the zone and is refused at the
    // 'A'. Everything therefore starts afresh.
    zone = net = node = point = 0;
    domain = 0;
    if (const std::size_t colon = IndexOf(rest, ':'); colon != std::string_view::npos) {
      zone = NumberAt(rest);
      rest.remove_prefix(colon + 1);
    }
    if (const std::size_t slash = IndexOf(rest, '/'); slash != std::string_view::npos) {
      // NumberAt can take all of the rest, as it stops at the slash by itself. A wildcard net is
      // held as 0xFFFF.
      net = IsWildcard(rest.substr(0, slash)) ? 0xFFFF : NumberAt(rest);
      rest.remove_prefix(slash + 1);
    }
    if (const std::size_t at_sign = IndexOf(rest, '@'); at_sign != std::string_view::npos) {
      domain = rest.size() - at_sign - 1;
      rest = rest.substr(0, at_sign);
    }
    if (IsWildcard(rest)) {
      node = 0xFFFF;
      // A wildcard without a net covers the nets too: "2:ALL" gives net and node 0xFFFF, while
      // "2:200/ALL" keeps net 200.
      if (net == 0) net = 0xFFFF;
    } else {
      // Stops at a dot, so "5.ALL" gives node 5 here and its point below.
      node = NumberAt(rest);
    }
    if (const std::size_t dot = IndexOf(rest, '.'); dot != std::string_view::npos) {
      point = IsWildcard(rest.substr(dot + 1)) ? 0xFFFF : NumberAt(rest.substr(dot + 1));
    }
  }

  const AreaLayout& layout_;
  Parsed& parsed_;
  // The last link's address, from which the next one fills the parts it leaves out.
  std::uint16_t zone_ = 0, net_ = 0, node_ = 0;
};

// Reads `path` whole, kCallBytes a call; hands every whole record of
// `record_size` bytes to `each` when it is given.
template <typename Each>
int ReadWhole(const std::string& path, std::vector<std::uint8_t>& buffer, std::size_t record_size, Each each) {
  File in;
  if (Status s = in.Open(platform::Env::Default(), path, platform::kReadOnly); !s.ok()) return Fail(s);
  std::size_t kept = 0;  // bytes of a record begun in the call before
  for (;;) {
    std::size_t got = 0;
    // The new bytes go right behind the begun record, so the buffer must have room for kCallBytes
    // plus one byte less than a record. The call size stays the same however much was kept.
    if (Status s = in.Read(std::span(buffer).subspan(kept, kCallBytes), got); !s.ok()) return Fail(s);
    // Zero bytes mean the end of the file. A record still incomplete then is dropped without a
    // message.
    if (got == 0) break;
    const std::size_t have = kept + got;
    // Rounds down to whole records: with records of 300 bytes and 1000 bytes at hand, 900 are
    // handed out and 100 kept. A record_size of 0 means plain reading, where nothing is kept.
    const std::size_t whole = record_size == 0 ? have : have / record_size * record_size;
    for (std::size_t at = 0; record_size != 0 && at < whole; at += record_size) each(buffer.data() + at);
    // Moves the begun record to the front for the next call to complete. The pointers given to
    // `each` are stale from here on.
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(whole), buffer.begin() + static_cast<std::ptrdiff_t>(have),
              buffer.begin());
    kept = have - whole;
  }
  if (Status s = in.Close(); !s.ok()) return Fail(s);
  return 0;
}

int Write(const FloorOutput& output, std::span<const std::uint8_t> bytes, bool flush) {
  File out;
  if (Status s = out.Open(platform::Env::Default(), output.path,
                          {.access = platform::Access::Write, .create = true, .truncate = true});
      !s.ok()) {
    return Fail(s);
  }
  // The last call takes what is left: 2.5 MiB goes out as 1, 1 and 0.5 MiB. An output of 0 bytes
  // is still created, empty. `bytes` must not be empty, or the loop would never end.
  for (std::uint64_t left = output.bytes; left > 0;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, bytes.size()));
    if (Status s = out.Write(bytes.first(n)); !s.ok()) return Fail(s);
    left -= n;
  }
  if (flush) {
    if (Status s = out.Sync(); !s.ok()) return Fail(s);
  }
  // Closing can fail as well, so an output counts as written only after this.
  if (Status s = out.Close(); !s.ok()) return Fail(s);
  return 0;
}

}  // namespace

int RunFloor(const FloorJob& job) {
  // Room for one call and the part of a record left from the one before.
  std::vector<std::uint8_t> buffer(kCallBytes + kFileLayout.record_size);
  // Lives outside the loop, so the totals run on over the inputs.
  Parsed parsed;
  for (const std::string& path : job.inputs) {
    // The link file is known by its path alone; if it stands in the inputs twice, it is parsed and
    // counted twice.
    if (job.links != LinkLists::None && path == job.link_file) {
      const AreaLayout& layout = job.links == LinkLists::MsgAreas ? kMsgLayout : kFileLayout;
      AreaLinks links(layout, parsed);
      if (int r = ReadWhole(path, buffer, layout.record_size, [&](const std::uint8_t* r) { links.Area(r); }); r != 0) {
        return r;
      }
    } else if (int r = ReadWhole(path, buffer, 0, [](const std::uint8_t*) {}); r != 0) {
      return r;
    }
  }
  // One block serves every call and every output, so memory does not grow with the sizes asked
  // for.
  const std::vector<std::uint8_t> bytes(kCallBytes, 0x5A);
  for (const FloorOutput& output : job.outputs) {
    if (int r = Write(output, bytes, job.flush); r != 0) return r;
  }
  if (job.links != LinkLists::None) {
    std::printf("%llu links parsed (sum %llx)\n", static_cast<unsigned long long>(parsed.links),
                static_cast<unsigned long long>(parsed.sum));
  }
  return 0;
}

}  // namespace tamup::bench
