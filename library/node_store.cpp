#include "library/node_store.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "library/checksum.h"
#include "library/folder.h"

namespace tamup {

using namespace node_record_layout;
using platform::File;
using platform::Origin;
using platform::Status;

namespace {

// nodes.new: read before it is emptied, for what a run that did not finish
// left in it. Anyone who may write in the folder could plant a link at its
// name, so none is followed.
constexpr platform::OpenMode kCopyMode{platform::Access::ReadWrite, true, false, platform::Sharing::DenyNone, true};
constexpr std::size_t kAddressRoom = decltype(NodeRecord::Address)::kWidth;

NodeAddress StoredAddress(std::span<const std::uint8_t> stored) {
  const auto room = stored.subspan(kAddress, kAddressRoom);
  NodeAddress address;
  address.Parse(std::string(room.begin(), std::find(room.begin(), room.end(), 0)));
  return address;
}

// Records move between the files this many at a time.
constexpr std::size_t kChunkRecords = 64;

// The numbers decide, each unsigned, in the order zone, net, node, point;
// the domain, letter case aside, decides only between equal numbers.
using Order = std::pair<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t>, std::string>;

Order OrderOf(const NodeAddress& a) {
  return {std::tuple(a.Zone, a.Net, a.Node, a.Point), UpperCase(a.Domain.str())};
}

bool SortsAfter(const NodeAddress& stored, const NodeAddress& adding) { return OrderOf(stored) > OrderOf(adding); }

// Reads whole records of `source` from record `from` on into `records`.
Status ReadRecords(File& source, std::uint64_t from, std::span<std::uint8_t> records) {
  if (Status s = source.Seek(static_cast<std::int64_t>(from * kSize), Origin::Start); !s.ok()) return s;
  std::size_t got = 0;
  if (Status s = source.Read(records, got); !s.ok()) return s;
  if (got != records.size()) return Status::Failed(source.name(), "holds fewer records than were written to it");
  return Status::Ok();
}

Status WriteRecords(File& target, std::uint64_t to, std::span<const std::uint8_t> records) {
  if (Status s = target.Seek(static_cast<std::int64_t>(to * kSize), Origin::Start); !s.ok()) return s;
  return target.Write(records);
}

// Copies `count` records of `source`, from record `from` on, over the
// records of `target` from record `to` on, first to last.
Status CopyRecords(File& source, std::uint64_t from, File& target, std::uint64_t to, std::uint64_t count) {
  std::vector<std::uint8_t> chunk(kChunkRecords * kSize);
  for (std::uint64_t done = 0; done < count;) {
    const std::span<std::uint8_t> records =
        std::span(chunk).first(static_cast<std::size_t>(std::min<std::uint64_t>(kChunkRecords, count - done)) * kSize);
    if (Status s = ReadRecords(source, from + done, records); !s.ok()) return s;
    if (Status s = WriteRecords(target, to + done, records); !s.ok()) return s;
    done += records.size() / kSize;
  }
  return Status::Ok();
}

// Once nodes.new holds every record of the result, the places of the new
// ones follow it, 8 bytes each, and then, written and synced only after all
// of that, this trailer: the mark, the number of records nodes.dat had and
// the number added. Only a nodes.new that ends in it is copied back, so one
// without it was left before nodes.dat was touched.
constexpr std::string_view kTrailerMark = "tamup nodes.new";  // and its NUL: 16 bytes
constexpr std::size_t kTrailerSize = 32;
constexpr std::size_t kPlaceSize = 8;

void Put64(std::uint8_t* at, std::uint64_t value) {
  EncodeFixed32(at, static_cast<std::uint32_t>(value));
  EncodeFixed32(at + 4, static_cast<std::uint32_t>(value >> 32));
}
std::uint64_t Get64(const std::uint8_t* at) {
  return DecodeFixed32(at) | static_cast<std::uint64_t>(DecodeFixed32(at + 4)) << 32;
}

// How far each record of nodes.dat moves up when the new ones go in at
// `places` of the result: by as many as go in before it.
class MovesUp {
 public:
  explicit MovesUp(const std::vector<std::uint64_t>& places) : before_(places.size()) {
    // The records of nodes.dat before each new one.
    for (std::size_t i = 0; i < places.size(); ++i) before_[i] = places[i] - i;
  }
  std::uint64_t operator()(std::uint64_t record) const {
    return static_cast<std::uint64_t>(std::upper_bound(before_.begin(), before_.end(), record) - before_.begin());
  }

