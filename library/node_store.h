#pragma once

// nodes.dat: one 719-byte record per node, no header, kept sorted by network
// address. Each Add puts one record at its place by merging nodes.dat with
// it into nodes.new and copying the result back in place, since a running
// BBS and the sysop's links hold nodes.dat by its identity. nodes.new stays
// only when that copy back was not finished; the next Add or AddAll
// finishes it or undoes it first, and only when nodes.new shows that
// nodes.dat is still as that run left it. Two processes must not add to one
// nodes.dat at once: a caller takes its turn at nodes.dat (RunLock) around
// them.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "library/file_warning.h"
#include "library/node_address.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/status.h"
#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup {

// One record of nodes.dat. Fields the new release gives no name are named by
// their offset.
struct NodeRecord {
  FixedText<64> Address;  // the text form of NodeAddress; the sort key
  FixedText<64> SystemName;
  FixedText<48> SysopName;
  FixedText<48> Location;
  std::uint32_t Speed = 0;
  std::uint32_t Number228 = 0;
  FixedText<48> Phone;
  FixedText<48> NodelistFlags;
  FixedText<32> Text328;
  FixedText<32> Text360;
  FixedText<32> Text392;
  FixedText<9> Text424;
  FixedText<9> Text433;
  FixedText<32> Text442;
  std::uint8_t Byte474 = 0;  // yes (1) or no (0)
  std::uint8_t Byte475 = 0;
  std::uint8_t Byte476 = 0;
  FixedText<128> Text477;
  FixedText<16> PackerKey;  // the Key of the node's packer in packer.dat
  std::uint8_t Byte621 = 0;
  std::uint8_t Byte622 = 0;
  FixedText<64> Text623;
  FixedText<32> Text687;
};

inline constexpr auto kNodeFields =
    RecordFields<NodeRecord, 719>(MakeField("Address", 0, FieldKind::Text, &NodeRecord::Address),
                                  MakeField("SystemName", 64, FieldKind::Text, &NodeRecord::SystemName),
                                  MakeField("SysopName", 128, FieldKind::Text, &NodeRecord::SysopName),
                                  MakeField("Location", 176, FieldKind::Text, &NodeRecord::Location),
                                  MakeField("Speed", 224, FieldKind::Number, &NodeRecord::Speed),
                                  MakeField("Number228", 228, FieldKind::Number, &NodeRecord::Number228),
                                  MakeField("Phone", 232, FieldKind::Text, &NodeRecord::Phone),
                                  MakeField("NodelistFlags", 280, FieldKind::Text, &NodeRecord::NodelistFlags),
                                  MakeField("Text328", 328, FieldKind::Text, &NodeRecord::Text328),
                                  MakeField("Text360", 360, FieldKind::Text, &NodeRecord::Text360),
                                  MakeField("Text392", 392, FieldKind::Text, &NodeRecord::Text392),
                                  MakeField("Text424", 424, FieldKind::Text, &NodeRecord::Text424),
                                  MakeField("Text433", 433, FieldKind::Text, &NodeRecord::Text433),
                                  MakeField("Text442", 442, FieldKind::Text, &NodeRecord::Text442),
                                  MakeField("Byte474", 474, FieldKind::Number, &NodeRecord::Byte474),
                                  MakeField("Byte475", 475, FieldKind::Number, &NodeRecord::Byte475),
                                  MakeField("Byte476", 476, FieldKind::Number, &NodeRecord::Byte476),
                                  MakeField("Text477", 477, FieldKind::Text, &NodeRecord::Text477),
                                  MakeField("PackerKey", 605, FieldKind::Text, &NodeRecord::PackerKey),
                                  MakeField("Byte621", 621, FieldKind::Number, &NodeRecord::Byte621),
                                  MakeField("Byte622", 622, FieldKind::Number, &NodeRecord::Byte622),
                                  MakeField("Text623", 623, FieldKind::Text, &NodeRecord::Text623),
                                  MakeField("Text687", 687, FieldKind::Text, &NodeRecord::Text687));

// The order of nodes.dat: true when a node of address `a` stands before one
// of address `b`.
bool NodeSortsBefore(const NodeAddress& a, const NodeAddress& b);

// A node's place in that order: zone, net, node and point, each unsigned,
// then the domain in upper case.
using NodeOrder = std::pair<std::tuple<std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t>, std::string>;

// Nodes to store all at once (NodeStore::AddAll), in the order they are
// put, each a NodeRecord's Image. They are sorted a batch at a time, and
// once there are more than a batch, each sorted batch waits in a scratch
// file in the destination folder (gone when the batch is, whatever ends the
// process) rather than in memory, so that memory stays that of one batch
// however many nodes there are.
class NodeBatch {
 public:
  static constexpr std::size_t kBatchNodes = 16384;

  NodeBatch(platform::Env& env, const std::string& to, std::size_t batch_nodes = kBatchNodes);
  ~NodeBatch();
  platform::Status Put(const RecordImage& node);
  bool empty() const { return count_ == 0; }

 private:
  friend class NodeStore;
  struct Key {
    NodeOrder order;
    std::size_t index;  // in the batch
  };
  struct Run;  // a sorted batch in the scratch file

  // Sorts the last batch and makes ready to take the nodes in order.
  platform::Status Start();
  // The place of the next node in order, null after the last.
  platform::Status Head(const NodeOrder*& order);
  // Takes that node; `record` holds until the next Head.
  platform::Status Take(std::span<const std::uint8_t>& record);
  platform::Status Spill();
  void SortBatch();

