#include "library/node_store.h"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "library/checksum.h"
#include "library/file_kinds.h"
#include "library/folder.h"
#include "record/field_list.h"

namespace tamup {

using platform::File;
using platform::Origin;
using platform::Status;

namespace {

// nodes.new: read before it is emptied, for what a run that did not finish
// left in it. Anyone who may write in the folder could plant a link at its
// name, so none is followed.
constexpr platform::OpenMode kCopyMode{platform::Access::ReadWrite, true, false, platform::Sharing::DenyNone, true};
// The field read in place, and the record's size.
constexpr std::size_t kSize = kNodeFields.end();
constexpr std::size_t kAddress = OffsetOf(kNodeFields, &NodeRecord::Address);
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
using Order = NodeOrder;

Order OrderOf(const NodeAddress& a) { return {std::tuple(a.Zone, a.Net, a.Node, a.Point), UpperCase(a.Domain.str())}; }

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

// nodes.new, a journal of what a run does to nodes.dat, in the order it is
// written:
// - the head: the length of nodes.dat and its whole records before the run,
//   which file nodes.dat is (its volume and index) and the place in the
//   result of the first new record; written once that place is known;
// - the held records: those of the result from that place on that take the
//   place of records nodes.dat has;
// - the held block: a checksum of the held records and one of the records
//   of nodes.dat they are to overwrite, as they were; nodes.new is synced
//   with it before nodes.dat is written to at all;
// - for each batch of the records past the old end of nodes.dat, a block of
//   their checksums, one a record, written before the batch is;
// - the end block: the places of the new records in the result, written and
//   synced once the new end of nodes.dat is. Only then are records of
//   nodes.dat overwritten, from the held records.
// Every block is its mark, the number of its values, the values and a
// checksum of all of that, so that the next run can tell how far a stopped
// run got and whether nodes.dat is still as that run left it, and never
// takes a part that was cut, or bytes that were not written by a run, for
// a whole one.
constexpr std::size_t kMarkSize = 16;  // the mark's text and NULs
constexpr std::size_t kValueSize = 8;
constexpr std::string_view kHeadMark = "tamup nodes.new";
constexpr std::string_view kHeldMark = "tamup nodes.old";
constexpr std::string_view kSumsMark = "tamup nodes.sum";
constexpr std::string_view kEndMark = "tamup nodes.end";
enum HeadValue : std::size_t { kOldLength, kOldCount, kVolume, kIndex, kFirst, kHeadValues };
enum HeldValue : std::size_t { kHeldSum, kOldSum, kHeldValues };

void Put64(std::uint8_t* at, std::uint64_t value) {
  EncodeFixed32(at, static_cast<std::uint32_t>(value));
  EncodeFixed32(at + 4, static_cast<std::uint32_t>(value >> 32));
}
std::uint64_t Get64(const std::uint8_t* at) {
  return DecodeFixed32(at) | static_cast<std::uint64_t>(DecodeFixed32(at + 4)) << 32;
}

constexpr std::uint64_t BlockSize(std::uint64_t values) { return kMarkSize + kValueSize * (values + 2); }
// The held records follow the head.
constexpr std::uint64_t kHeldAt = BlockSize(kHeadValues);

std::vector<std::uint8_t> Block(std::string_view mark, std::span<const std::uint64_t> values) {
  std::vector<std::uint8_t> block(static_cast<std::size_t>(BlockSize(values.size())));
  std::copy(mark.begin(), mark.end(), block.begin());
  Put64(block.data() + kMarkSize, values.size());
  for (std::size_t i = 0; i < values.size(); ++i) Put64(block.data() + kMarkSize + kValueSize * (i + 1), values[i]);
  const std::size_t summed = block.size() - kValueSize;
  Put64(block.data() + summed, Checksum64(std::span(block).first(summed)));
  return block;
}

Status WriteBlock(File& journal, std::uint64_t at, std::string_view mark, std::span<const std::uint64_t> values) {
  if (Status s = journal.Seek(static_cast<std::int64_t>(at), Origin::Start); !s.ok()) return s;
  return journal.Write(Block(mark, values));
}

// The values of the block at `at` of nodes.new, `length` bytes; `whole`
// false when no whole block of `mark` stands there.
Status ReadBlock(File& journal, std::uint64_t length, std::uint64_t at, std::string_view mark,
                 std::vector<std::uint64_t>& values, bool& whole) {
  whole = false;
  values.clear();
  if (at > length || length - at < BlockSize(0)) return Status::Ok();
  std::array<std::uint8_t, kMarkSize + kValueSize> top{};
  if (Status s = ReadAt(journal, at, top); !s.ok()) return s;
  if (!std::equal(mark.begin(), mark.end(), top.begin()) ||
      !std::all_of(top.begin() + static_cast<std::ptrdiff_t>(mark.size()), top.begin() + kMarkSize,
                   [](std::uint8_t byte) { return byte == 0; })) {
    return Status::Ok();
  }
  const std::uint64_t count = Get64(top.data() + kMarkSize);
  if (count > (length - at - BlockSize(0)) / kValueSize) return Status::Ok();
  std::vector<std::uint8_t> block(static_cast<std::size_t>(BlockSize(count)));
  if (Status s = ReadAt(journal, at, block); !s.ok()) return s;
  const std::size_t summed = block.size() - kValueSize;
  if (Get64(block.data() + summed) != Checksum64(std::span(block).first(summed))) return Status::Ok();
  for (std::size_t i = 0; i < count; ++i) values.push_back(Get64(block.data() + kMarkSize + kValueSize * (i + 1)));
  whole = true;
  return Status::Ok();
}

std::uint64_t RecordSum(std::span<const std::uint8_t> record) { return Checksum64(record); }

// Reads the records of a file in the order of their numbers, a chunk at a
// time: record `i` stands at `base` + i records, and there are `count`.
class RecordReader {
 public:
  RecordReader(File& file, std::uint64_t base, std::uint64_t count, std::size_t chunk = kChunkRecords)
      : file_(file), base_(base), count_(count), chunk_records_(chunk) {}

