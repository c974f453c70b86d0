#include "library/in_step.h"

#include "library/append_set.h"

namespace tamup {

using platform::Status;

namespace {

Status ReadRecord(platform::File& data, std::uint64_t offset, RecordImage& record) {
  if (Status s = data.Seek(static_cast<std::int64_t>(offset), platform::Origin::Start); !s.ok()) return s;
  std::size_t got = 0;
  if (Status s = data.Read(record.bytes(), got); !s.ok()) return s;
  if (got != record.size()) return Status::Failed(data.name(), "ended while it was being read");
  return Status::Ok();
}

}  // namespace

Status BringIntoStep(platform::File& data, std::size_t record_size, platform::File& index, std::size_t entry_size,
                     const EntryOf& entry_of, InStepRepairs& repairs) {
  repairs = InStepRepairs();
  std::uint64_t data_length = 0, index_length = 0;
  if (Status s = data.Length(data_length); !s.ok()) return s;
  if (Status s = index.Length(index_length); !s.ok()) return s;
  const std::uint64_t records = data_length / record_size;
  const std::uint64_t entries = index_length / entry_size;

  // Every record that lacks its entry is looked at before anything changes.
  RecordImage record(record_size);
  for (std::uint64_t n = entries; n < records; ++n) {
    if (Status s = ReadRecord(data, n * record_size, record); !s.ok()) return s;
    if (record.Get16(0) != record_size) {
      return Status::Failed(data.name(), "record " + std::to_string(n + 1) + " has no entry in " + index.name() +
                                             " and does not begin with its length, " + std::to_string(record_size) +
                                             "; neither file was changed");
    }
  }
  if (data_length % record_size != 0) {
    if (Status s = data.Truncate(records * record_size); !s.ok()) return s;
    repairs.data_bytes_cut = data_length - records * record_size;
  }
  if (index_length % entry_size != 0) {
    if (Status s = index.Truncate(entries * entry_size); !s.ok()) return s;
    repairs.index_bytes_cut = index_length - entries * entry_size;
  }
  for (std::uint64_t n = entries; n < records; ++n) {
    if (Status s = ReadRecord(data, n * record_size, record); !s.ok()) return s;
    AppendSet append{&index};
    if (Status s = append.Begin(); !s.ok()) return s;
    if (Status s = append.Write(0, entry_of(record, n * record_size).bytes()); !s.ok()) return s;
    ++repairs.entries_added;
  }
  return Status::Ok();
}

}  // namespace tamup