  platform::Env& env_;
  std::string folder_;
  std::size_t batch_nodes_;
  std::uint64_t count_ = 0;
  std::vector<std::uint8_t> records_;  // of the batch, as put
  std::vector<Key> keys_;              // of the batch; sorted by Start or Spill
  std::size_t next_key_ = 0;
  platform::File scratch_;
  std::uint64_t spilled_ = 0;  // nodes in the scratch file
  std::vector<Run> runs_;
  std::vector<std::size_t> heads_;       // runs by the order of their next node, a heap
  std::size_t taken_ = SIZE_MAX;         // the run last taken from, whose head is to be read
  RecordImage last_{kNodeFields.end()};  // the last node put, as stored
};

class NodeStore : public NodeRecord {
 public:
  // The files are nodes.dat and nodes.new in the folder `to` (the current
  // directory when it is empty). Nothing is opened yet.
  NodeStore(platform::Env& env, const std::string& to);

  // Empties every text and zeroes every number of the current record.
  void Clear();
  // Inserts the current record after every stored record whose address is
  // not greater, its Address first rewritten in the canonical text form.
  // Afterwards the current record is the one stored. On failure nodes.dat
  // holds the records it had, or those and the new one, in order; nodes.new
  // is gone unless the failure itself names it.
  platform::Status Add();
  // Stores every node of `nodes` as an Add of each in turn would, in one
  // pass over nodes.dat through one nodes.new: the same bytes, however
  // nodes.dat is ordered, at the cost of a sort and a merge. Afterwards the
  // current record is the last of `nodes` as stored.
  // On failure nodes.dat holds the records it had, or those and all of
  // `nodes`, in order, and nodes.new is gone unless the failure itself names
  // it, as with Add.
  platform::Status AddAll(NodeBatch& nodes);
  // Loads the first stored record whose Address is the text form of
  // `address`, letter case aside; `found` false clears the current record.
  platform::Status Find(const NodeAddress& address, bool& found);
  // Goes to the first record and reads it as ReadNext does.
  platform::Status Rewind(bool& got);
  // Reads the next record into the current one; `got` false at the end,
  // which leaves the current record as it was.
  platform::Status ReadNext(bool& got);

  // The four numbers and the domain of the current record's address.
  const NodeAddress& address() const { return address_; }
  const std::string& data_path() const { return data_path_; }
  const std::string& copy_path() const { return copy_path_; }

  // What the last Add or AddAll put right in nodes.new of a run that did
  // not finish, before it added anything: that run's whole result, copied
  // into nodes.dat first, or the start of it, written before that run
  // overwrote any record, discarded (with what that run had added to the end
  // of nodes.dat cut off). A nodes.new that does not show nodes.dat as that
  // run left it is a failure, and nothing is changed. Each call hands them
  // over once.
  std::vector<FileWarning> TakeWarnings() { return std::exchange(warnings_, {}); }
  // Whether the last Add or AddAll found such a leftover: nodes.dat then
  // holds nodes that run added as well.
  bool took_leftover() const { return took_leftover_; }

 private:
  struct Journal;  // what a run left in nodes.new

  platform::Status OpenData();
  // Opens nodes.new and nodes.dat, puts right what a run that did not
  // finish left, then has `insert` merge and write back; deletes nodes.new
  // unless `damaged` says the next run needs it to put nodes.dat right.
  platform::Status WithCopy(const std::function<platform::Status(platform::File& merged, bool& damaged)>& insert);
  // Sets `unfinished` false once nodes.new, `length` bytes, is dealt with.
  platform::Status TakeOverLeftover(platform::File& merged, std::uint64_t length, bool& unfinished);
  platform::Status NotALeftover(const std::string& what) const;
  // What is said of a start of a run's result, `length` bytes, that was
  // discarded with the `cut` bytes that run had added to nodes.dat.
  std::string DiscardedText(std::uint64_t length, std::uint64_t cut) const;
  platform::Status ReadJournal(platform::File& merged, std::uint64_t length, Journal& journal, bool& readable);
  platform::Status MatchesGrown(const Journal& journal, std::uint64_t now, bool& matches);
  platform::Status MatchesResult(platform::File& merged, const Journal& journal, std::uint64_t now, bool& matches);
  platform::Status InsertAll(platform::File& merged, NodeBatch& nodes, bool& damaged);
  platform::Status Merge(platform::File& merged, NodeBatch& adding, std::uint64_t length,
                         std::vector<std::uint64_t>& places, std::uint64_t& end_at, bool& grown);
  platform::Status Seal(platform::File& merged, std::uint64_t end_at, const std::vector<std::uint64_t>& places);
  platform::Status CutBack(const platform::Status& failure, std::uint64_t count, bool& damaged);
  platform::Status WriteBack(platform::File& merged, std::uint64_t count, const std::vector<std::uint64_t>& places,
                             bool& damaged);
  platform::Status CopyBack(platform::File& merged, std::uint64_t count, const std::vector<std::uint64_t>& places);
  platform::Status PutBack(platform::File& merged, std::uint64_t count, const std::vector<std::uint64_t>& places);
  void Load(const RecordImage& image);

  platform::Env& env_;
  std::string folder_;
  std::string data_path_;
  std::string copy_path_;
  platform::File data_;
  NodeAddress address_;
  std::vector<FileWarning> warnings_;
  bool took_leftover_ = false;
};

}  // namespace tamup
