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
#include "library/node_record.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/status.h"
#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup {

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