 private:
  std::vector<std::uint64_t> before_;
};

// Writes records one after the other, a chunk at a time.
class ChunkWriter {
 public:
  explicit ChunkWriter(File& file) : file_(file) { chunk_.reserve(kChunkRecords * kSize); }

  std::uint64_t written() const { return written_; }
  Status Put(std::span<const std::uint8_t> record) {
    chunk_.insert(chunk_.end(), record.begin(), record.end());
    ++written_;
    return chunk_.size() < kChunkRecords * kSize ? Status::Ok() : Flush();
  }
  Status Flush() {
    const Status s = file_.Write(chunk_);
    chunk_.clear();
    return s;
  }

 private:
  File& file_;
  std::vector<std::uint8_t> chunk_;
  std::uint64_t written_ = 0;
};

// Every field with its offset. Writing a record and reading it both walk
// this one list, so that the two can never disagree.
template <typename Record, typename Visit>
void ForEachField(Record& r, Visit&& visit) {
  visit(r.Address, kAddress);
  visit(r.SystemName, kSystemName);
  visit(r.SysopName, kSysopName);
  visit(r.Location, kLocation);
  visit(r.Speed, kSpeed);
  visit(r.Number228, kNumber228);
  visit(r.Phone, kPhone);
  visit(r.NodelistFlags, kNodelistFlags);
  visit(r.Text328, kText328);
  visit(r.Text360, kText360);
  visit(r.Text392, kText392);
  visit(r.Text424, kText424);
  visit(r.Text433, kText433);
  visit(r.Text442, kText442);
  visit(r.Byte474, kByte474);
  visit(r.Byte475, kByte475);
  visit(r.Byte476, kByte476);
  visit(r.Text477, kText477);
  visit(r.PackerKey, kPackerKey);
  visit(r.Byte621, kByte621);
  visit(r.Byte622, kByte622);
  visit(r.Text623, kText623);
  visit(r.Text687, kText687);
}

template <std::size_t Width>
void Put(RecordImage& image, const FixedText<Width>& field, std::size_t offset) {
  field.Store(image, offset);
}
void Put(RecordImage& image, std::uint32_t value, std::size_t offset) { image.Put32(offset, value); }
void Put(RecordImage& image, std::uint8_t value, std::size_t offset) { image.Put8(offset, value); }

template <std::size_t Width>
void Get(const RecordImage& image, FixedText<Width>& field, std::size_t offset) {
  field = image.GetText(offset, Width);
}
void Get(const RecordImage& image, std::uint32_t& value, std::size_t offset) { value = image.Get32(offset); }
void Get(const RecordImage& image, std::uint8_t& value, std::size_t offset) { value = image.Get8(offset); }

}  // namespace

RecordImage NodeRecord::Image() const {
  RecordImage image(kSize);
  ForEachField(*this, [&](const auto& field, std::size_t offset) { Put(image, field, offset); });
  return image;
}

NodeRecord NodeRecord::Decode(const RecordImage& image) {
  NodeRecord r;
  ForEachField(r, [&](auto& field, std::size_t offset) { Get(image, field, offset); });
  return r;
}

NodeStore::NodeStore(const std::string& to)
    : data_path_(FolderPrefix(to) + "nodes.dat"), copy_path_(FolderPrefix(to) + "nodes.new") {}

void NodeStore::Clear() {
  static_cast<NodeRecord&>(*this) = NodeRecord{};
  address_ = NodeAddress{};
}

void NodeStore::Load(const RecordImage& image) {
  static_cast<NodeRecord&>(*this) = Decode(image);
  address_ = StoredAddress(image.bytes());
}

Status NodeStore::OpenData() {
  if (data_.is_open()) return Status::Ok();
  return data_.Open(data_path_, platform::kReadWriteCreate);
}

Status NodeStore::Add() {
  return WithCopy([this](File& merged, bool& damaged) { return Insert(merged, damaged); });
}

Status NodeStore::AddAll(const std::vector<NodeRecord>& nodes) {
  if (nodes.empty()) return Status::Ok();
  return WithCopy([&](File& merged, bool& damaged) { return InsertAll(merged, nodes, damaged); });
}

Status NodeStore::WithCopy(const std::function<Status(File& merged, bool& damaged)>& insert) {
  leftover_ = Leftover::None;
  leftover_size_ = 0;
  File merged;
  if (Status s = merged.Open(copy_path_, kCopyMode); !s.ok()) return s;
  // nodes.dat is opened only once nodes.new is, so that a nodes.new that
  // cannot be had leaves no trace, not even an empty nodes.dat.
  const bool opened_here = !data_.is_open();
  Status s = OpenData();
  bool damaged = false;
  if (s.ok()) s = TakeOverLeftover(merged, damaged);
  if (s.ok()) s = insert(merged, damaged);
  if (opened_here) {
    Status closed = data_.Close();
    if (s.ok()) s = closed;
  }
  // nodes.dat not yet what nodes.new holds: nodes.new is the one complete
  // copy and stays, let go of when `merged` is closed.
  if (damaged) return s;
  // Otherwise nodes.dat holds what it had or the whole result, and nodes.new
  // is emptied first, so that should deleting it fail, no later run takes
  // it for a result still to be copied back.
  if (!s.ok()) (void)merged.Truncate(0);
  Status released = merged.DeleteAndClose();
  return s.ok() ? released : s;
}

// A run that was stopped (or could not put nodes.dat back after a failed
// copy back) leaves nodes.new. Ending in its trailer, it holds that run's
// whole result, and nodes.dat is somewhere on the way there: every record
// either as it was or as the result has it, at most one cut between the
// two. The copy back is then done again, as that run would have finished
// it, so that this run adds to that result. Without the trailer, that run
// never touched nodes.dat, and nodes.new is emptied. Anything else is no
// leftover of a run, and changing nothing is all that is safe.
Status NodeStore::TakeOverLeftover(File& merged, bool& unfinished) {
  std::uint64_t length = 0;
  if (Status s = merged.Length(length); !s.ok()) return s;
  if (length == 0) return Status::Ok();
  Journal journal;
  bool whole = false;
  if (Status s = ReadJournal(merged, length, journal, whole); !s.ok()) return s;
  if (whole) {
    unfinished = true;
    bool matches = false;
    if (Status s = MatchesJournal(journal, matches); !s.ok()) return s;
    if (!matches) {
      return Status::Failed(copy_path_, "holds the result of a run that did not finish, but " + data_path_ +
                                            " is no longer as that run left it; nothing was changed (delete " +
                                            copy_path_ + " to keep " + data_path_ + " as it is)");
    }
    if (Status s = CopyBack(merged, journal.count, journal.places); !s.ok()) return s;
    unfinished = false;
    leftover_ = Leftover::Finished;
    leftover_size_ = journal.places.size();
  } else {
    leftover_ = Leftover::Discarded;
    leftover_size_ = length;
  }
  if (Status s = merged.Truncate(0); !s.ok()) return s;
  return merged.Seek(0, Origin::Start);
}

// Reads the trailer and, when there is one, the places and the records
// before it. `whole` false: nodes.new does not end in a trailer that fits
// its length.
Status NodeStore::ReadJournal(File& merged, std::uint64_t length, Journal& journal, bool& whole) {
  whole = false;
  if (length < kTrailerSize) return Status::Ok();
  std::array<std::uint8_t, kTrailerSize> trailer{};
  if (Status s = merged.Seek(static_cast<std::int64_t>(length - kTrailerSize), Origin::Start); !s.ok()) return s;
  std::size_t got = 0;
  if (Status s = merged.Read(trailer, got); !s.ok()) return s;
  if (got != trailer.size()) return Status::Failed(merged.name(), "holds fewer bytes than it did a moment ago");
  if (!std::equal(kTrailerMark.begin(), kTrailerMark.end(), trailer.begin()) || trailer[kTrailerMark.size()] != 0) {
    return Status::Ok();
  }
  journal.count = Get64(trailer.data() + 16);
  const std::uint64_t added = Get64(trailer.data() + 24);
  // Both counts fit the length, so that the sum of their sizes cannot overflow.
  if (added == 0 || journal.count > length || added > length ||
      (journal.count + added) * kSize + added * kPlaceSize + kTrailerSize != length) {
    return Status::Ok();
  }
  journal.records.resize(static_cast<std::size_t>((journal.count + added) * kSize));
  std::vector<std::uint8_t> places(static_cast<std::size_t>(added * kPlaceSize));
  if (Status s = ReadRecords(merged, 0, journal.records); !s.ok()) return s;
  if (Status s = ReadRecords(merged, journal.count + added, places); !s.ok()) return s;
  for (std::size_t i = 0; i < added; ++i) {
    const std::uint64_t place = Get64(places.data() + i * kPlaceSize);
    if (place >= journal.count + added || (i > 0 && place <= journal.places.back())) {
      return Status::Failed(copy_path_, "ends like the result of a run that did not finish, but its places of new "
                                        "nodes are not in order; nothing was changed");
    }
    journal.places.push_back(place);
  }
  whole = true;
  return Status::Ok();
}

// True when nodes.dat is as the copy back of `journal` may have left it:
// every whole record as it was or as the result has it, at most one cut
// between the two, none past the end of the result.
Status NodeStore::MatchesJournal(const Journal& journal, bool& matches) {
  matches = false;
  std::uint64_t length = 0;
  if (Status s = data_.Length(length); !s.ok()) return s;
  const std::uint64_t total = journal.count + journal.places.size();
  if (length < journal.count * kSize || length > total * kSize) return Status::Ok();
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(length / kSize * kSize));
  if (Status s = ReadRecords(data_, 0, stored); !s.ok()) return s;
  const MovesUp moves_up(journal.places);
  const auto record = [](const std::vector<std::uint8_t>& bytes, std::uint64_t at) {
    return std::span(bytes).subspan(static_cast<std::size_t>(at * kSize), kSize);
  };
  unsigned cut = 0;
  for (std::uint64_t at = 0; at < length / kSize; ++at) {
    const auto now = record(stored, at);
    const auto result = record(journal.records, at);
    if (std::equal(now.begin(), now.end(), result.begin())) continue;
    if (at >= journal.count) return Status::Ok();
    const auto before = record(journal.records, at + moves_up(at));
    if (std::equal(now.begin(), now.end(), before.begin())) continue;
    // A write cut short: the result's bytes up to a point, the old ones after it.
    const auto point = std::mismatch(now.begin(), now.end(), result.begin()).first - now.begin();
    if (++cut > 1 || !std::equal(now.begin() + point, now.end(), before.begin() + point)) return Status::Ok();
  }
  matches = true;
  return Status::Ok();
}

