#include "library/echo_link_store.h"

#include <algorithm>
#include <utility>

#include "library/append_set.h"
#include "library/checksum.h"
#include "library/node_address.h"

namespace tamup {

using namespace echo_link_layout;
using platform::Status;

namespace {

const char* FileName(EchoLinkVariant variant) {
  return variant == EchoLinkVariant::MessageAreas ? "echolink.dat" : "fecholnk.dat";
}

std::string FormPath(EchoLinkVariant variant, std::string_view directory) {
  std::string path(directory);
  if (!path.empty() && path.back() != '\\') path += '\\';
  return path + FileName(variant);
}

// Blanks separate the tokens of a link list; a run of blanks is one
// separator, and nothing else separates.
std::vector<std::string> Tokens(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> tokens;
  for (std::size_t at = text.find_first_not_of(' '); at != std::string_view::npos;
       at = text.find_first_not_of(' ', at)) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    tokens.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return tokens;
}

// An address starts at its first digit or full stop; what stands before it
// are marks.
std::size_t AddressStart(std::string_view token) { return token.find_first_of("0123456789."); }

}  // namespace

RecordImage EchoLinkRecord::Image() const {
  RecordImage image(kSize);
  image.Put16(kStatus, Status);
  image.Put32(kKey, Key);
  image.Put16(kZone, Zone);
  image.Put16(kNet, Net);
  image.Put16(kNode, Node);
  image.Put16(kPoint, Point);
  Domain.Store(image, kDomain);
  image.Put8(kLessMark, LessMark);
  image.Put8(kGreaterMark, GreaterMark);
  image.Put8(kBangMark, BangMark);
  image.Put8(kExtraMark1, ExtraMark1);
  image.Put8(kExtraMark2, ExtraMark2);
  return image;
}

EchoLinkRecord EchoLinkRecord::Decode(std::span<const std::uint8_t> bytes) {
  RecordImage image(kSize);
  std::copy_n(bytes.begin(), kSize, image.data());
  EchoLinkRecord r;
  r.Status = image.Get16(kStatus);
  r.Key = image.Get32(kKey);
  r.Zone = image.Get16(kZone);
  r.Net = image.Get16(kNet);
  r.Node = image.Get16(kNode);
  r.Point = image.Get16(kPoint);
  r.Domain = image.GetText(kDomain, kDomainWidth);
  r.LessMark = image.Get8(kLessMark);
  r.GreaterMark = image.Get8(kGreaterMark);
  r.BangMark = image.Get8(kBangMark);
  r.ExtraMark1 = image.Get8(kExtraMark1);
  r.ExtraMark2 = image.Get8(kExtraMark2);
  return r;
}

bool EchoLink::SortsBefore(const EchoLink& other) const {
  if (Zone != other.Zone) return Zone < other.Zone;
  if (Net != other.Net) return Net < other.Net;
  if (Node != other.Node) return Node < other.Node;
  return Point < other.Point;
}

EchoLinkStore::EchoLinkStore(EchoLinkVariant variant, std::string_view directory)
    : variant_(variant), path_(FormPath(variant, directory)) {}

Status EchoLinkStore::CheckPath() const {
  if (path_.size() < kPathWidth) return Status::Ok();
  return Status::Failed(path_, "the name is longer than the " + std::to_string(kPathWidth - 1) +
                                   " characters a link file's name may have");
}

std::vector<std::string> EchoLinkStore::TakeWarnings() { return std::exchange(warnings_, {}); }

EchoLinkRecord EchoLinkStore::CurrentRecord() const {
  EchoLinkRecord r;
  static_cast<EchoLink&>(r) = *this;
  r.Key = Key;
  return r;
}

void EchoLinkStore::MakeCurrent(const std::uint8_t* link) {
  const EchoLinkRecord r = EchoLinkRecord::Decode({link, kSize});
  static_cast<EchoLink&>(*this) = r;
  Key = r.Key;
  Text = AddressText(Zone, Net, Node, Point, Domain.str());
}

Status EchoLinkStore::SelectTag(std::string_view tag) {
  Links.Clear();
  Key = StringCrc32(UpperCase(tag));
  if (Status s = CheckPath(); !s.ok()) return s;
  platform::File file;
  if (Status s = file.Open(path_, platform::kReadOnly); !s.ok()) {
    return s.not_found() ? Status::Ok() : s;
  }
  // A partial record at the end is never a link: only whole records count.
  RecordImage chunk(kChunkSize);
  for (std::size_t records = kChunkRecords; records == kChunkRecords;) {
    std::size_t got = 0;
    if (Status s = file.Read(chunk.bytes(), got); !s.ok()) {
      Links.Clear();
      return s;
    }
    records = got / kSize;
    for (std::size_t i = 0; i < records; ++i) {
      const std::size_t at = i * kSize;
      if (chunk.Get16(at + kStatus) == kInUse && chunk.Get32(at + kKey) == Key) {
        Links.Add(chunk.bytes().subspan(at, kSize));
      }
    }
  }
  // The handle only read, so closing it (when it goes) can lose nothing.
  FirstLink();
  return Status::Ok();
}

void EchoLinkStore::Clear() {
  Links.Clear();
  static_cast<EchoLink&>(*this) = EchoLink{};
  Text.clear();
}

bool EchoLinkStore::AddLinks(std::string_view text) {
  bool added = false;
  for (const std::string& token : Tokens(text)) {
    const std::size_t start = AddressStart(token);
    if (start == std::string::npos) {
      warnings_.push_back("link \"" + token + "\" holds no address and was skipped");
      continue;
    }
    LessMark = GreaterMark = BangMark = ExtraMark2 = 0;
    if (FindLink(token)) continue;
    for (char mark : std::string_view(token).substr(0, start)) {
      if (mark == '<') LessMark = 1;
      if (mark == '>') GreaterMark = 1;
      if (mark == '!') BangMark = 1;
    }
    std::string address_text = token.substr(start);
    NodeAddress address;
    address.Parse(&address_text);
    if (address.domain_cut()) {
      warnings_.push_back("the domain of link \"" + token + "\" was cut to " +
                          std::to_string(kDomainWidth - 1) + " characters");
    }
    // Parts the token leaves out repeat those of the link current before it.
    if (address.Zone != 0) Zone = address.Zone;
    if (address.Net != 0) Net = address.Net;
    if (variant_ == EchoLinkVariant::MessageAreas || address.Node != 0) Node = address.Node;
    Point = address.Point;
    Domain = address.Domain;
    Text = AddressText(Zone, Net, Node, Point, Domain.str());
    InsertCurrent();
    added = true;
  }
  return added;
}

bool EchoLinkStore::FindLink(std::string_view text) {
  // The address as the text spells it: nothing is carried over, so a link
  // written without its zone and net is never found.
  NodeAddress address;
  address.Parse(text.substr(std::min(AddressStart(text), text.size())));
  for (const std::uint8_t* link = Links.First(); link != nullptr; link = Links.Next()) {
    const EchoLinkRecord r = EchoLinkRecord::Decode({link, kSize});
    if (r.Zone == address.Zone && r.Net == address.Net && r.Node == address.Node && r.Point == address.Point) {
      MakeCurrent(link);
      return true;
    }
  }
  return false;
}

bool EchoLinkStore::InsertCurrent() {
  const EchoLinkRecord link = CurrentRecord();
  const RecordImage image = link.Image();
  const std::uint8_t* first = Links.First();
  if (first == nullptr) return Links.Add(image.bytes());
  if (link.SortsBefore(EchoLinkRecord::Decode({first, kSize}))) return InsertFirst(image.bytes());
  // Behind the last link it does not sort before, so after equal addresses.
  for (const std::uint8_t* next = Links.Next(); next != nullptr; next = Links.Next()) {
    if (link.SortsBefore(EchoLinkRecord::Decode({next, kSize}))) {
      Links.Previous();
      break;
    }
  }
  return Links.InsertAfter(image.bytes());
}

bool EchoLinkStore::InsertFirst(std::span<const std::uint8_t> link) {
  // The list inserts only after its cursor: the link goes in second, then it
  // and the first record trade places, and the cursor goes back to it.
  if (!Links.InsertAfter(link)) return false;
  std::uint8_t* second = Links.Current();
  std::uint8_t* first = Links.First();
  std::swap_ranges(first, first + kSize, second);
  return true;
}

bool EchoLinkStore::FirstLink() {
  const std::uint8_t* link = Links.First();
  if (link == nullptr) return false;
  MakeCurrent(link);
  DisplayText = Mode == 1 && Point != 0 ? std::string() : Text.str();
  return true;
}

bool EchoLinkStore::NextLink() {
  const std::uint8_t* link = Links.Next();
  if (link == nullptr) return false;
  const EchoLinkRecord before = CurrentRecord();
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
  DisplayText = Mode != 0 && Point != 0 ? std::string() : shown;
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
  const RecordImage image = CurrentRecord().Image();
  std::copy_n(image.data(), kSize, link);
  return true;
}

void EchoLinkStore::RemoveCurrent() { Links.Remove(); }

// Save rewrites the file in place, so it must never put at risk what it
// does not own. It writes only the records it changes, and every one of them
// is a slot of this tag or a free slot: a write that fails part way can spoil
// at most such a slot, never a record of another tag, and never changes the
// file's length. Links that find no slot are appended in one write that is
// cut back when it fails, so the file always ends on a whole record. A failure
// therefore leaves this tag with a mixture of old and new links, which running
// the conversion again puts right.
Status EchoLinkStore::Save() {
  if (Status s = CheckPath(); !s.ok()) return s;
  platform::File file;
  if (Status s = file.Open(path_, platform::kReadWriteCreate); !s.ok()) return s;
  std::uint64_t end = 0;
  if (Status s = CutPartialRecord(file, end); !s.ok()) return s;

  // The tag's links take, in list order, the tag's own slots and the free
  // slots in file order; the tag's slots left over are freed.
  const std::uint8_t* link = Links.First();
  RecordImage free_slot(kSize);
  free_slot.Put16(kStatus, kFree);
  RecordImage chunk(kChunkSize);
  for (std::uint64_t start = 0; start < end; start += kChunkSize) {
    if (Status s = file.Seek(static_cast<std::int64_t>(start), platform::Origin::Start); !s.ok()) return s;
    std::size_t got = 0;
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, end - start));
    if (Status s = file.Read(chunk.bytes().first(wanted), got); !s.ok()) return s;
    const std::size_t records = got / kSize;
    std::vector<bool> changed(records, false);
    for (std::size_t i = 0; i < records; ++i) {
      std::uint8_t* slot = chunk.data() + i * kSize;
      const std::uint32_t key = DecodeFixed32(slot + kKey);
      const std::uint8_t* replacement = nullptr;
      if (link != nullptr && (key == DecodeFixed32(link + kKey) || DecodeFixed16(slot + kStatus) == kFree)) {
        replacement = link;
        link = Links.Next();
      } else if (link == nullptr && key == Key) {
        replacement = free_slot.data();
      }
      if (replacement != nullptr && !std::equal(replacement, replacement + kSize, slot)) {
        std::copy_n(replacement, kSize, slot);
        changed[i] = true;
      }
    }
    if (Status s = WriteChanged(file, start, chunk, changed); !s.ok()) return s;
    if (records < kChunkRecords) break;
  }

  std::vector<std::uint8_t> appended;
  for (; link != nullptr; link = Links.Next()) appended.insert(appended.end(), link, link + kSize);
  if (!appended.empty()) {
    AppendSet append{&file};
    if (Status s = append.Begin(); !s.ok()) return s;
    if (Status s = append.Write(0, appended); !s.ok()) return s;
  }
  return file.Close();
}