  Status At(std::uint64_t i, std::span<const std::uint8_t>& record) {
    if (i < start_ || i >= start_ + chunk_.size() / kSize) {
      chunk_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(chunk_records_, count_ - i) * kSize));
      if (Status s = ReadAt(file_, base_ + i * kSize, chunk_); !s.ok()) return s;
      start_ = i;
    }
    record = std::span(chunk_).subspan(static_cast<std::size_t>((i - start_) * kSize), kSize);
    return Status::Ok();
  }

 private:
  File& file_;
  std::uint64_t base_;
  std::uint64_t count_;
  std::size_t chunk_records_;
  std::uint64_t start_ = 0;
  std::vector<std::uint8_t> chunk_;
};

// Folds the checksums of records `from` to `to` of `reader` into `sum`.
Status SumRecords(RecordReader& reader, std::uint64_t from, std::uint64_t to, std::uint64_t& sum) {
  for (std::uint64_t i = from; i < to; ++i) {
    std::span<const std::uint8_t> record;
    if (Status s = reader.At(i, record); !s.ok()) return s;
    sum = CombineChecksums(sum, RecordSum(record));
  }
  return Status::Ok();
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

// Writes records one after the other from `offset` of `file` on, a chunk at
// a time; the file may be read elsewhere in between.
class ChunkWriter {
 public:
  ChunkWriter(File& file, std::uint64_t offset) : file_(file), offset_(offset) {
    chunk_.reserve(kChunkRecords * kSize);
  }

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

// Writes the records past the old end of nodes.dat, a chunk at a time,
// each chunk's checksums into nodes.new first, so that after a stop they can
// be told from records that another program added.
class EndWriter {
 public:
  EndWriter(File& journal, File& data, std::uint64_t offset) : journal_(journal), records_(data, offset) {}

  // Where in nodes.new the first block goes; afterwards, where the next does.
  std::uint64_t& journal_at() { return journal_at_; }
  Status Put(std::span<const std::uint8_t> record) {
    sums_.push_back(RecordSum(record));
    if (sums_.size() == kChunkRecords) {
      if (Status s = WriteSums(); !s.ok()) return s;
    }
    return records_.Put(record);  // a full chunk goes out at once, after its block
  }
  Status Flush() {
    if (Status s = WriteSums(); !s.ok()) return s;
    return records_.Flush();
  }

 private:
  File& journal_;
  ChunkWriter records_;
  std::uint64_t journal_at_ = 0;
  std::vector<std::uint64_t> sums_;

  Status WriteSums() {
    if (sums_.empty()) return Status::Ok();
    if (Status s = WriteBlock(journal_, journal_at_, kSumsMark, sums_); !s.ok()) return s;
    journal_at_ += BlockSize(sums_.size());
    sums_.clear();
    return Status::Ok();
  }
};

}  // namespace

bool NodeSortsBefore(const NodeAddress& a, const NodeAddress& b) { return OrderOf(a) < OrderOf(b); }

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
  return WithCopy([&](File& merged, bool& damaged) { return InsertAll(merged, nodes, damaged); });
}