// A failure at any step leaves nodes.dat with the records it had, or with
// those and the new one in their order:
// - nodes.new is written whole and synced before nodes.dat is touched; a
//   failure up to there leaves nodes.dat as it was.
// - nodes.dat is then overwritten in place rather than replaced, because
//   the system may hold it open. Only the records from the new one's place
//   on change; those before it are already where they belong.
// - A copy back that fails part way is undone from nodes.new, which still
//   holds every record nodes.dat had (PutBack).
// Only when that undoing fails too is nodes.dat left damaged; nodes.new is
// then kept, as the one complete copy, and the failure says so.
Status NodeStore::Insert(File& merged, bool& damaged) {
  NodeAddress adding;
  adding.Parse(Address.str());
  Address = adding.Text.str();
  const RecordImage record = Image();

  if (Status s = data_.Seek(0, Origin::Start); !s.ok()) return s;
  RecordImage stored(kSize);
  std::uint64_t count = 0;  // whole records of nodes.dat
  std::uint64_t place = 0;  // where the new record goes
  bool placed = false;
  for (;;) {
    std::size_t got = 0;
    if (Status s = data_.Read(stored.bytes(), got); !s.ok()) return s;
    // A partial last record is not carried over; the copy back overwrites it.
    if (got != kSize) break;
    if (!placed && SortsAfter(StoredAddress(stored.bytes()), adding)) {
      if (Status s = merged.Write(record.bytes()); !s.ok()) return s;
      place = count;
      placed = true;
    }
    if (Status s = merged.Write(stored.bytes()); !s.ok()) return s;
    ++count;
  }
  if (!placed) {
    if (Status s = merged.Write(record.bytes()); !s.ok()) return s;
    place = count;
  }
  if (Status s = WriteBack(merged, count, {place}, damaged); !s.ok()) return s;
  address_ = adding;
  return Status::Ok();
}

