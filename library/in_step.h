#pragma once

// A data file whose records begin with their own length and its index of
// one entry per record, in the order of the records, such as users.dat and
// users.idx (the area files' entries find their records by offset, not by
// place, so theirs need no such order). Adding a record is two writes, the
// record and then its entry, so a run that is stopped part way (the process
// killed, the machine off) can leave the two out of step. Before a store appends to such a pair it puts right
// what such a stop leaves, and only that, so that nothing is lost:
// - bytes at the end of either file that are not a whole record or entry
//   were never one, and are cut off;
// - whole records at the end of the data file that have no entry were
//   written just before the stop; each gets the entry its store would have
//   written. Should one of them not begin with its length, nothing is
//   changed and this fails: that is no stop of a store, and the sysop has to
//   look at the files.
// An index with more entries than the data file has records is left as it
// is: no stop of a store leaves one (AppendSet cuts an index back before its
// data file), and new entries still point at their own records.

#include <cstdint>
#include <functional>

#include "library/codec.h"
#include "platform/file.h"

namespace tamup {

// The index entry of `record`, which starts at `offset` of the data file.
using EntryOf = std::function<RecordImage(const RecordImage& record, std::uint64_t offset)>;

// What bringing a pair into step changed, for the caller to report: every
// cut of bytes the sysop had is told.
struct InStepRepairs {
  std::uint64_t data_bytes_cut = 0;
  std::uint64_t index_bytes_cut = 0;
  std::uint64_t entries_added = 0;
};

// `repairs` counts what was done, also when a later step fails.
platform::Status BringIntoStep(platform::File& data, std::size_t record_size, platform::File& index,
                               std::size_t entry_size, const EntryOf& entry_of, InStepRepairs& repairs);

}  // namespace tamup
