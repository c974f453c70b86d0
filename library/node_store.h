#pragma once

// nodes.dat: one 719-byte record per node, no header, kept sorted by network
// address. Each Add puts one record at its place, and AddAll many, by
// merging nodes.dat with them in one pass and changing it in place through
// the journal nodes.new (NodesJournal), since a running BBS and the sysop's
// links hold nodes.dat by its identity. nodes.new stays only when a run
// stopped or failed while it changed nodes.dat; the next Add or AddAll
// finishes that change first, when nodes.new shows that nodes.dat is still
// as that run left it. Two processes must not add to one nodes.dat at once:
// a caller takes its turn at nodes.dat (RunLock) around them.

#include <cstdint>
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

class NodeBatch;
class NodesJournal;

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
  // touched nodes.dat, discarded. A nodes.new that does not show nodes.dat
  // as that run left it is a failure, and nothing is changed. Each call
  // hands them over once.
  std::vector<FileWarning> TakeWarnings() { return std::exchange(warnings_, {}); }
  // Whether the last Add or AddAll found such a leftover: nodes.dat then
  // holds nodes that run added as well.
  bool took_leftover() const { return took_leftover_; }
  // Of the last Add or AddAll: the whole records nodes.dat held before it,
  // and how many of the nodes it added have an address one of them had
  // (an earlier run may have converted them), told by the same pass that
  // merges them.
  std::uint64_t stored_before() const { return stored_before_; }
  std::uint64_t held_before() const { return held_before_; }

 private:
  platform::Status OpenData();
  // Opens nodes.new and nodes.dat, puts right what a run that did not
  // finish left, then stores `nodes`; nodes.new is removed unless it is
  // needed to put nodes.dat right.
  platform::Status Store(NodeBatch& nodes);
  platform::Status InsertAll(NodesJournal& journal, NodeBatch& nodes, bool& keep);
  // Writes the result from the first new record on into the journal.
  platform::Status Merge(NodesJournal& journal, NodeBatch& adding, std::uint64_t length, bool& in_order);
  // held_before_ of a nodes.dat not in order, read again before it is changed.
  platform::Status CountHeldInAnyOrder(NodesJournal& journal);
  void Load(const RecordImage& image);

  platform::Env& env_;
  std::string folder_;
  std::string data_path_;
  std::string copy_path_;
  platform::File data_;
  NodeAddress address_;
  std::vector<FileWarning> warnings_;
  bool took_leftover_ = false;
  std::uint64_t stored_before_ = 0;
  std::uint64_t held_before_ = 0;
};

}  // namespace tamup
