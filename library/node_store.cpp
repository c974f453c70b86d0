#include "library/node_store.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "library/checksum.h"
#include "library/field_list.h"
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
constexpr std::size_t kChunkRecords = 512;

// The numbers decide, each unsigned, in the order zone, net, node, point;
// the domain, letter case aside, decides only between equal numbers.
using Order = std::pair<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t>, std::string>;

Order OrderOf(const NodeAddress& a) {
  return {std::tuple(a.Zone, a.Net, a.Node, a.Point), UpperCase(a.Domain.str())};
}

// Reads all of `bytes` from `offset` of `source` on.
Status ReadAt(File& source, std::uint64_t offset, std::span<std::uint8_t> bytes) {
  if (Status s = source.Seek(static_cast<std::int64_t>(offset), Origin::Start); !s.ok()) return s;
  std::size_t got = 0;
  if (Status s = source.Read(bytes, got); !s.ok()) return s;
  if (got != bytes.size()) return Status::Failed(source.name(), "holds fewer bytes than were written to it");
  return Status::Ok();
}

Status WriteRecords(File& target, std::uint64_t to, std::span<const std::uint8_t> records) {
  if (Status s = target.Seek(static_cast<std::int64_t>(to * kSize), Origin::Start); !s.ok()) return s;
  return target.Write(records);
}

// nodes.new, in the order it is written:
// - a header: its mark, then the length of nodes.dat and the number of its
//   whole records (8 bytes each) before the run;
// - the records of the result from the first new one on that take the
//   place of records nodes.dat has; those past its end go straight into
//   nodes.dat, only once all of these are synced;
// - the places of the new records in the result, 8 bytes each;
// - a trailer: its mark and the number of new records, written and synced
//   only once the rest of nodes.new and the new end of nodes.dat are.
// Only then are records of nodes.dat overwritten, from nodes.new.
constexpr std::string_view kHeaderMark = "tamup nodes.new";    // and its NUL: 16 bytes
constexpr std::string_view kTrailerMark = "tamup nodes.end";  // likewise
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kTrailerSize = 24;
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
// Writes records one after the other from `offset` of `file` on, a chunk at
// a time; the file may be read elsewhere in between.
class ChunkWriter {
 public:
  ChunkWriter(File& file, std::uint64_t offset) : file_(file), offset_(offset) { chunk_.reserve(kChunkRecords * kSize); }

  Status Put(std::span<const std::uint8_t> record) {
    chunk_.insert(chunk_.end(), record.begin(), record.end());
    return chunk_.size() < kChunkRecords * kSize ? Status::Ok() : Flush();
  }
  Status Flush() {
    if (chunk_.empty()) return Status::Ok();
    Status s = file_.Seek(static_cast<std::int64_t>(offset_), Origin::Start);
    if (s.ok()) s = file_.Write(chunk_);
    offset_ += chunk_.size();
    chunk_.clear();
    return s;
  }

 private:
  File& file_;
  std::uint64_t offset_;
  std::vector<std::uint8_t> chunk_;
};

