#include "library/echo_link_store.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "library/change_text.h"
#include "library/checksum.h"
#include "library/file_names.h"
#include "library/folder.h"
#include "library/link_text.h"
#include "library/node_address.h"
#include "record/field_list.h"

namespace tamup {

using namespace echo_link_slots;
using namespace link_text;
// Within EchoLinkStore's own functions Status is the current link's field,
// so there the type is named in full.
using platform::Status;

namespace {

// The fields read in place, and the record's size.
constexpr std::size_t kSize = kEchoLinkFields.end();
constexpr std::size_t kStatus = OffsetOf(kEchoLinkFields, &EchoLinkRecord::Status);
constexpr std::size_t kKey = OffsetOf(kEchoLinkFields, &EchoLinkRecord::Key);
constexpr std::size_t kChunkSize = kChunkRecords * kSize;  // 1632

const char* FileName(EchoLinkVariant variant) {
  return variant == EchoLinkVariant::MessageAreas ? new_file::kEchoLinkDat : new_file::kFileEchoLinkDat;
}

std::string FormPath(EchoLinkVariant variant, std::string_view directory) {
  return FolderPrefix(std::string(directory)) + FileName(variant);
}

}  // namespace

EchoLinkStore::EchoLinkStore(platform::Env& env, EchoLinkVariant variant, std::string_view directory)
    : env_(env), variant_(variant), path_(FormPath(variant, directory)) {}

std::vector<FileWarning> EchoLinkStore::TakeWarnings() { return std::exchange(warnings_, {}); }

void EchoLinkStore::MakeCurrent(const std::uint8_t* link) {
  static_cast<EchoLinkRecord&>(*this) = DecodeAs<kEchoLinkFields>(std::span(link, kSize));
  Status = kInUse;
  Text.CutToFit(AddressText(Zone, Net, Node, Point, Domain.str()));  // at most 55 characters
}

void EchoLinkStore::SetTag(std::string_view tag) { Key = StringCrc32(UpperCase(tag)); }

Status EchoLinkStore::SelectTag(std::string_view tag) {
  Links.Clear();
  KeepOrder(true);
  SetTag(tag);
  platform::File file;
  if (platform::Status s = file.Open(env_, path_, platform::kReadOnly); !s.ok()) {
    return s.not_found() ? platform::Status::Ok() : s;
  }
  // A partial record at the end is never a link: only whole records count.
  RecordImage chunk(kChunkSize);
  for (std::size_t records = kChunkRecords; records == kChunkRecords;) {
    std::size_t got = 0;
    if (platform::Status s = file.Read(chunk.bytes(), got); !s.ok()) {
      Links.Clear();
      return s;
    }
    records = got / kSize;
    for (std::size_t i = 0; i < records; ++i) {
      const std::size_t at = i * kSize;
      if (chunk.Get16(at + kStatus) == kInUse && chunk.Get32(at + kKey) == Key &&
          !Links.Add(chunk.bytes().subspan(at, kSize))) {
        Links.Clear();
        return platform::Status::Failed(path_, "holds more links of one tag than can be held at once (65535 at most)");
      }
    }
  }
  // Loaded in file order, which need not be address order.
  bool ordered = true;
  for (std::size_t at = 1; at < Links.Count() && ordered; ++at) {
    ordered = AddressOf(Links.At(at - 1)) <= AddressOf(Links.At(at));
  }
  KeepOrder(ordered);
  // The handle only read, so closing it (when it goes) can lose nothing.
  FirstLink();
  return platform::Status::Ok();
}

void EchoLinkStore::Clear() {
  Links.Clear();
  KeepOrder(true);
  static_cast<EchoLink&>(*this) = EchoLink{};
  Text.clear();
}

Status EchoLinkStore::AddLinks(std::string_view text, bool* added_any) {
  bool added = false;
  bool moved = false;  // whether a link was found or added, and so is current
  bool held = true;
  ForEachToken(text, [&](std::string_view token) {
    if (!held) return;
    const std::size_t start = AddressStart(token);
    if (start == std::string::npos) {
      warnings_.push_back({path_, ChangeText("a link", "holds no address and was skipped", token, "")});
      return;
    }
    LessMark = GreaterMark = BangMark = ExtraMark2 = 0;
    // One reading of the address serves both the look-up, which takes it as
    // the token spells it, and the new link, whose parts the token leaves
    // out repeat those of the link current before it; one walk of Links
    // finds the one or the place of the other.
    const AddressParts address = ReadAddress(token.substr(start));
    const std::uint16_t zone = address.Zone != 0 ? address.Zone : Zone;
    const std::uint16_t net = address.Net != 0 ? address.Net : Net;
    const std::uint16_t node = variant_ == EchoLinkVariant::MessageAreas || address.Node != 0 ? address.Node : Node;
    std::size_t place = 0;
    if (FindAddress(AddressOf(address), AddressOf(zone, net, node, address.Point), place)) {
      moved = true;
      return;
    }
    for (char mark : token.substr(0, start)) {
      if (mark == '<') LessMark = 1;
      if (mark == '>') GreaterMark = 1;
      if (mark == '!') BangMark = 1;
    }
    const bool domain_fits = (address.Domain.empty() && Domain.empty()) || Domain.Assign(address.Domain);
    Zone = zone;
    Net = net;
    Node = node;
    Point = address.Point;
    if (!domain_fits) {
      warnings_.push_back({path_, CutText("the domain of link " + AddressText(Zone, Net, Node, Point, {}),
                                          decltype(Domain)::kWidth, address.Domain, Domain.str())});
    }
    // The old release gave such a link zone 0 as well; the BBS cannot reach
    // it, so the sysop must hear of it.
    if (Zone == 0) {
      warnings_.push_back({path_, ChangeText("a link", "has zone 0, as no address before it in the area gave a zone",
                                             token, AddressText(Zone, Net, Node, Point, {}))});
    }
    held = InsertAt(place);
    added = moved = held;
  });
  // Only the last link's text is ever seen, so it is made once.
  if (moved) Text.CutToFit(AddressText(Zone, Net, Node, Point, Domain.str()));
  if (added_any != nullptr) *added_any = added;
  if (!held) return platform::Status::Failed(path_, "cannot hold the links of one area at once (65535 at most)");
  return platform::Status::Ok();
}

bool EchoLinkStore::FindAddress(LinkAddress wanted, LinkAddress placed, std::size_t& place) {
  const std::size_t count = Links.Count();
  place = count;
  std::size_t position = 0;
  const auto found = [&] {
    MakeCurrent(Links.MoveTo(position));
    return true;
  };
  if (InOrder() && count != 0) {
    // In address order the first link of an address, and the place after
    // the last link not above another, are found by halving, and mostly at
    // once: an address spelled without its zone and net sorts before every
    // link, and the links of a list mostly come in address order.
    const auto first_above = [&](LinkAddress address, bool or_equal) {
      std::size_t low = 0;
      for (std::size_t high = count; low < high;) {
        const std::size_t middle = low + (high - low) / 2;
        const LinkAddress at = AddressOf(Links.At(middle));
        if (at < address || (!or_equal && at == address)) {
          low = middle + 1;
        } else {
          high = middle;
        }
      }
      return low;
    };
    const LinkAddress last = AddressOf(Links.At(count - 1));
    if (!(wanted < AddressOf(Links.At(0)) || last < wanted)) {
      position = first_above(wanted, true);
      if (AddressOf(Links.At(position)) == wanted) return found();
    }
    place = last <= placed ? count : first_above(placed, false);
    Links.MoveTo(count - 1);
    return false;
  }
  // Otherwise walked: until the place is known each link is compared both
  // ways, after it only for the one wanted.
  for (; position < count; ++position) {
    const LinkAddress address = AddressOf(Links.At(position));
    if (address == wanted) return found();
    if (placed < address) {
      place = position++;
      break;
    }
  }
  for (; position < count; ++position) {
    if (AddressOf(Links.At(position)) == wanted) return found();
  }
  // As a walk to the end would, the cursor rests on the last link.
  if (count != 0) Links.MoveTo(count - 1);
  return false;
}

const RecordImage& EchoLinkStore::CurrentImage() {
  EncodeFields<kEchoLinkFields>(*this, current_image_);
  return current_image_;
}

bool EchoLinkStore::InsertAt(std::size_t place) {
  const bool ordered = InOrder();
  const std::span<const std::uint8_t> image = CurrentImage().bytes();
  const bool inserted = Links.MoveTo(place) == nullptr ? Links.Add(image) : Links.InsertBefore(image);
  KeepOrder(ordered);
  return inserted;
}

void EchoLinkStore::KeepOrder(bool ordered) {
  in_order_ = ordered;
  ordered_count_ = Links.Count();
}

bool EchoLinkStore::FirstLink() {
  const std::uint8_t* link = Links.First();
  if (link == nullptr) return false;
  MakeCurrent(link);
  DisplayText = Mode == 1 && Point != 0 ? FixedText<64>() : Text;
  return true;
}

bool EchoLinkStore::NextLink() {
  const std::uint8_t* link = Links.Next();
  if (link == nullptr) return false;
  const EchoLink before = *this;
  MakeCurrent(link);
  // Only what differs from the link before is written.
  std::string shown;
  if (Zone != before.Zone) {
    shown = std::to_string(Zone) + ":" + std::to_string(Net) + "/" + std::to_string(Node);
  } else if (Net != before.Net) {
    shown = std::to_string(Net) + "/" + std::to_string(Node);
  } else if (Node != before.Node) {
    shown = std::to_string(Node);
  }
  if (Point != 0 || shown.empty()) shown += "." + std::to_string(Point);
  DisplayText.CutToFit(Mode != 0 && Point != 0 ? std::string() : shown);  // numbers only: always fits
  return true;
}

bool EchoLinkStore::PreviousLink() {
  const std::uint8_t* link = Links.Previous();
  if (link == nullptr) return false;
  MakeCurrent(link);
  return true;
}

bool EchoLinkStore::UpdateCurrent() {
  std::uint8_t* link = Links.Current();
  if (link == nullptr) return false;
  const bool ordered = InOrder();
  std::copy_n(CurrentImage().data(), kSize, link);
  const std::size_t at = Links.Position();
  const LinkAddress address = AddressOf(link);
  KeepOrder(ordered && (at == 0 || AddressOf(Links.At(at - 1)) <= address) &&
            (at + 1 == Links.Count() || address <= AddressOf(Links.At(at + 1))));
  return true;
}

void EchoLinkStore::RemoveCurrent() {
  const bool ordered = InOrder();
  Links.Remove();
  KeepOrder(ordered);
}

// Save rewrites the file in place, so it must never put at risk what it
// does not own. It writes only the records it changes, and every one of them
// is a slot of this tag or a free slot: a write that fails part way can spoil
// at most such a slot, never a record of another tag, and never changes the
// file's length. Links that find no slot are appended in one write that is
// cut back when it fails, so the file always ends on a whole record. A failure
// therefore leaves this tag with a mixture of old and new links, which running
// the conversion again puts right.
Status EchoLinkStore::Save() {
  EchoLinkImage image(env_, path_);
  platform::Status s = image.Save(Key, Links);
  if (s.ok()) s = image.Write();
  for (FileWarning& warning : image.TakeWarnings()) warnings_.push_back(std::move(warning));
  return s;
}

Status EchoLinkStore::SaveTo(EchoLinkImage& image) { return image.Save(Key, Links); }

}  // namespace tamup
