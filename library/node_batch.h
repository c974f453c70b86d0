#pragma once

// Nodes to store all at once (NodeStore::AddAll), in the order they are
// put, each a NodeRecord's image. A record is mostly the zeros that pad its
// texts, so each is held packed: its runs of zeros counted rather than
// kept, some 85 bytes for a node of a nodelist. They are sorted a batch at a
// time, and once there are more than a batch, each sorted batch waits in a
// scratch file in the destination folder (gone when the batch is, whatever
// ends the process) rather than in memory, so that memory stays that of one
// batch however many nodes there are. They are taken back in order, the
// batches merged as they are read, each byte of the scratch file read once.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "library/node_record.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/status.h"
#include "record/codec.h"

namespace tamup {

class NodeBatch {
 public:
  // A batch is at most this many nodes, and at most kBatchBytes of them
  // packed.
  static constexpr std::size_t kBatchNodes = 262144;
  static constexpr std::size_t kBatchBytes = 16 << 20;

  NodeBatch(platform::Env& env, const std::string& to, std::size_t batch_nodes = kBatchNodes);
  ~NodeBatch();
  // `node` is taken over, so that a node made for the batch is not copied.
  platform::Status Put(RecordImage node);
  bool empty() const { return count_ == 0; }
  std::uint64_t size() const { return count_; }

  // Sorts the last batch and makes ready to take the nodes in order.
  platform::Status Start();
  // The place of the next node in order, null after the last.
  platform::Status Head(const NodeOrder*& order);
  // Takes that node; `record` holds until the next Head.
  platform::Status Take(std::span<const std::uint8_t>& record);
  // The last node put, as stored.
  const RecordImage& last() const { return last_; }

 private:
  struct Key {
    NodeOrder order;
    std::size_t at;  // of its packed record in records_
  };
  struct Run;  // a sorted batch in the scratch file

  platform::Status Spill();
  void SortBatch();
  void FetchAhead(std::size_t key) const;

  platform::Env& env_;
  std::string folder_;
  std::size_t batch_nodes_;
  std::uint64_t count_ = 0;
  std::vector<std::uint8_t> records_;  // of the batch, as put, packed
  std::vector<Key> keys_;              // of the batch; sorted by Start or Spill
  std::size_t next_key_ = 0;
  platform::File scratch_;
  std::uint64_t spilled_ = 0;  // bytes in the scratch file
  std::vector<Run> runs_;
  std::vector<std::size_t> heads_;               // runs by the order of their next node, a heap
  std::size_t taken_ = SIZE_MAX;                 // the run last taken from, whose head is to be read
  RecordImage last_{kNodeFields.end()};          // the last node put, as stored
  RecordImage taken_record_{kNodeFields.end()};  // the node taken last from the batch in memory
};

}  // namespace tamup