// Every field with its offset. Writing a record and reading it both walk
// this one list, so that the two can never disagree.
constexpr FieldList kFields(
    MakeField("Address", kAddress, FieldKind::Text, &NodeRecord::Address),
    MakeField("SystemName", kSystemName, FieldKind::Text, &NodeRecord::SystemName),
    MakeField("SysopName", kSysopName, FieldKind::Text, &NodeRecord::SysopName),
    MakeField("Location", kLocation, FieldKind::Text, &NodeRecord::Location),
    MakeField("Speed", kSpeed, FieldKind::Number, &NodeRecord::Speed),
    MakeField("Number228", kNumber228, FieldKind::Number, &NodeRecord::Number228),
    MakeField("Phone", kPhone, FieldKind::Text, &NodeRecord::Phone),
    MakeField("NodelistFlags", kNodelistFlags, FieldKind::Text, &NodeRecord::NodelistFlags),
    MakeField("Text328", kText328, FieldKind::Text, &NodeRecord::Text328),
    MakeField("Text360", kText360, FieldKind::Text, &NodeRecord::Text360),
    MakeField("Text392", kText392, FieldKind::Text, &NodeRecord::Text392),
    MakeField("Text424", kText424, FieldKind::Text, &NodeRecord::Text424),
    MakeField("Text433", kText433, FieldKind::Text, &NodeRecord::Text433),
    MakeField("Text442", kText442, FieldKind::Text, &NodeRecord::Text442),
    MakeField("Byte474", kByte474, FieldKind::Number, &NodeRecord::Byte474),
    MakeField("Byte475", kByte475, FieldKind::Number, &NodeRecord::Byte475),
    MakeField("Byte476", kByte476, FieldKind::Number, &NodeRecord::Byte476),
    MakeField("Text477", kText477, FieldKind::Text, &NodeRecord::Text477),
    MakeField("PackerKey", kPackerKey, FieldKind::Text, &NodeRecord::PackerKey),
    MakeField("Byte621", kByte621, FieldKind::Number, &NodeRecord::Byte621),
    MakeField("Byte622", kByte622, FieldKind::Number, &NodeRecord::Byte622),
    MakeField("Text623", kText623, FieldKind::Text, &NodeRecord::Text623),
    MakeField("Text687", kText687, FieldKind::Text, &NodeRecord::Text687));

}  // namespace

struct NodeStore::Adding {
  Order order;
  std::span<const std::uint8_t> record;
};

RecordImage NodeRecord::Image() const {
  RecordImage image(kSize);
  EncodeFields<kFields>(*this, image);
  return image;
}

NodeRecord NodeRecord::Decode(const RecordImage& image) {
  NodeRecord r;
  kFields.Decode(image, r);
  return r;
}

std::vector<FieldInfo> NodeRecord::Fields() { return kFields.Describe(); }

bool NodeSortsBefore(const NodeAddress& a, const NodeAddress& b) { return OrderOf(a) < OrderOf(b); }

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
  // One node is stored as all at once would store it: the same bytes.
  return AddAll({Image()});
}

Status NodeStore::AddAll(std::vector<RecordImage> nodes) {
  if (nodes.empty()) return Status::Ok();
  return WithCopy([&](File& merged, bool& damaged) { return InsertAll(merged, nodes, damaged); });
}

Status NodeStore::WithCopy(const std::function<Status(File& merged, bool& damaged)>& insert) {
  leftover_ = Leftover::None;
  leftover_size_ = 0;
  leftover_cut_ = 0;
  File merged;
  if (Status s = merged.Open(copy_path_, kCopyMode); !s.ok()) return s;
  // A nodes.new that holds anything is another run's, and stays until it is
  // dealt with.
  std::uint64_t left = 0;
  Status s = merged.Length(left);
  bool damaged = !s.ok() || left > 0;
  // nodes.dat is opened only once nodes.new is, so that a nodes.new that
  // cannot be had leaves no trace, not even an empty nodes.dat.
  const bool opened_here = !data_.is_open();
  if (s.ok()) s = OpenData();
  if (s.ok() && left > 0) s = TakeOverLeftover(merged, left, damaged);
  if (s.ok()) s = insert(merged, damaged);
  if (opened_here) {
    Status closed = data_.Close();
    if (s.ok()) s = closed;
  }
  // nodes.dat not as it was nor the whole result: nodes.new tells the next
  // run how to put it right and stays, let go of when `merged` is closed.
  if (damaged) return s;
  // Otherwise nodes.dat holds what it had or the whole result, and nodes.new
  // is emptied first, so that should deleting it fail, no later run takes
  // it for a run still to be finished.
  if (!s.ok()) (void)merged.Truncate(0);
  Status released = merged.DeleteAndClose();
  return s.ok() ? released : s;
}

