/*
 * Turns a file into numbered fixed-size records and follows index entries to the data records they
 * name. Open measures the file and fixes the record count and the leftover bytes; ForEach and Read
 * then work from those numbers, both fetching their bytes through Fill, so Open has to succeed
 * first. Follow joins the parts: PointedRecord turns an entry's offset into a number, Read fetches
 * that record, and KeyOf renders both sides in one form to be compared.
 */
#include "library/file_records.h"

#include <algorithm>
#include <vector>

#include "library/checksum.h"
#include "record/field_values.h"

namespace tamup {

using platform::Status;

namespace {

// Records read at one call: big enough that a large file reads at the
// speed of the disk, small enough that memory stays flat.
constexpr std::size_t kBatchBytes = 256 * 1024;

// Lowest byte first and four bytes long whatever the value, so no separator is needed: 0x01020304
// adds 04 03 02 01.
void PutKey32(std::string& key, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) key += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

Status RecordReader::Open(platform::Env& env, const std::string& path, const FileKind& kind) {
  // Only a pointer to the kind is kept, so the kind must outlive the reader.
  path_ = path;
  kind_ = &kind;
  header_.reset();
  if (Status s = file_.Open(env, path, platform::kReadOnly); !s.ok()) return s;
  std::uint64_t length = 0;
  if (Status s = file_.Length(length); !s.ok()) return s;
  // A file too short for its header still opens: it has no records, no header, and its whole
  // length as tail.
  if (length < kind.header_size) {
    records_ = 0;
    tail_ = static_cast<std::size_t>(length);
    return Status::Ok();
  }
  if (kind.header_size > 0) {
    RecordImage header(kind.header_size);
    if (Status s = Fill(0, header.bytes()); !s.ok()) return s;
    header_ = std::move(header);
  }
  // With a header of 50 bytes and records of 300, a file of 1050 bytes has a body of 1000: 3
  // records and a tail of 100.
  const std::uint64_t body = length - kind.header_size;
  records_ = static_cast<std::size_t>(body / kind.record_size);
  tail_ = static_cast<std::size_t>(body % kind.record_size);
  return Status::Ok();
}

Status RecordReader::Fill(std::uint64_t offset, std::span<std::uint8_t> bytes) {
  if (Status s = file_.Seek(static_cast<std::int64_t>(offset), platform::Origin::Start); !s.ok()) return s;
  std::size_t got = 0;
  if (Status s = file_.Read(bytes, got); !s.ok()) return s;
  // Callers ask for bytes that the length taken at Open promised, so a short read is an error and
  // not an end of file.
  if (got < bytes.size()) return Status::Failed(path_, "became shorter while it was read");
  return Status::Ok();
}

Status RecordReader::ForEach(const std::function<void(std::size_t n, const RecordImage& record)>& each) {
  const std::size_t size = kind_->record_size;
  // At least one record a batch, or a record larger than the batch would leave the loop without
  // progress.
  const std::size_t per_batch = std::max<std::size_t>(1, kBatchBytes / size);
  std::vector<std::uint8_t> batch;
  // One image is reused for each call, so a callback must copy what it wants to keep.
  RecordImage record(size);
  for (std::size_t first = 0; first < records_; first += per_batch) {
    const std::size_t count = std::min(per_batch, records_ - first);
    batch.resize(count * size);
    if (Status s = Fill(OffsetOf(first), batch); !s.ok()) return s;
    for (std::size_t i = 0; i < count; ++i) {
      std::copy_n(batch.begin() + static_cast<std::ptrdiff_t>(i * size), size, record.data());
      each(first + i, record);
    }
  }
  return Status::Ok();
}

Status RecordReader::Read(std::size_t n, RecordImage& record) {
  record = RecordImage(kind_->record_size);
  return Fill(OffsetOf(n), record.bytes());
}

std::optional<std::size_t> PointedRecord(const FileKind& index, const RecordImage& entry, const FileKind& data,
                                         std::size_t records) {
  const std::uint32_t offset = NumberOf(entry, index.Field(index.offset_field));
  // With records of 200 bytes and 3 of them, offset 400 is record 2; 450 falls inside a record and
  // 600 is past the last, so both give none.
  if (offset % data.record_size != 0 || offset / data.record_size >= records) return std::nullopt;
  return offset / data.record_size;
}

std::string KeyOf(const FileKind& index, const RecordImage& image, bool entry) {
  const FileKind& data = NewKind(index.data_name);
  std::string key;
  for (const KeyPair& pair : index.keys) {
    const FieldInfo& field = entry ? index.Field(pair.entry_field) : data.Field(pair.record_field);
    if (!pair.checksum) {
      key += TextOf(image, field);
      // The zero byte keeps neighbouring texts apart: "AB", "C" and "A", "BC" would otherwise give
      // one key.
      key += '\0';
    } else {
      // The entry already stores the checksum as a number, while the record's text has to be
      // summed first.
      PutKey32(key, entry ? NumberOf(image, field) : StringCrc32(TextOf(image, field)));
    }
  }
  return key;
}

Status Follow(const FileKind& index, const RecordImage& entry, RecordReader& data, Target& target) {
  target = Target{};
  const std::optional<std::size_t> n = PointedRecord(index, entry, data.kind(), data.records());
  // An entry that points nowhere is an answer, not a failure: the status is Ok and `exists` stays
  // false.
  if (!n) return Status::Ok();
  RecordImage record(data.kind().record_size);
  if (Status s = data.Read(*n, record); !s.ok()) return s;
  target.exists = true;
  target.record = *n;
  target.same_key = KeyOf(index, entry, true) == KeyOf(index, record, false);
  return Status::Ok();
}

std::string DataPathOf(const std::string& index_path, const FileKind& index) {
  // The colon counts as a separator so that "C:msg.idx" keeps its drive.
  const std::size_t separator = index_path.find_last_of("/\\:");
  return (separator == std::string::npos ? std::string() : index_path.substr(0, separator + 1)) + index.data_name;
}

}  // namespace tamup
