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
#include "platform/file.h"
#include "platform/status.h"
#include "record/codec.h"
#include "record/field_list.h"

namespace tamup {

namespace node_record_layout {
constexpr std::size_t kSize = 719;
constexpr std::size_t kAddress = 0;
constexpr std::size_t kSystemName = 64;
constexpr std::size_t kSysopName = 128;
constexpr std::size_t kLocation = 176;
constexpr std::size_t kSpeed = 224;
constexpr std::size_t kNumber228 = 228;
constexpr std::size_t kPhone = 232;
constexpr std::size_t kNodelistFlags = 280;
constexpr std::size_t kText328 = 328;
constexpr std::size_t kText360 = 360;
constexpr std::size_t kText392 = 392;
constexpr std::size_t kText424 = 424;
constexpr std::size_t kText433 = 433;
constexpr std::size_t kText442 = 442;
constexpr std::size_t kByte474 = 474;
constexpr std::size_t kByte475 = 475;
constexpr std::size_t kByte476 = 476;
constexpr std::size_t kText477 = 477;
constexpr std::size_t kPackerKey = 605;
constexpr std::size_t kByte621 = 621;
constexpr std::size_t kByte622 = 622;
constexpr std::size_t kText623 = 623;
constexpr std::size_t kText687 = 687;
}  // namespace node_record_layout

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

  RecordImage Image() const;
  static NodeRecord Decode(const RecordImage& image);
  static std::vector<FieldInfo> Fields();
};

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

  explicit NodeBatch(const std::string& to, std::size_t batch_nodes = kBatchNodes);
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

  std::string folder_;
  std::size_t batch_nodes_;
  std::uint64_t count_ = 0;
  std::vector<std::uint8_t> records_;  // of the batch, as put
  std::vector<Key> keys_;              // of the batch; sorted by Start or Spill
  std::size_t next_key_ = 0;
  platform::File scratch_;
  std::uint64_t spilled_ = 0;  // nodes in the scratch file
  std::vector<Run> runs_;
  std::vector<std::size_t> heads_;   // runs by the order of their next node, a heap
  std::size_t taken_ = SIZE_MAX;     // the run last taken from, whose head is to be read
  RecordImage last_{node_record_layout::kSize};  // the last node put, as stored
};

class NodeStore : public NodeRecord {
 public:
  // The files are nodes.dat and nodes.new in the folder `to` (the current
  // directory when it is empty). Nothing is opened yet.
  explicit NodeStore(const std::string& to);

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

  std::string folder_;
  std::string data_path_;
  std::string copy_path_;
  platform::File data_;
  NodeAddress address_;
  std::vector<FileWarning> warnings_;
  bool took_leftover_ = false;
};

}  // namespace tamup
