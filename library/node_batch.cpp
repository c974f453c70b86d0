#include "library/node_batch.h"

#include <algorithm>
#include <tuple>

#include "library/checksum.h"
#include "library/folder.h"
#include "library/record_chunks.h"

namespace tamup {

using platform::File;
using platform::Status;

namespace {

constexpr std::size_t kSize = kNodeFields.end();
constexpr std::size_t kAddress = OffsetOf(kNodeFields, &NodeRecord::Address);
constexpr std::size_t kAddressRoom = decltype(NodeRecord::Address)::kWidth;
// A batch goes into the scratch file some 1 MiB at a time.
constexpr std::size_t kSpillBytes = 1456 * kSize;

}  // namespace

NodeAddress StoredAddress(std::span<const std::uint8_t> stored) {
  const auto room = stored.subspan(kAddress, kAddressRoom);
  NodeAddress address;
  address.Parse(std::string_view(reinterpret_cast<const char*>(room.data()),
                                 static_cast<std::size_t>(std::find(room.begin(), room.end(), 0) - room.begin())));
  return address;
}

// The numbers decide, each unsigned, in the order zone, net, node, point;
// the domain, letter case aside, decides only between equal numbers.
NodeOrder OrderOf(const NodeAddress& a) {
  return {std::tuple(a.Zone, a.Net, a.Node, a.Point), UpperCase(a.Domain.str())};
}

// Each sorted batch is read back a little at a time, all of them at once.
struct NodeBatch::Run {
  Run(File& scratch, std::uint64_t first, std::uint64_t count)
      : count(count), reader(scratch, kSize, first * kSize, count, kRunChunk) {}
  static constexpr std::size_t kRunChunk = 64;
  std::uint64_t count;
  std::uint64_t next = 0;  // the next node to take
  NodeOrder order;         // its place
  ChunkReader reader;
};

NodeBatch::NodeBatch(platform::Env& env, const std::string& to, std::size_t batch_nodes)
    : env_(env), folder_(FolderPrefix(to)), batch_nodes_(std::max<std::size_t>(batch_nodes, 1)) {}

NodeBatch::~NodeBatch() = default;

// The text form of an address reads back as the same address, so a node's
// place is the same whether it is told by the address it was given or by
// the one it is stored with.
Status NodeBatch::Put(const RecordImage& node) {
  if (keys_.size() == batch_nodes_) {
    if (Status s = Spill(); !s.ok()) return s;
  }
  last_ = node;
  const NodeAddress address = StoredAddress(last_.bytes());
  last_.PutText(kAddress, kAddressRoom, address.Text.str());
  keys_.push_back({OrderOf(address), keys_.size()});
  records_.insert(records_.end(), last_.data(), last_.data() + last_.size());
  ++count_;
  return Status::Ok();
}

// Sorted, nodes of equal places keep the order they were put in.
void NodeBatch::SortBatch() {
  std::stable_sort(keys_.begin(), keys_.end(), [](const Key& a, const Key& b) { return a.order < b.order; });
}

Status NodeBatch::Spill() {
  if (!scratch_.is_open()) {
    if (Status s = scratch_.OpenScratch(env_, folder_); !s.ok()) return s;
  }
  SortBatch();
  ChunkWriter out(scratch_, spilled_ * kSize, kSpillBytes);
  for (const Key& key : keys_) {
    if (Status s = out.Put(std::span(records_).subspan(key.index * kSize, kSize)); !s.ok()) return s;
  }
  if (Status s = out.Flush(); !s.ok()) return s;
  runs_.emplace_back(scratch_, spilled_, keys_.size());
  spilled_ += keys_.size();
  keys_.clear();
  records_.clear();
  return Status::Ok();
}

// Runs are taken from in the order of their next nodes, and of the runs
// themselves where those are equal, which is the order the nodes were put
// in.
Status NodeBatch::Start() {
  if (runs_.empty()) {
    SortBatch();
    return Status::Ok();
  }
  if (!keys_.empty()) {
    if (Status s = Spill(); !s.ok()) return s;
  }
  records_.shrink_to_fit();
  keys_.shrink_to_fit();
  for (std::size_t run = 0; run < runs_.size(); ++run) {
    taken_ = run;
    const NodeOrder* ignored = nullptr;
    if (Status s = Head(ignored); !s.ok()) return s;
  }
  return Status::Ok();
}

Status NodeBatch::Head(const NodeOrder*& order) {
  order = nullptr;
  if (runs_.empty()) {
    if (next_key_ < keys_.size()) order = &keys_[next_key_].order;
    return Status::Ok();
  }
  const auto later = [&](std::size_t a, std::size_t b) {
    return std::tie(runs_[b].order, b) < std::tie(runs_[a].order, a);
  };
  if (taken_ != SIZE_MAX) {
    Run& run = runs_[taken_];
    if (run.next < run.count) {
      std::span<const std::uint8_t> record;
      if (Status s = run.reader.At(run.next, record); !s.ok()) return s;
      run.order = OrderOf(StoredAddress(record));
      heads_.push_back(taken_);
      std::push_heap(heads_.begin(), heads_.end(), later);
    }
    taken_ = SIZE_MAX;
  }
  if (!heads_.empty()) order = &runs_[heads_.front()].order;
  return Status::Ok();
}

Status NodeBatch::Take(std::span<const std::uint8_t>& record) {
  if (runs_.empty()) {
    record = std::span(records_).subspan(keys_[next_key_++].index * kSize, kSize);
    return Status::Ok();
  }
  const auto later = [&](std::size_t a, std::size_t b) {
    return std::tie(runs_[b].order, b) < std::tie(runs_[a].order, a);
  };
  std::pop_heap(heads_.begin(), heads_.end(), later);
  taken_ = heads_.back();
  heads_.pop_back();
  Run& run = runs_[taken_];
  return run.reader.At(run.next++, record);
}

}  // namespace tamup