// Each Add of one node after another puts its node before the first stored
// record greater than it, the nodes added before it included. A record that
// is not greater than some record before it is never that first one: what
// is smaller than it is smaller than that earlier record too. So the nodes,
// sorted and kept in their order where equal, merge with nodes.dat in one
// pass, each before the first record greater than it, and nodes.dat comes
// out as the Adds would leave it, whether it was sorted or not.
//
// The text form of an address reads back as the same address, so a node's
// place is the same whether it is told by the address it was given or by
// the one it is stored with.
Status NodeStore::InsertAll(File& merged, const std::vector<NodeRecord>& nodes, bool& damaged) {
  struct Adding {
    Order order;
    RecordImage record;
  };
  std::vector<Adding> adding;
  adding.reserve(nodes.size());
  for (NodeRecord node : nodes) {
    NodeAddress address;
    address.Parse(node.Address.str());
    node.Address = address.Text.str();
    adding.push_back({OrderOf(address), node.Image()});
  }
  const RecordImage last = adding.back().record;
  std::stable_sort(adding.begin(), adding.end(),
                   [](const Adding& a, const Adding& b) { return a.order < b.order; });

  ChunkWriter out(merged);
  std::vector<std::uint64_t> places;  // of the nodes in nodes.new
  std::size_t next = 0;
  const auto put_adding_before = [&](const Order* bound) {
    for (; next < adding.size() && (bound == nullptr || adding[next].order < *bound); ++next) {
      places.push_back(out.written());
      if (Status s = out.Put(adding[next].record.bytes()); !s.ok()) return s;
    }
    return Status::Ok();
  };

  if (Status s = data_.Seek(0, Origin::Start); !s.ok()) return s;
  std::vector<std::uint8_t> chunk(kChunkRecords * kSize);
  std::uint64_t count = 0;  // whole records of nodes.dat
  for (std::size_t got = chunk.size(); got == chunk.size();) {
    if (Status s = data_.Read(chunk, got); !s.ok()) return s;
    // A partial last record is not carried over; the copy back overwrites it.
    for (std::size_t at = 0; at + kSize <= got; at += kSize, ++count) {
      const std::span<const std::uint8_t> stored = std::span(chunk).subspan(at, kSize);
      const Order order = OrderOf(StoredAddress(stored));
      if (Status s = put_adding_before(&order); !s.ok()) return s;
      if (Status s = out.Put(stored); !s.ok()) return s;
    }
  }
  if (Status s = put_adding_before(nullptr); !s.ok()) return s;
  if (Status s = out.Flush(); !s.ok()) return s;
  if (Status s = WriteBack(merged, count, places, damaged); !s.ok()) return s;
  Load(last);
  return Status::Ok();
}