// Each sorted batch is read back a little at a time, all of them at once.
struct NodeBatch::Run {
  Run(File& scratch, std::uint64_t first, std::uint64_t count)
      : count(count), reader(scratch, first * kSize, count, kRunChunk) {}
  static constexpr std::size_t kRunChunk = 64;
  std::uint64_t count;
  std::uint64_t next = 0;  // the next node to take
  NodeOrder order;         // its place
  RecordReader reader;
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
  ChunkWriter out(scratch_, spilled_ * kSize);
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

Status NodeStore::WithCopy(const std::function<Status(File& merged, bool& damaged)>& insert) {
  took_leftover_ = false;
  File merged;
  if (Status s = merged.Open(env_, copy_path_, kCopyMode); !s.ok()) return s;
  // A second name of nodes.new could be any file of the sysop's; nothing is
  // read or written through it.
  platform::FileIdentity copy;
  if (Status s = merged.Identity(copy); !s.ok()) return s;
  if (copy.links > 1) {
    return Status::Failed(copy_path_,
                          "has another name too (a hard link); refused, as this file is never written "
                          "through a link");
  }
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
  // nodes.dat not as it was nor the whole result, or a nodes.new that is
  // not this run's to drop: it stays, let go of when `merged` is closed.
  if (damaged) return s;
  // Otherwise nodes.dat holds what it had or the whole result, and nodes.new
  // is emptied first, so that should deleting it fail, no later run takes
  // it for a run still to be finished.
  if (!s.ok()) (void)merged.Truncate(0);
  Status released = merged.DeleteAndClose();
  return s.ok() ? released : s;
}

// How far a run that did not finish got, as nodes.new tells it.
struct NodeStore::Journal {
  enum class Stage {
    Started,  // the head, perhaps some held records: nodes.dat not written to
    Held,     // the held block, perhaps some of the new end's checksums
    Sealed,   // the end block: the copy back may have begun
  };
  Stage stage = Stage::Started;
  std::uint64_t head[kHeadValues] = {};
  std::uint64_t held_sum = 0;
  std::uint64_t old_sum = 0;
  std::vector<std::uint64_t> end_sums;  // of the new end's records, as far as told
  std::vector<std::uint64_t> places;    // of the new records in the result