// A partial record at the end was never a link; it is dropped so that the
// file ends on a whole record and new links are appended where whole records
// end.
Status EchoLinkStore::CutPartialRecord(platform::File& file, std::uint64_t& whole_end) {
  std::uint64_t length = 0;
  if (Status s = file.Length(length); !s.ok()) return s;
  whole_end = length - length % kSize;
  if (whole_end == length) return Status::Ok();
  if (Status s = file.Truncate(whole_end); !s.ok()) return s;
  warnings_.push_back("the last " + std::to_string(length - whole_end) +
                      " bytes were not a whole link record and were dropped");
  return Status::Ok();
}

// Writes each run of changed records of a chunk, and nothing in between.
Status EchoLinkStore::WriteChanged(platform::File& file, std::uint64_t chunk_start, const RecordImage& chunk,
                                   const std::vector<bool>& changed) {
  for (std::size_t first = 0; first < changed.size();) {
    if (!changed[first]) {
      ++first;
      continue;
    }
    std::size_t last = first;
    while (last < changed.size() && changed[last]) ++last;
    const std::uint64_t at = chunk_start + first * kSize;
    if (Status s = file.Seek(static_cast<std::int64_t>(at), platform::Origin::Start); !s.ok()) return s;
    if (Status s = file.Write(chunk.bytes().subspan(first * kSize, (last - first) * kSize)); !s.ok()) return s;
    first = last;
  }
  return Status::Ok();
}

}  // namespace tamup