// nodes.new holds the `count` records of nodes.dat with the new ones at
// `places`; nodes.dat changes from the first of them on. The places follow
// the records, and once both are synced, the trailer that makes nodes.new a
// result to be copied back, synced too before nodes.dat is touched. A copy
// back that fails part way is undone from nodes.new; when that fails too,
// `damaged` says that nodes.new is the one complete copy.
Status NodeStore::WriteBack(File& merged, std::uint64_t count, const std::vector<std::uint64_t>& places,
                            bool& damaged) {
  std::vector<std::uint8_t> tail(places.size() * kPlaceSize);
  for (std::size_t i = 0; i < places.size(); ++i) Put64(tail.data() + i * kPlaceSize, places[i]);
  if (Status s = merged.Write(tail); !s.ok()) return s;
  if (Status s = merged.Sync(); !s.ok()) return s;
  std::array<std::uint8_t, kTrailerSize> trailer{};
  std::copy(kTrailerMark.begin(), kTrailerMark.end(), trailer.begin());
  Put64(trailer.data() + 16, count);
  Put64(trailer.data() + 24, places.size());
  if (Status s = merged.Write(trailer); !s.ok()) return s;
  if (Status s = merged.Sync(); !s.ok()) return s;
  Status s = CopyBack(merged, count, places);
  if (s.ok() || PutBack(merged, count, places).ok()) return s;
  damaged = true;
  return Status::Failed(data_path_,
                        "could not be written whole nor put back as it was (" + s.path() + ": " + s.cause() +
                            "); it may be damaged, and " + copy_path_ +
                            " holds all of its nodes: the next nodes run puts it right from there",
                        s.code());
}