  std::uint64_t length() const { return head[kOldLength]; }
  std::uint64_t count() const { return head[kOldCount]; }
  std::uint64_t first() const { return head[kFirst]; }
  std::uint64_t held() const { return first() < count() ? count() - first() : 0; }
};

// A run that was stopped (or could not put nodes.dat right after a failure)
// leaves nodes.new, and nodes.dat as far as that run got. The next run acts
// only on what nodes.new shows nodes.dat to be in, the file that run wrote
// to:
// - sealed, with nodes.dat its whole new end and every byte from the first
//   new record's place to the old end either as it was or as the result
//   has it: the copy back is done again, as that run would have finished
//   it, so that this run adds to that result.
// - held or sealed, with the records it was to overwrite as they were and
//   past the old end only records of its new end: that run overwrote
//   nothing; they are cut off again, so that it added nothing.
// - started, with nodes.dat of the length it had: that run never wrote to it.
// Anything else, nodes.new from another folder, a nodes.dat changed or put
// in place since, or a nodes.new that no run wrote as it stands, is left
// alone: changing nothing is all that is safe.
Status NodeStore::TakeOverLeftover(File& merged, std::uint64_t length, bool& unfinished) {
  Journal journal;
  bool readable = false;
  if (Status s = ReadJournal(merged, length, journal, readable); !s.ok()) return s;
  if (!readable) {
    return Status::Failed(copy_path_, "does not hold what a tamup nodes run leaves, or is damaged; neither it nor " +
                                          data_path_ + " was changed (keep a copy of both, then delete " + copy_path_ +
                                          " to keep " + data_path_ + " as it is)");
  }
  platform::FileIdentity data;
  if (Status s = data_.Identity(data); !s.ok()) return s;
  if (data.volume != journal.head[kVolume] || data.index != journal.head[kIndex]) {
    return NotALeftover("is not the file that run wrote to (nodes.new comes from another folder, or " + data_path_ +
                        " was put in place since)");
  }
  std::uint64_t now = 0;
  if (Status s = data_.Length(now); !s.ok()) return s;
  bool finished = false;
  if (journal.stage == Journal::Stage::Sealed) {
    if (Status s = MatchesResult(merged, journal, now, finished); !s.ok()) return s;
  }
  if (finished) {
    if (Status s = CopyBack(merged, journal.count(), journal.places); !s.ok()) {
      return Status::Failed(data_path_,
                            "could not be completed from " + copy_path_ + " (" + s.path() + ": " + s.cause() + "); " +
                                copy_path_ + " stays, for the next nodes run to complete it",
                            s.os_error());
    }
    warnings_.push_back({copy_path_, "held the whole result of a run that did not finish (" +
                                         std::to_string(journal.places.size()) + " nodes added); " + data_path_ +
                                         " was completed from it first"});
  } else {
    bool as_left = journal.stage == Journal::Stage::Started && now == journal.length();
    if (journal.stage != Journal::Stage::Started) {
      if (Status s = MatchesGrown(journal, now, as_left); !s.ok()) return s;
    }
    if (!as_left) return NotALeftover("is no longer as that run left it");
    std::uint64_t cut = 0;
    if (now > journal.length()) {
      if (Status s = data_.Truncate(journal.count() * kSize); !s.ok()) return s;
      if (Status s = data_.Sync(); !s.ok()) return s;
      cut = now - journal.count() * kSize;
    }
    warnings_.push_back({copy_path_, DiscardedText(length, cut)});
  }
  took_leftover_ = true;
  // Shown to be that run's, nodes.new is this run's to write.
  if (Status s = merged.Truncate(0); !s.ok()) return s;
  unfinished = false;
  return merged.Seek(0, Origin::Start);
}

std::string NodeStore::DiscardedText(std::uint64_t length, std::uint64_t cut) const {
  if (cut == 0) {
    return "held " + std::to_string(length) + " bytes of a run that stopped before it changed " + data_path_ +
           "; discarded, so that run added no node";
  }
  return "held " + std::to_string(length) + " bytes of a run that stopped before it overwrote a node of " + data_path_ +
         "; discarded, and the " + std::to_string(cut) +
         " bytes that run had added to its end cut off, so that run added no node";
}

Status NodeStore::NotALeftover(const std::string& what) const {
  return Status::Failed(copy_path_, "is left from a run that did not finish, but " + data_path_ + " " + what +
                                        "; nothing was changed (delete " + copy_path_ + " to keep " + data_path_ +
                                        " as it is)");
}

// Reads nodes.new block by block, as far as they are whole. `readable`
// false: no head, or what follows the head is not as a run writes it.
Status NodeStore::ReadJournal(File& merged, std::uint64_t length, Journal& journal, bool& readable) {
  readable = false;
  std::vector<std::uint64_t> values;
  bool whole = false;
  if (Status s = ReadBlock(merged, length, 0, kHeadMark, values, whole); !s.ok()) return s;
  if (!whole || values.size() != kHeadValues) return Status::Ok();
  std::copy(values.begin(), values.end(), journal.head);
  if (journal.length() / kSize != journal.count()) return Status::Ok();
  readable = true;

  // From here on a part that is not whole is where that run stopped.
  std::uint64_t at = kHeldAt + journal.held() * kSize;
  if (Status s = ReadBlock(merged, length, at, kHeldMark, values, whole); !s.ok()) return s;
  if (!whole || values.size() != kHeldValues) return Status::Ok();
  journal.held_sum = values[kHeldSum];
  journal.old_sum = values[kOldSum];
  RecordReader held(merged, kHeldAt, journal.held());
  std::uint64_t sum = 0;
  if (Status s = SumRecords(held, 0, journal.held(), sum); !s.ok()) return s;
  readable = sum == journal.held_sum;
  journal.stage = Journal::Stage::Held;
  at += BlockSize(kHeldValues);
  for (;;) {
    if (Status s = ReadBlock(merged, length, at, kSumsMark, values, whole); !s.ok()) return s;
    if (!whole) break;
    journal.end_sums.insert(journal.end_sums.end(), values.begin(), values.end());
    at += BlockSize(values.size());
  }
  if (Status s = ReadBlock(merged, length, at, kEndMark, values, whole); !s.ok()) return s;
  if (!whole) return Status::Ok();
  // Nothing follows the end block, and the places fit the rest.
  journal.places = values;
  journal.stage = Journal::Stage::Sealed;
  const std::uint64_t total = journal.count() + values.size();
  bool fits = at + BlockSize(values.size()) == length && !values.empty() && values.front() == journal.first() &&
              values.size() == journal.end_sums.size() && values.back() < total;
  for (std::size_t i = 1; fits && i < values.size(); ++i) fits = values[i - 1] < values[i];
  readable = readable && fits;
  return Status::Ok();
}

// True when nodes.dat is as a run held or sealed may have left it before
// it overwrote any record: every record from the first new one's place to
// the old end as it was, and past the old end, if it has grown, records of
// the new end only, the last perhaps in part.
Status NodeStore::MatchesGrown(const Journal& journal, std::uint64_t now, bool& matches) {
  matches = false;
  const std::uint64_t count = journal.count();
  if (now < count * kSize) return Status::Ok();
  RecordReader stored(data_, 0, now / kSize);
  std::uint64_t old = 0;
  if (Status s = SumRecords(stored, journal.first(), count, old); !s.ok()) return s;
  if (journal.held() > 0 && old != journal.old_sum) return Status::Ok();
  if (now > journal.length()) {
    const std::uint64_t whole = now / kSize - count;
    const bool in_part = now % kSize != 0;
    if (whole + (in_part ? 1 : 0) > journal.end_sums.size()) return Status::Ok();
    for (std::uint64_t i = 0; i < whole; ++i) {
      std::span<const std::uint8_t> record;
      if (Status s = stored.At(count + i, record); !s.ok()) return s;
      if (RecordSum(record) != journal.end_sums[static_cast<std::size_t>(i)]) return Status::Ok();
    }
  }
  matches = true;
  return Status::Ok();
}

// True when nodes.dat is as the copy back of a sealed run may have left it:
// its new end whole, and every byte from the first new record's place to
// the old end either as it was or as the result has it (a write cut short,
// or the parts of it that reached the disk before the power went).
Status NodeStore::MatchesResult(File& merged, const Journal& journal, std::uint64_t now, bool& matches) {
  matches = false;
  const std::uint64_t count = journal.count();
  const std::uint64_t total = count + journal.places.size();
  if (now != total * kSize) return Status::Ok();
  RecordReader stored(data_, 0, total);
  for (std::uint64_t i = count; i < total; ++i) {
    std::span<const std::uint8_t> record;
    if (Status s = stored.At(i, record); !s.ok()) return s;
    if (RecordSum(record) != journal.end_sums[static_cast<std::size_t>(i - count)]) return Status::Ok();
  }
  // The result from the first place on: held in nodes.new up to the old
  // end, and the new end of nodes.dat after it; each record read twice, as
  // it takes the place of a record and where that record goes, through
  // readers of their own, so that one read never moves the other's record.
  RecordReader held(merged, kHeldAt, journal.held());
  RecordReader moved_held(merged, kHeldAt, journal.held());
  RecordReader moved_end(data_, count * kSize, journal.places.size());
  const auto moved = [&](std::uint64_t at, std::span<const std::uint8_t>& record) {
    return at < count ? moved_held.At(at - journal.first(), record) : moved_end.At(at - count, record);
  };
  const MovesUp moves_up(journal.places);
  std::uint64_t old = 0;
  for (std::uint64_t at = journal.first(); at < count; ++at) {
    std::span<const std::uint8_t> now_there, after, before;
    if (Status s = stored.At(at, now_there); !s.ok()) return s;
    if (Status s = held.At(at - journal.first(), after); !s.ok()) return s;
    if (Status s = moved(at + moves_up(at), before); !s.ok()) return s;
    old = CombineChecksums(old, RecordSum(before));
    for (std::size_t b = 0; b < kSize; ++b) {
      if (now_there[b] != after[b] && now_there[b] != before[b]) return Status::Ok();
    }
  }
  matches = journal.held() == 0 || old == journal.old_sum;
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
Status NodeStore::InsertAll(File& merged, NodeBatch& nodes, bool& damaged) {
  std::uint64_t length = 0;
  if (Status s = data_.Length(length); !s.ok()) return s;
  const std::uint64_t count = length / kSize;  // whole records of nodes.dat
  std::vector<std::uint64_t> places;           // of the new records in the result
  std::uint64_t end_at = 0;                    // of the end block in nodes.new
  bool grown = false;
  Status s = Merge(merged, nodes, length, places, end_at, grown);
  if (s.ok()) s = Seal(merged, end_at, places);
  if (!s.ok()) return grown ? CutBack(s, count, damaged) : s;
  if (Status s = WriteBack(merged, count, places, damaged); !s.ok()) return s;
  Load(nodes.last_);
  return Status::Ok();
}

// Writes the result from the first new record on: into nodes.new where it
// takes the place of records nodes.dat has, after the head, and past its
// end straight into nodes.dat, once nodes.new holds the held block and is
// synced. `end_at` is where the end block goes; `grown` tells whether
// nodes.dat was written to.
Status NodeStore::Merge(File& merged, NodeBatch& adding, std::uint64_t length, std::vector<std::uint64_t>& places,
                        std::uint64_t& end_at, bool& grown) {
  const std::uint64_t count = length / kSize;
  platform::FileIdentity data;
  if (Status s = data_.Identity(data); !s.ok()) return s;
  ChunkWriter held(merged, kHeldAt);
  EndWriter end(merged, data_, count * kSize);
  RecordReader stored(data_, 0, count);
  std::uint64_t index = 0;     // in the result
  std::uint64_t next_old = 0;  // the next record of nodes.dat whose checksum is to be folded in
  std::uint64_t held_sum = 0, old_sum = 0;
  // Once all the held records are written: the checksums of the records of
  // nodes.dat they overwrite, those not read yet included.
  const auto seal_held = [&] {
    if (Status s = held.Flush(); !s.ok()) return s;
    RecordReader rest(data_, 0, count);  // apart from `stored`, whose record may be in use
    if (Status s = SumRecords(rest, next_old, count, old_sum); !s.ok()) return s;
    next_old = count;
    const std::uint64_t at = kHeldAt + (places.front() < count ? count - places.front() : 0) * kSize;
    const std::uint64_t sums[kHeldValues] = {held_sum, old_sum};
    if (Status s = WriteBlock(merged, at, kHeldMark, sums); !s.ok()) return s;
    end.journal_at() = at + BlockSize(kHeldValues);
    return merged.Sync();
  };
  const auto put = [&](std::span<const std::uint8_t> record, bool added) {
    if (added && places.empty()) {
      const std::uint64_t head[kHeadValues] = {length, count, data.volume, data.index, index};
      if (Status s = WriteBlock(merged, 0, kHeadMark, head); !s.ok()) return s;
      next_old = index;  // the records of nodes.dat from here on move
    }
    if (added) places.push_back(index);
    const std::uint64_t at = index++;
    if (places.empty()) return Status::Ok();  // nodes.dat has it there already
    if (at < count) {
      held_sum = CombineChecksums(held_sum, RecordSum(record));
      return held.Put(record);
    }
    if (!grown) {
      if (Status s = seal_held(); !s.ok()) return s;
      grown = true;
    }
    return end.Put(record);
  };
  const auto put_adding_before = [&](const Order* bound) {
    for (;;) {
      const Order* next = nullptr;
      if (Status s = adding.Head(next); !s.ok()) return s;
      if (next == nullptr || (bound != nullptr && !(*next < *bound))) return Status::Ok();
      std::span<const std::uint8_t> record;
      if (Status s = adding.Take(record); !s.ok()) return s;
      if (Status s = put(record, true); !s.ok()) return s;
    }
  };

  // A partial last record is not carried over; the new end overwrites it.
  for (std::uint64_t i = 0; i < count; ++i) {
    std::span<const std::uint8_t> record;
    if (Status s = stored.At(i, record); !s.ok()) return s;
    const Order order = OrderOf(StoredAddress(record));
    if (Status s = put_adding_before(&order); !s.ok()) return s;
    if (!places.empty() && i == next_old) {
      old_sum = CombineChecksums(old_sum, RecordSum(record));
      ++next_old;
    }
    if (Status s = put(record, false); !s.ok()) return s;
  }
  if (Status s = put_adding_before(nullptr); !s.ok()) return s;
  if (Status s = end.Flush(); !s.ok()) return s;
  end_at = end.journal_at();
  return Status::Ok();
}

// Once the new end of nodes.dat is synced, the end block that lets the
// next run finish the copy back, synced before any record of nodes.dat is
// overwritten.
Status NodeStore::Seal(File& merged, std::uint64_t end_at, const std::vector<std::uint64_t>& places) {
  if (Status s = data_.Sync(); !s.ok()) return s;
  if (Status s = WriteBlock(merged, end_at, kEndMark, places); !s.ok()) return s;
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
                        failure.os_error());
}

// The end block is synced: from here on nodes.new finishes what a stop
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
                        s.os_error());
}

// The held records go over nodes.dat from the first place on, in order, in
// large batches. Until the last is written nodes.dat may lack some of its
// old records, which then stand only in nodes.new: it is whole and synced by
// now, and the next run finishes the copy from it.
Status NodeStore::CopyBack(File& merged, std::uint64_t count, const std::vector<std::uint64_t>& places) {
  const std::uint64_t first = places.front();
  std::vector<std::uint8_t> chunk(kChunkRecords * kSize);
  for (std::uint64_t start = first; start < count;) {
    const std::uint64_t records = std::min<std::uint64_t>(kChunkRecords, count - start);
    const std::span<std::uint8_t> batch = std::span(chunk).first(static_cast<std::size_t>(records * kSize));
    if (Status s = ReadAt(merged, kHeldAt + (start - first) * kSize, batch); !s.ok()) return s;
    if (Status s = WriteRecords(data_, start, batch); !s.ok()) return s;
    start += records;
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
      const Status read = from < count ? ReadAt(merged, kHeldAt + (from - first) * kSize, records)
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
