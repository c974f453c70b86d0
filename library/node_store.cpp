#include "library/node_store.h"

#include <algorithm>
#include <span>
#include <thread>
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

// nodes.new: emptied once held, and held by one process at a time.
constexpr platform::OpenMode kLockMode{platform::Access::ReadWrite, true, true, platform::Sharing::Exclusive};
constexpr std::chrono::milliseconds kLockPause{20};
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

std::string WaitText(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " seconds";
  return std::to_string(wait.count()) + " ms";
}

// Every field with its offset. Writing a record and reading it both walk
// this one list, so that the two can never disagree.
const FieldList kFields(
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

RecordImage NodeRecord::Image() const {
  RecordImage image(kSize);
  kFields.Encode(*this, image);
  return image;
}

NodeRecord NodeRecord::Decode(const RecordImage& image) {
  NodeRecord r;
  kFields.Decode(image, r);
  return r;
}

std::vector<FieldInfo> NodeRecord::Fields() { return kFields.Describe(); }

bool NodeSortsBefore(const NodeAddress& a, const NodeAddress& b) { return OrderOf(a) < OrderOf(b); }

NodeStore::NodeStore(const std::string& to, std::chrono::milliseconds lock_wait)
    : data_path_(FolderPrefix(to) + "nodes.dat"), lock_path_(FolderPrefix(to) + "nodes.new"), lock_wait_(lock_wait) {}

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
  return UnderLock([this](File& merged, bool& damaged) { return Insert(merged, damaged); });
}

Status NodeStore::AddAll(const std::vector<NodeRecord>& nodes) {
  if (nodes.empty()) return Status::Ok();
  return UnderLock([&](File& merged, bool& damaged) { return InsertAll(merged, nodes, damaged); });
}

Status NodeStore::UnderLock(const std::function<Status(File& merged, bool& damaged)>& insert) {
  File merged;
  if (Status s = TakeLock(merged); !s.ok()) return s;
  // nodes.dat is opened only once the lock is held, so that giving up on
  // the lock leaves no trace, not even an empty nodes.dat.
  const bool opened_here = !data_.is_open();
  Status s = OpenData();
  bool damaged = false;
  if (s.ok()) s = insert(merged, damaged);
  if (opened_here) {
    Status closed = data_.Close();
    if (s.ok()) s = closed;
  }
  // nodes.dat damaged: nodes.new is the one complete copy and stays, let go
  // of when `merged` is closed.
  if (damaged) return s;
  Status released = merged.DeleteAndClose();
  return s.ok() ? released : s;
}

// The process holding nodes.new is in the middle of an insertion of its
// own, which takes moments, so a held nodes.new is waited for; but only for
// so long, so that a batch file never hangs. Any other failure to open it
// (a folder that does not exist) cannot go away by waiting.
Status NodeStore::TakeLock(File& merged) {
  const auto give_up = std::chrono::steady_clock::now() + lock_wait_;
  for (;;) {
    Status s = merged.Open(lock_path_, kLockMode);
    if (!s.busy()) return s;
    if (std::chrono::steady_clock::now() >= give_up) {
      return Status::Failed(lock_path_, "still in use by another run after " + WaitText(lock_wait_), s.code());
    }
    std::this_thread::sleep_for(kLockPause);
  }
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
// `places`; nodes.dat changes from the first of them on. nodes.new is synced
// before nodes.dat is touched. A copy back that fails part way is undone
// from nodes.new; when that fails too, `damaged` says that nodes.new is the
// one complete copy.
Status NodeStore::WriteBack(File& merged, std::uint64_t count, const std::vector<std::uint64_t>& places,
                            bool& damaged) {
  if (Status s = merged.Sync(); !s.ok()) return s;
  Status s = CopyBack(merged, count, places);
  if (s.ok() || PutBack(merged, count, places).ok()) return s;
  damaged = true;
  return Status::Failed(data_path_,
                        "could not be written whole nor put back as it was (" + s.path() + ": " + s.cause() +
                            "); it may be damaged, and " + lock_path_ + " holds all of its nodes",
                        s.code());
}

// The records that make nodes.dat longer go first: they are the one write
// that needs room the disk may not have, and they overwrite nothing nodes.dat
// held. The records from the first place on follow, last to first, so that
// each record of nodes.dat overwritten already stands further on and a
// process killed at any moment leaves nodes.dat with every node it had, in
// order, some of them perhaps twice. A run of records goes in one write when
// every record it overwrites stands past the run, that is, moves up by at
// least the run's length: by as many nodes as go in before it. After one
// Add that is one record, and so one record at a time.
Status NodeStore::CopyBack(File& merged, std::uint64_t count, const std::vector<std::uint64_t>& places) {
  // The records of nodes.dat before each new node, in order.
  std::vector<std::uint64_t> before(places.size());
  for (std::size_t i = 0; i < places.size(); ++i) before[i] = places[i] - i;
  const auto moves_up = [&](std::uint64_t record) {
    return static_cast<std::uint64_t>(std::upper_bound(before.begin(), before.end(), record) - before.begin());
  };
  std::vector<std::uint8_t> chunk(kChunkRecords * kSize);
  for (std::uint64_t end = count + places.size(); end > places.front();) {
    std::uint64_t start = end - std::min<std::uint64_t>(kChunkRecords, end - places.front());
    while (start < count && start + moves_up(start) < end) ++start;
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