// The records that make nodes.dat longer go first, first to last from its
// old end on, so that it never has a gap: they are the one write that needs
// room the disk may not have, and they overwrite nothing nodes.dat held. The
// records from the first place on follow, last to first, so that each
// record of nodes.dat overwritten already stands further on and a process
// stopped at any moment leaves nodes.dat with every node it had, in order,
// some of them perhaps twice, with nodes.new beside it to finish from. A
// run of records goes in one write when every record it overwrites stands
// past the run, that is, moves up by at least the run's length. After one
// Add that is one record, and so one record at a time.
Status NodeStore::CopyBack(File& merged, std::uint64_t count, const std::vector<std::uint64_t>& places) {
  if (Status s = CopyRecords(merged, count, data_, count, places.size()); !s.ok()) return s;
  const MovesUp moves_up(places);
  std::vector<std::uint8_t> chunk(kChunkRecords * kSize);
  for (std::uint64_t end = count; end > places.front();) {
    std::uint64_t start = end - std::min<std::uint64_t>(kChunkRecords, end - places.front());
    while (start + moves_up(start) < end) ++start;
    const std::span<std::uint8_t> records = std::span(chunk).first(static_cast<std::size_t>(end - start) * kSize);
    if (Status s = ReadRecords(merged, start, records); !s.ok()) return s;
    if (Status s = WriteRecords(data_, start, records); !s.ok()) return s;
    end = start;
  }
  return data_.Sync();
}

// In nodes.new the records nodes.dat had from the first place on stand
// between the new ones. Putting them back overwrites only bytes nodes.dat
// already has, so it needs no new room; then the grown end is cut off.
Status NodeStore::PutBack(File& merged, std::uint64_t count, const std::vector<std::uint64_t>& places) {
  std::uint64_t to = places.front();
  std::uint64_t from = places.front();
  for (std::size_t i = 0; i <= places.size(); ++i) {
    const std::uint64_t end = i < places.size() ? places[i] : count + places.size();
    if (Status s = CopyRecords(merged, from, data_, to, end - from); !s.ok()) return s;
    to += end - from;
    from = end + 1;
  }
  if (Status s = data_.Truncate(count * kSize); !s.ok()) return s;
  return data_.Sync();
}

Status NodeStore::Find(const NodeAddress& address, bool& found) {
  Clear();
  found = false;
  const bool opened_here = !data_.is_open();
  Status s = OpenData();
  if (s.ok()) s = data_.Seek(0, Origin::Start);
  RecordImage stored(kSize);
  while (s.ok() && !found) {
    std::size_t got = 0;
    s = data_.Read(stored.bytes(), got);
    if (!s.ok() || got != kSize) break;
    found = UpperCase(stored.GetText(kAddress, kAddressRoom)) == UpperCase(address.Text.str());
  }
  if (found) Load(stored);
  if (opened_here) {
    Status closed = data_.Close();
    if (s.ok()) s = closed;
  }
  return s;
}

Status NodeStore::Rewind(bool& got) {
  got = false;
  if (Status s = OpenData(); !s.ok()) return s;
  if (Status s = data_.Seek(0, Origin::Start); !s.ok()) return s;
  return ReadNext(got);
}

Status NodeStore::ReadNext(bool& got) {
  got = false;
  if (Status s = OpenData(); !s.ok()) return s;
  RecordImage stored(kSize);
  std::size_t read = 0;
  if (Status s = data_.Read(stored.bytes(), read); !s.ok()) return s;
  got = read == kSize;
  if (got) Load(stored);
  return Status::Ok();
}

}  // namespace tamup