// A run that was stopped (or could not put nodes.dat right after a failure)
// leaves nodes.new, and nodes.dat as far as that run got:
// - nodes.new ends in its trailer: it holds all that run's result did not
//   find in nodes.dat, and nodes.dat is on its way there, every record
//   either as it was or as the result has it, at most one cut between the
//   two. The copy back is done again, as that run would have finished it,
//   so that this run adds to that result.
// - it begins with its header only: that run overwrote no record, and
//   nodes.dat is cut back to the records it had; nodes.new is emptied.
// - without even the header, that run never touched nodes.dat.
// Anything else is no leftover of a run, and changing nothing is all that
// is safe.
Status NodeStore::TakeOverLeftover(File& merged, std::uint64_t length, bool& unfinished) {
  Journal journal;
  if (Status s = ReadJournal(merged, length, journal); !s.ok()) return s;
  if (journal.whole) {
    bool matches = false;
    if (Status s = MatchesJournal(merged, journal, matches); !s.ok()) return s;
    if (!matches) return NotALeftover("is no longer as that run left it");
    if (Status s = CopyBack(merged, journal.count, journal.places); !s.ok()) {
      return Status::Failed(data_path_,
                            "could not be completed from " + copy_path_ + " (" + s.path() + ": " + s.cause() + "); " +
                                copy_path_ + " stays, for the next nodes run to complete it",
                            s.code());
    }
    leftover_ = Leftover::Finished;
    leftover_size_ = journal.places.size();
  } else {
    if (journal.header) {
      std::uint64_t now = 0;
      if (Status s = data_.Length(now); !s.ok()) return s;
      if (now < journal.count * kSize) return NotALeftover("has fewer nodes than that run found in it");
      if (now > journal.length) {
        if (Status s = data_.Truncate(journal.count * kSize); !s.ok()) return s;
        if (Status s = data_.Sync(); !s.ok()) return s;
        leftover_cut_ = now - journal.count * kSize;
      }
    }
    leftover_ = Leftover::Discarded;
    leftover_size_ = length;
  }
  if (Status s = merged.Truncate(0); !s.ok()) return s;
  unfinished = false;
  return merged.Seek(0, Origin::Start);
}

Status NodeStore::NotALeftover(const std::string& what) const {
  return Status::Failed(copy_path_, "is left from a run that did not finish, but " + data_path_ + " " + what +
                                        "; nothing was changed (delete " + copy_path_ + " to keep " + data_path_ +
                                        " as it is)");
}

// Reads the header and, when nodes.new also ends in a trailer that fits
// its length, the places and the records before them.
Status NodeStore::ReadJournal(File& merged, std::uint64_t length, Journal& journal) {
  if (length < kHeaderSize) return Status::Ok();
  std::array<std::uint8_t, kHeaderSize> header{};
  if (Status s = ReadAt(merged, 0, header); !s.ok()) return s;
  if (!std::equal(kHeaderMark.begin(), kHeaderMark.end(), header.begin()) || header[kHeaderMark.size()] != 0) {
    return Status::Ok();
  }
  journal.length = Get64(header.data() + 16);
  journal.count = Get64(header.data() + 24);
  if (journal.length / kSize != journal.count) {
    return Status::Failed(copy_path_, "does not hold what a run of tamup leaves; nothing was changed");
  }
  journal.header = true;

  std::array<std::uint8_t, kTrailerSize> trailer{};
  if (length < kHeaderSize + kTrailerSize) return Status::Ok();
  if (Status s = ReadAt(merged, length - kTrailerSize, trailer); !s.ok()) return s;
  if (!std::equal(kTrailerMark.begin(), kTrailerMark.end(), trailer.begin()) || trailer[kTrailerMark.size()] != 0) {
    return Status::Ok();
  }
  // Every count fits the length, so that no size computed from them overflows.
  const std::uint64_t added = Get64(trailer.data() + 16);
  const std::uint64_t rest = length - kHeaderSize - kTrailerSize;
  if (added == 0 || added > rest / kPlaceSize || (rest - added * kPlaceSize) % kSize != 0) return Status::Ok();
  const std::uint64_t held = (rest - added * kPlaceSize) / kSize;
  std::vector<std::uint8_t> places(static_cast<std::size_t>(added * kPlaceSize));
  if (Status s = ReadAt(merged, kHeaderSize + held * kSize, places); !s.ok()) return s;
  for (std::size_t i = 0; i < added; ++i) {
    const std::uint64_t place = Get64(places.data() + i * kPlaceSize);
    if (place >= journal.count + added || (i > 0 && place <= journal.places.back())) return Status::Ok();
    journal.places.push_back(place);
  }
  const std::uint64_t first = journal.places.front();
  if (held != (first < journal.count ? journal.count - first : 0)) return Status::Ok();
  journal.whole = true;
  return Status::Ok();
}

