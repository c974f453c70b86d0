#include "library/node_batch.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <tuple>
#include <utility>

#include "library/checksum.h"
#include "library/folder.h"
#include "library/record_chunks.h"

namespace tamup {

using platform::File;
using platform::Status;

namespace {

constexpr std::size_t kSize = kNodeFields.end();
// A batch goes into the scratch file some 1 MiB at a time, and each batch
// is read back from it 64 KiB at a time.
constexpr std::size_t kSpillBytes = 1 << 20;
constexpr std::size_t kRunChunk = 64 << 10;

// The first zero byte in [p, limit), or limit: eight bytes at a time while
// none of them is zero, as most bytes of a text are not.
const std::uint8_t* NextZero(const std::uint8_t* p, const std::uint8_t* limit) {
  for (std::uint64_t word = 0; limit - p >= 8; p += 8) {
    std::memcpy(&word, p, 8);
    if (((word - 0x0101010101010101u) & ~word & 0x8080808080808080u) != 0) break;
  }
  while (p < limit && *p != 0) ++p;
  return p;
}

// A packed record: its length in two bytes, then, until the record's bytes
// are all told, a count of zeros, a count of other bytes and those bytes,
// each count one byte. Zeros alone amid other bytes stay among them.
void Pack(std::span<const std::uint8_t, kSize> record, std::vector<std::uint8_t>& out) {
  // Each part tells one byte of the record at least, in three at most.
  std::array<std::uint8_t, 2 + 3 * kSize> packed;
  std::uint8_t* put = packed.data() + 2;
  const std::uint8_t* const begin = record.data();
  const std::uint8_t* const end = begin + record.size();
  for (const std::uint8_t* p = begin; p < end;) {
    // The zeros, eight at a time where they come so: the padding of texts.
    const std::uint8_t* from = p;
    std::uint64_t word = 0;
    while (end - p >= 8 && p - from <= 247 && (std::memcpy(&word, p, 8), word == 0)) p += 8;
    while (p < end && *p == 0 && p - from < 255) ++p;
    const auto zeros = static_cast<std::uint8_t>(p - from);
    // Then the other bytes, up to two zeros in a row.
    from = p;
    const std::uint8_t* const limit = end - from > 255 ? from + 255 : end;
    for (;; ++p) {
      p = NextZero(p, limit);
      if (p == limit || p + 1 == end || p[1] == 0) break;
    }
    const auto others = static_cast<std::size_t>(p - from);
    *put++ = zeros;
    *put++ = static_cast<std::uint8_t>(others);
    std::memcpy(put, from, others);
    put += others;
  }
  EncodeFixed16(packed.data(), static_cast<std::uint16_t>(put - packed.data()));
  out.insert(out.end(), packed.data(), put);
}

std::size_t PackedSize(const std::uint8_t* packed) { return DecodeFixed16(packed); }

void Unpack(const std::uint8_t* packed, std::span<std::uint8_t> record) {
  const std::uint8_t* end = packed + PackedSize(packed);
  std::memset(record.data(), 0, record.size());
  std::uint8_t* at = record.data();
  for (const std::uint8_t* p = packed + 2; p < end; p += 2 + p[1]) {
    at += p[0];
    std::memcpy(at, p + 2, p[1]);
    at += p[1];
  }
}

}  // namespace

// Each sorted batch is read back a little at a time, all of them at once,
// its records unpacked one by one.
struct NodeBatch::Run {
  Run(std::uint64_t first, std::uint64_t end, std::uint64_t count) : at(first), end(end), count(count) {}

  // Unpacks the next record into `current`.
  Status Next(File& scratch) {
    if (chunk.size() - used < 2 || chunk.size() - used < PackedSize(&chunk[used])) {
      chunk.erase(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(used));
      used = 0;
      const std::size_t kept = chunk.size();
      chunk.resize(kept + static_cast<std::size_t>(std::min<std::uint64_t>(kRunChunk, end - at)));
      std::size_t got = 0;
      if (Status s = scratch.Seek(static_cast<std::int64_t>(at), platform::Origin::Start); !s.ok()) return s;
      if (Status s = scratch.Read(std::span(chunk).subspan(kept), got); !s.ok()) return s;
      if (got != chunk.size() - kept)
        return Status::Failed(scratch.name(), "holds fewer bytes than were written to it");
      at += got;
    }
    Unpack(&chunk[used], current.bytes());
    used += PackedSize(&chunk[used]);
    return Status::Ok();
  }

  std::uint64_t at;   // the next byte of the batch to read
  std::uint64_t end;  // of the batch in the scratch file
  std::uint64_t count;
  std::uint64_t next = 0;  // the next node to take
  NodeOrder order;         // its place
  std::vector<std::uint8_t> chunk;
  std::size_t used = 0;  // of chunk
  RecordImage current{kSize};
};

NodeBatch::NodeBatch(platform::Env& env, const std::string& to, std::size_t batch_nodes)
    : env_(env), folder_(FolderPrefix(to)), batch_nodes_(std::max<std::size_t>(batch_nodes, 1)) {}

NodeBatch::~NodeBatch() = default;

// The text form of an address reads back as the same address, so a node's
// place is the same whether it is told by the address it was given or by
// the one it is stored with.
Status NodeBatch::Put(RecordImage node) {
  constexpr std::size_t kAddress = OffsetOf(kNodeFields, &NodeRecord::Address);
  constexpr std::size_t kAddressRoom = decltype(NodeRecord::Address)::kWidth;
  if (keys_.size() == batch_nodes_ || records_.size() >= kBatchBytes) {
    if (Status s = Spill(); !s.ok()) return s;
  }
  last_ = std::move(node);
  const NodeAddress address = StoredAddress(last_.bytes());
  last_.PutText(kAddress, kAddressRoom, address.Text.str());
  keys_.push_back({OrderOf(address), records_.size()});
  Pack(std::span<const std::uint8_t, kSize>(last_.bytes()), records_);
  ++count_;
  return Status::Ok();
}

// In their order the packed nodes lie all over the batch: the one taken a
// few nodes on is fetched into the cache meanwhile.
void NodeBatch::FetchAhead(std::size_t key) const {
  constexpr std::size_t kAhead = 8;
  if (key + kAhead < keys_.size()) __builtin_prefetch(&records_[keys_[key + kAhead].at]);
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
  ChunkWriter out(scratch_, spilled_, kSpillBytes);
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const Key& key = keys_[i];
    FetchAhead(i);
    if (Status s = out.Put(std::span(records_).subspan(key.at, PackedSize(&records_[key.at]))); !s.ok()) return s;
  }
  if (Status s = out.Flush(); !s.ok()) return s;
  runs_.emplace_back(spilled_, spilled_ + records_.size(), keys_.size());
  spilled_ += records_.size();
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
      if (Status s = run.Next(scratch_); !s.ok()) return s;
      std::string_view domain;
      run.order = StoredOrder(run.current.bytes(), domain);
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
    FetchAhead(next_key_);
    Unpack(&records_[keys_[next_key_++].at], taken_record_.bytes());
    record = taken_record_.bytes();
    return Status::Ok();
  }
  const auto later = [&](std::size_t a, std::size_t b) {
    return std::tie(runs_[b].order, b) < std::tie(runs_[a].order, a);
  };
  std::pop_heap(heads_.begin(), heads_.end(), later);
  taken_ = heads_.back();
  heads_.pop_back();
  Run& run = runs_[taken_];
  ++run.next;
  record = run.current.bytes();
  return Status::Ok();
}

}  // namespace tamup
