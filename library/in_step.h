#pragma once

// Appended in step: a data file whose records begin with their own length
// and its index of one entry per record, each entry holding the 32-bit
// offset of its record, such as users.dat and users.idx or msg.dat and
// msg.idx, to which records are only ever added at the end. Adding records
// is two writes, the records and then their entries, so a run that is
// stopped part way (the process killed, the machine off) can leave the two
// out of step. Before a store appends to such a pair it puts right what such
// a stop leaves, and only that, so that nothing is lost:
// - bytes at the end of either file that are not a whole record or entry
//   were never one, and are cut off;
// - whole records at the end of the data file past the last record any
//   entry points at were written just before the stop; each gets the entry
//   its store would have written. Should one of them not begin with its
//   length, nothing is changed and this fails: that is no stop of a store,
//   and the sysop has to look at the files. So it does when such records lie
//   past 4 GiB, where no 32-bit offset finds them.
// - entries at the end of the index that point past the end of the data
//   file were written before a power cut that lost the records they point
//   at, and are cut off; the records are flushed to disk before their
//   entries are written, so only a disk that reorders its writes leaves
//   them. Should such an entry stand before one that points within the data
//   file, nothing is changed and this fails, as above.
// Entries are found by their offsets, not by their places, so the records
// that lack entries are told by where the entries point, whatever order the
// index is in. Every change made is told to the sysop as a warning. The
// index is read once for all of this, and the keys of its entries are read
// on the way (held_keys.h).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "library/append_set.h"
#include "library/file_warning.h"
#include "library/held_keys.h"
#include "library/writeback.h"
#include "platform/env.h"
#include "platform/file.h"
#include "record/codec.h"

namespace tamup {

// The index entry of `record`, which starts at `offset` of the data file.
using EntryOf = std::function<RecordImage(const RecordImage& record, std::uint64_t offset)>;

struct PairLayout {
  std::size_t record_size;
  std::size_t entry_size;
  std::size_t entry_offset;  // where an entry holds the offset of its record
};

// Tells `keys` the key of `entry`, one the index holds, if it has one (an
// entry marked deleted has none).
using HoldKey = std::function<void(HeldKeys& keys, const std::uint8_t* entry)>;

// True when `file` is open and holds no byte.
bool IsEmpty(platform::File& file);

// Cuts the bytes at the end of `file` that are not a whole unit of `size`
// bytes, such as the part of a record that a stopped run left: they were
// never a record, and new records go on the grid of whole ones. Sets
// `whole_end` to where the whole units end and `cut` to the bytes cut off,
// 0 when there were none; the one rule of every store that appends records.
platform::Status CutPartialUnit(platform::File& file, std::size_t size, std::uint64_t& whole_end, std::uint64_t& cut);
// CutPartialUnit, noting a cut as the stores of this folder word it.
platform::Status CutPartialTail(platform::File& file, std::size_t size, const char* unit, WarningSink& warnings);

// Such a pair, held open from the first Add to Close. Records go to the
// data file in batches of kBatchRecords, one write each; their entries wait
// until the records written since the last flush to disk fill a group, or
// Close, and then follow one flush of the data file in one write. The first
// group is kGroupBytes of records, each one after it twice the one before,
// up to kGroupBytesAtMost: a flush costs some milliseconds beyond the bytes
// it carries, so a large conversion costs few flushes, and holds no more
// than the entries of one group (some 20 bytes a record). While a group is
// written, the system is asked to begin writing it to disk, so that its
// flush finds little left to wait for (WritebackAhead).
class InStepPair {
 public:
  static constexpr std::size_t kBatchRecords = 64;
  static constexpr std::uint64_t kGroupBytes = std::uint64_t{1} << 20;
  static constexpr std::uint64_t kGroupBytesAtMost = std::uint64_t{32} << 20;
  // The records of a group of `bytes`, its last batch filled whole.
  static constexpr std::size_t GroupRecords(std::size_t record_size, std::uint64_t bytes = kGroupBytes) {
    const std::size_t batch = kBatchRecords * record_size;
    return static_cast<std::size_t>((bytes + batch - 1) / batch) * kBatchRecords;
  }
  // Offsets are 32 bits: the data file may not grow past 4 GiB.
  static constexpr std::uint64_t kMaxLength = std::uint64_t{1} << 32;

  // What Open puts right goes to `warnings`; the keys of the entries the
  // index holds once it is in step go to `keys` through `hold_key`, when
  // given.
  InStepPair(platform::Env& env, std::string data_path, std::string index_path, PairLayout layout, EntryOf entry_of,
             WarningSink& warnings, HeldKeys* keys = nullptr, HoldKey hold_key = {});
  // A pair destroyed without Close, as when the run fails part way, drops
  // the records of its group, cut back where written; a file Open created
  // that is still empty goes too.
  ~InStepPair();
  InStepPair(const InStepPair&) = delete;
  InStepPair& operator=(const InStepPair&) = delete;

  // Opens both files for reading and writing, creating each when missing,
  // and brings them into step, telling the keys of the index. A failed Open
  // may be tried again: it tells the keys anew.
  // When Open or a write of Add fails, both files are closed, and a file
  // that Open created and that is still empty is deleted again, so that a run
  // that fails before it has written anything leaves no new file behind.
  platform::Status Open();
  // Opens as Add would, but only when either file is there already, so that
  // a caller reads what they hold in step before it adds (the records a
  // stopped run left given their entries, entries past the data cut); where
  // neither is there, a run that adds nothing creates neither.
  platform::Status OpenExisting();
  bool is_open() const { return data_.is_open() && index_.is_open(); }

  // Appends `record` to the data file and `entry`, its offset filled in, to
  // the index, at the latest when Close is called; opens the files first
  // when they are not open. Records that would take the data file past
  // kMaxLength are not written and the add fails; the records before them
  // are, just as adding one at a time would leave them. When a write fails,
  // both files are cut back to where they were before the group, and the
  // records of that group are dropped.
  platform::Status Add(const RecordImage& record, const RecordImage& entry);
  // Writes the records still pending and closes both files. A pair destroyed
  // without Close drops its pending records; both files stay whole, and a
  // file it created and left empty is deleted.
  platform::Status Close();

  const std::string& data_path() const { return data_path_; }
  const std::string& index_path() const { return index_path_; }

 private:
  // The recovery: puts right what a stopped run left (see the top of this
  // file), reading the keys of the index on the way.
  platform::Status BringIntoStep();
  platform::Status WritePending();
  platform::Status WriteRecords();
  platform::Status WriteEntries();
  void CloseAfterFailure();

  platform::Env& env_;
  std::string data_path_;
  std::string index_path_;
  PairLayout layout_;
  EntryOf entry_of_;
  WarningSink& warnings_;
  HeldKeys* keys_;
  HoldKey hold_key_;
  bool keys_told_in_part_ = false;  // by an open that failed
  platform::File data_;
  platform::File index_;
  // The group: where it began, the records of it written, the records of
  // the batch still to be written and the entries of both.
  AppendSet group_{&data_, &index_};
  bool in_group_ = false;
  std::size_t group_written_ = 0;
  std::uint64_t group_bytes_ = kGroupBytes;
  WritebackAhead writeback_{data_};
  // Room for a batch of records, and for the entries of a group, made once.
  std::vector<std::uint8_t> pending_records_;
  std::vector<std::uint8_t> pending_entries_;
  bool created_data_ = false;
  bool created_index_ = false;
};

}  // namespace tamup