// True when nodes.dat is as the copy back of `journal` may have left it:
// its new end whole, and every record from the first new one's place on
// either as it was or as the result has it, at most one cut between the
// two.
Status NodeStore::MatchesJournal(File& merged, const Journal& journal, bool& matches) {
  matches = false;
  std::uint64_t length = 0;
  if (Status s = data_.Length(length); !s.ok()) return s;
  const std::uint64_t total = journal.count + journal.places.size();
  if (length != total * kSize) return Status::Ok();
  const std::uint64_t first = journal.places.front();
  if (first >= journal.count) {
    matches = true;
    return Status::Ok();
  }
  // From the first place on: nodes.dat now, and the result.
  std::vector<std::uint8_t> now(static_cast<std::size_t>((total - first) * kSize));
  std::vector<std::uint8_t> result(now.size());
  if (Status s = ReadAt(data_, first * kSize, now); !s.ok()) return s;
  const std::size_t held = static_cast<std::size_t>((journal.count - first) * kSize);
  if (Status s = ReadAt(merged, kHeaderSize, std::span(result).first(held)); !s.ok()) return s;
  std::copy(now.begin() + static_cast<std::ptrdiff_t>(held), now.end(), result.begin() + static_cast<std::ptrdiff_t>(held));
  const MovesUp moves_up(journal.places);
  const auto record = [&](const std::vector<std::uint8_t>& bytes, std::uint64_t at) {
    return std::span(bytes).subspan(static_cast<std::size_t>((at - first) * kSize), kSize);
  };
  unsigned cut = 0;
  for (std::uint64_t at = first; at < journal.count; ++at) {
    const auto stored = record(now, at);
    const auto after = record(result, at);
    const auto before = record(result, at + moves_up(at));
    if (std::equal(stored.begin(), stored.end(), after.begin())) continue;
    if (std::equal(stored.begin(), stored.end(), before.begin())) continue;
    // A write cut short: the result's bytes up to a point, the old ones after it.
    const auto point = std::mismatch(stored.begin(), stored.end(), after.begin()).first - stored.begin();
    if (++cut > 1 || !std::equal(stored.begin() + point, stored.end(), before.begin() + point)) return Status::Ok();
  }
  matches = true;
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
//
// A failure at any step leaves nodes.dat with the records it had, or with
// those and all the new ones in their order:
// - records of nodes.dat are overwritten only once nodes.new holds every
//   record they are overwritten with, and the new end of nodes.dat is
//   whole, all of it synced; a failure up to there cuts nodes.dat back to
//   the records it had.
// - nodes.dat is overwritten in place rather than replaced, because the
//   system may hold it open. Only the records from the first new one's
//   place on change; those before it are already where they belong.
// - A copy back that fails part way is undone (PutBack).
// Only when that undoing fails too is nodes.dat left damaged; nodes.new is
// then kept, for the next run to put it right, and the failure says so.
Status NodeStore::InsertAll(File& merged, std::vector<RecordImage>& nodes, bool& damaged) {
  // Each record with its Address in the text form.
  std::vector<Adding> adding;
  adding.reserve(nodes.size());
  for (RecordImage& record : nodes) {
    const NodeAddress address = StoredAddress(record.bytes());
    record.PutText(kAddress, kAddressRoom, address.Text.str());
    adding.push_back({OrderOf(address), record.bytes()});
  }
  const RecordImage& last = nodes.back();
  std::stable_sort(adding.begin(), adding.end(),
                   [](const Adding& a, const Adding& b) { return a.order < b.order; });

  std::uint64_t length = 0;
  if (Status s = data_.Length(length); !s.ok()) return s;
  const std::uint64_t count = length / kSize;  // whole records of nodes.dat
  std::vector<std::uint64_t> places;           // of the new records in the result
  bool grown = false;
  Status s = Merge(merged, adding, length, places, grown);
  if (s.ok()) s = Seal(merged, count, places);
  if (!s.ok()) return grown ? CutBack(s, count, damaged) : s;
  if (Status s = WriteBack(merged, count, places, damaged); !s.ok()) return s;
  Load(last);
  return Status::Ok();
}

// Writes the header, then the result from the first new record on: into
// nodes.new where it takes the place of records nodes.dat has, and past its
// end straight into nodes.dat, once nodes.new is synced. `grown` tells
// whether nodes.dat was written to.
Status NodeStore::Merge(File& merged, const std::vector<Adding>& adding, std::uint64_t length,
                        std::vector<std::uint64_t>& places, bool& grown) {
  const std::uint64_t count = length / kSize;
  std::array<std::uint8_t, kHeaderSize> header{};
  std::copy(kHeaderMark.begin(), kHeaderMark.end(), header.begin());
  Put64(header.data() + 16, length);
  Put64(header.data() + 24, count);
  if (Status s = merged.Write(header); !s.ok()) return s;

  ChunkWriter held(merged, kHeaderSize);
  ChunkWriter end(data_, count * kSize);
  std::uint64_t index = 0;  // in the result
  const auto put = [&](std::span<const std::uint8_t> record, bool added) {
    if (added) places.push_back(index);
    const std::uint64_t at = index++;
    if (places.empty()) return Status::Ok();  // nodes.dat has it there already
    if (at < count) return held.Put(record);
    if (!grown) {
      if (Status s = held.Flush(); !s.ok()) return s;
      if (Status s = merged.Sync(); !s.ok()) return s;
      grown = true;
    }
    return end.Put(record);
  };
  std::size_t next = 0;
  const auto put_adding_before = [&](const Order* bound) {
    for (; next < adding.size() && (bound == nullptr || adding[next].order < *bound); ++next) {
      if (Status s = put(adding[next].record, true); !s.ok()) return s;
    }
    return Status::Ok();
  };

  std::vector<std::uint8_t> chunk(kChunkRecords * kSize);
  for (std::uint64_t read = 0; read < count;) {
    const std::span<std::uint8_t> records =
        std::span(chunk).first(static_cast<std::size_t>(std::min<std::uint64_t>(kChunkRecords, count - read)) * kSize);
    // A partial last record is not carried over; the new end overwrites it.
    if (Status s = ReadAt(data_, read * kSize, records); !s.ok()) return s;
    for (std::size_t at = 0; at < records.size(); at += kSize) {
      const std::span<const std::uint8_t> stored = records.subspan(at, kSize);
      const Order order = OrderOf(StoredAddress(stored));
      if (Status s = put_adding_before(&order); !s.ok()) return s;
      if (Status s = put(stored, false); !s.ok()) return s;
    }
    read += records.size() / kSize;
  }
  if (Status s = put_adding_before(nullptr); !s.ok()) return s;
  return end.Flush();
}

// Once the new end of nodes.dat is synced, the places follow the records
// in nodes.new, and once they are synced too, the trailer that lets the
// next run finish the copy back, synced before any record of nodes.dat is
// overwritten.
Status NodeStore::Seal(File& merged, std::uint64_t count, const std::vector<std::uint64_t>& places) {
  if (Status s = data_.Sync(); !s.ok()) return s;
  std::vector<std::uint8_t> tail(places.size() * kPlaceSize);
  for (std::size_t i = 0; i < places.size(); ++i) Put64(tail.data() + i * kPlaceSize, places[i]);
  const std::uint64_t held = places.front() < count ? count - places.front() : 0;
  if (Status s = merged.Seek(static_cast<std::int64_t>(kHeaderSize + held * kSize), Origin::Start); !s.ok()) return s;
  if (Status s = merged.Write(tail); !s.ok()) return s;
  if (Status s = merged.Sync(); !s.ok()) return s;
  std::array<std::uint8_t, kTrailerSize> trailer{};
  std::copy(kTrailerMark.begin(), kTrailerMark.end(), trailer.begin());
  Put64(trailer.data() + 16, places.size());
  if (Status s = merged.Write(trailer); !s.ok()) return s;
  return merged.Sync();
}

// A failure before any record of nodes.dat was overwritten: the new end is
// cut off again. When even that fails, nodes.new stays, for the next run to
// cut it off.
Status NodeStore::CutBack(const Status& failure, std::uint64_t count, bool& damaged) {
  if (data_.Truncate(count * kSize).ok()) return failure;
  damaged = true;
  return Status::Failed(data_path_,
                        "could not be written whole nor cut back to its " + std::to_string(count) + " nodes (" +
                            failure.path() + ": " + failure.cause() + "); " + copy_path_ +
                            " stays, for the next nodes run to cut it back",
                        failure.code());
}

// The trailer is synced: from here on nodes.new finishes what a stop
// leaves. A copy back that fails part way is undone; when that fails too,
// `damaged` says that nodes.new is needed to put nodes.dat right.
Status NodeStore::WriteBack(File& merged, std::uint64_t count, const std::vector<std::uint64_t>& places,
                            bool& damaged) {
  Status s = CopyBack(merged, count, places);
  if (s.ok() || PutBack(merged, count, places).ok()) return s;
  damaged = true;
  return Status::Failed(data_path_,
                        "could not be written whole nor put back as it was (" + s.path() + ": " + s.cause() +
                            "); it may be damaged, and " + copy_path_ +
                            " holds all of its nodes: the next nodes run puts it right from there",
                        s.code());
}

// The records from the first place on go last to first, so that each
// record of nodes.dat overwritten already stands further on (the new end
// included) and a process stopped at any moment leaves nodes.dat with
// every node it had, in order, some of them perhaps twice, with nodes.new
// beside it to finish from. A run of records goes in one write when every
// record it overwrites stands past the run, that is, moves up by at least
// the run's length: by as many nodes as go in before it.
Status NodeStore::CopyBack(File& merged, std::uint64_t count, const std::vector<std::uint64_t>& places) {
  const std::uint64_t first = places.front();
  const MovesUp moves_up(places);
  std::vector<std::uint8_t> chunk(kChunkRecords * kSize);
  for (std::uint64_t end = count; end > first;) {
    std::uint64_t start = end - std::min<std::uint64_t>(kChunkRecords, end - first);
    while (start + moves_up(start) < end) ++start;
    const std::span<std::uint8_t> records = std::span(chunk).first(static_cast<std::size_t>(end - start) * kSize);
    if (Status s = ReadAt(merged, kHeaderSize + (start - first) * kSize, records); !s.ok()) return s;
    if (Status s = WriteRecords(data_, start, records); !s.ok()) return s;
    end = start;
  }
  return data_.Sync();
}

// The records nodes.dat had from the first place on stand in the result
// between the new ones: those up to its old end in nodes.new, the others in
// its new end, which the copy back leaves alone. Putting them back first to
// last overwrites only records already put back or read; then the new end
// is cut off.
Status NodeStore::PutBack(File& merged, std::uint64_t count, const std::vector<std::uint64_t>& places) {
  const std::uint64_t first = places.front();
  std::vector<std::uint8_t> chunk(kChunkRecords * kSize);
  std::uint64_t to = first;
  for (std::size_t i = 0; i <= places.size(); ++i) {
    std::uint64_t from = i == 0 ? first : places[i - 1] + 1;
    const std::uint64_t end = i < places.size() ? places[i] : count + places.size();
    while (from < end) {
      // Records of the result before the old end are in nodes.new.
      const std::uint64_t stop = from < count ? std::min(end, count) : end;
      const std::span<std::uint8_t> records =
          std::span(chunk).first(static_cast<std::size_t>(std::min<std::uint64_t>(kChunkRecords, stop - from)) * kSize);
      const Status read = from < count ? ReadAt(merged, kHeaderSize + (from - first) * kSize, records)
                                       : ReadAt(data_, from * kSize, records);
      if (!read.ok()) return read;
      if (Status s = WriteRecords(data_, to, records); !s.ok()) return s;
      from += records.size() / kSize;
      to += records.size() / kSize;
    }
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
