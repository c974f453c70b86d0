#include "library/node_store.h"

#include <algorithm>
#include <span>
#include <vector>

#include "library/checksum.h"
#include "library/file_names.h"
#include "library/folder.h"
#include "library/held_keys.h"
#include "library/node_batch.h"
#include "library/node_journal.h"
#include "library/record_chunks.h"
#include "record/field_list.h"

namespace tamup {

using platform::Origin;
using platform::Status;

namespace {

// The field read in place, and the record's size.
constexpr std::size_t kSize = kNodeFields.end();
constexpr std::size_t kAddress = OffsetOf(kNodeFields, &NodeRecord::Address);
constexpr std::size_t kAddressRoom = decltype(NodeRecord::Address)::kWidth;
// nodes.dat is read some 1 MiB at a time.
constexpr std::size_t kChunkRecords = 1456;

// The Address field of a record, as it stands.
std::string TextIn(std::span<const std::uint8_t> record) {
  const auto room = record.subspan(kAddress, kAddressRoom);
  return {reinterpret_cast<const char*>(room.data()),
          static_cast<std::size_t>(std::find(room.begin(), room.end(), 0) - room.begin())};
}

}  // namespace

NodeStore::NodeStore(platform::Env& env, const std::string& to)
    : env_(env),
      folder_(to),
      data_path_(FolderPrefix(to) + new_file::kNodesDat),
      copy_path_(FolderPrefix(to) + "nodes.new") {}

void NodeStore::Clear() {
  static_cast<NodeRecord&>(*this) = NodeRecord{};
  address_ = NodeAddress{};
}

void NodeStore::Load(const RecordImage& image) {
  static_cast<NodeRecord&>(*this) = DecodeAs<kNodeFields>(image);
  address_ = StoredAddress(image.bytes());
}

Status NodeStore::OpenData() {
  if (data_.is_open()) return Status::Ok();
  return data_.Open(env_, data_path_, platform::kReadWriteCreate);
}

Status NodeStore::Add() {
  // One node is stored as all at once would store it: the same bytes.
  NodeBatch one(env_, folder_, 1);
  if (Status s = one.Put(ImageOf<kNodeFields>(*this)); !s.ok()) return s;
  return AddAll(one);
}

Status NodeStore::AddAll(NodeBatch& nodes) {
  if (nodes.empty()) return Status::Ok();
  if (Status s = nodes.Start(); !s.ok()) return s;
  return Store(nodes);
}

Status NodeStore::Store(NodeBatch& nodes) {
  took_leftover_ = false;
  NodesJournal journal(env_, copy_path_, data_path_);
  if (Status s = journal.Open(); !s.ok()) return s;
  // nodes.dat is opened only once nodes.new is, so that a nodes.new that
  // cannot be had leaves no trace, not even an empty nodes.dat.
  const bool opened_here = !data_.is_open();
  Status s = OpenData();
  bool keep = !s.ok() && journal.left();  // a nodes.new not looked at yet may be another run's
  if (s.ok()) s = journal.TakeOver(data_, warnings_, took_leftover_, keep);
  if (s.ok()) s = InsertAll(journal, nodes, keep);
  if (opened_here) {
    Status closed = data_.Close();
    if (s.ok()) s = closed;
  }
  if (keep) {
    journal.Keep();
    return s;
  }
  // nodes.dat holds what it had or the whole result: nodes.new is this
  // run's to remove.
  Status removed = journal.Finish();
  return s.ok() ? removed : s;
}

// Each Add of one node after another puts its node before the first stored
// record greater than it, the nodes added before it included. A record that
// is not greater than some record before it is never that first one: what
// is smaller than it is smaller than that earlier record too. So the nodes,
// sorted and kept in their order where equal, merge with nodes.dat in one
// pass, each before the first record greater than it, and nodes.dat comes
// out as the Adds would leave it, whether it was sorted or not.
//
// nodes.dat is changed in place rather than replaced, because the system
// may hold it open, and only from the first new record's place on: the
// records before it are already where they belong. What it is to hold from
// there is written whole into nodes.new and synced before nodes.dat is
// touched, so a failure up to there leaves nodes.dat as it was. A change of
// nodes.dat that fails part way is undone from nodes.new; only when that
// fails too is nodes.dat left on its way, and nodes.new kept for the next
// run to finish it, as the failure says.
Status NodeStore::InsertAll(NodesJournal& journal, NodeBatch& nodes, bool& keep) {
  std::uint64_t length = 0;
  if (Status s = data_.Length(length); !s.ok()) return s;
  bool in_order = true;
  if (Status s = Merge(journal, nodes, length, in_order); !s.ok()) return s;
  if (Status s = journal.Seal(); !s.ok()) return s;
  if (!in_order) {
    if (Status s = CountHeldInAnyOrder(journal); !s.ok()) return s;
  }
  if (Status s = journal.Apply(data_); !s.ok()) {
    if (journal.Undo(data_).ok()) return s;
    keep = true;
    return Status::Failed(data_path_,
                          "could not be written whole nor put back as it was (" + s.path() + ": " + s.cause() +
                              "); it may be damaged, and " + copy_path_ +
                              " holds all of its nodes: the next nodes run puts it right from there",
                          s.os_error());
  }
  Load(nodes.last());
  return Status::Ok();
}

// Reads nodes.dat once, in order, and the nodes in order, and writes the
// result from the first new record on into nodes.new. A partial last record
// is not carried over; the result overwrites it.
//
// The same pass tells which of the nodes have an address nodes.dat held: in
// a nodes.dat in order, the records of a node's place all come right before
// it, as the last records of one place read, so those are all it is looked
// for among; and since the canonical texts of one place differ only in
// their domain's letter case, their domains are all that is kept of them.
// `in_order` is false for a nodes.dat that is not in order, for
// which that is not so.
Status NodeStore::Merge(NodesJournal& journal, NodeBatch& adding, std::uint64_t length, bool& in_order) {
  const std::uint64_t count = length / kSize;
  stored_before_ = count;
  held_before_ = 0;
  platform::FileIdentity identity;
  if (Status s = data_.Identity(identity); !s.ok()) return s;
  ChunkReader stored(data_, kSize, 0, count, kChunkRecords);
  std::uint64_t index = 0;  // in the result
  bool begun = false;
  NodeOrder place;                    // of the last records read
  std::vector<std::string> at_place;  // the domains of their addresses
  const auto put_adding_before = [&](const NodeOrder* bound) {
    for (;;) {
      const NodeOrder* next = nullptr;
      if (Status s = adding.Head(next); !s.ok()) return s;
      if (next == nullptr || (bound != nullptr && !(*next < *bound))) return Status::Ok();
      if (!begun) {
        if (Status s = journal.Begin(identity, length, index, adding.size()); !s.ok()) return s;
        begun = true;
      }
      const bool at_their_place = !at_place.empty() && *next == place;
      std::span<const std::uint8_t> record;
      if (Status s = adding.Take(record); !s.ok()) return s;
      if (at_their_place) {
        const std::string address = TextIn(record);
        const auto& numbers = place.first;
        held_before_ += std::any_of(at_place.begin(), at_place.end(),
                                    [&](const std::string& domain) {
                                      const auto& [zone, net, node, point] = numbers;
                                      return AddressText(zone, net, node, point, domain) == address;
                                    })
                            ? 1
                            : 0;
      }
      if (Status s = journal.Put(record, true); !s.ok()) return s;
      ++index;
    }
  };
  for (std::uint64_t i = 0; i < count; ++i) {
    std::span<const std::uint8_t> record;
    if (Status s = stored.At(i, record); !s.ok()) return s;
    std::string_view domain;
    NodeOrder order = StoredOrder(record, domain);
    if (Status s = put_adding_before(&order); !s.ok()) return s;
    if (order != place || at_place.empty()) {
      in_order = in_order && (at_place.empty() || place < order);
      place = std::move(order);
      at_place.clear();
    }
    at_place.emplace_back(domain);
    // Before the first new record nodes.dat has it in place already.
    if (begun) {
      if (Status s = journal.Put(record, false); !s.ok()) return s;
    }
    ++index;
  }
  return put_adding_before(nullptr);
}

Status NodeStore::CountHeldInAnyOrder(NodesJournal& journal) {
  HeldKeys held;
  if (Status s = held.Load(env_, data_path_, kSize,
                           [](const RecordImage& record) -> std::optional<std::string> {
                             return StoredAddress(record.bytes()).Text.str();
                           });
      !s.ok()) {
    return s;
  }
  if (Status s = journal.ForEachAdded([&](std::span<const std::uint8_t> record) { held.Add(TextIn(record)); });
      !s.ok()) {
    return s;
  }
  held_before_ = held.added_held();
  return Status::Ok();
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
