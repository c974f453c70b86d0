/*
 * Divides a file into fixed-size records and matches index entries to the records they point at.
 * Open measures the file once, and the counts it derives bound the batches read later; every read
 * of file bytes goes through Fill. Follow joins the two halves: PointedRecord turns an entry's
 * offset into a record number, Read fetches that record, and IndexKey builds one key from each
 * side to compare.
 */
#include "library/file_records.h"

#include <algorithm>
#include <vector>

#include "library/checksum.h"
#include "record/field_values.h"

namespace tamup {

using platform::Status;

namespace {

// Lowest byte first and always four bytes, zeros included, which is the width IndexKey counts for
// a checksum.
void PutKey32(std::string& key, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) key += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace

Status RecordReader::Open(platform::Env& env, const std::string& path, const FileKind& kind) {
  path_ = path;
  kind_ = &kind;
  header_.reset();
  // Records read ahead from a file opened earlier must not answer a Read of this one.
  ahead_count_ = 0;
  next_read_ = 0;
  if (Status s = file_.Open(env, path, platform::kReadOnly); !s.ok()) return s;
  std::uint64_t length = 0;
  if (Status s = file_.Length(length); !s.ok()) return s;
  // A file too short for its header still opens: it has no records, and its whole length is the
  // tail.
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
  const std::uint64_t body = length - kind.header_size;
  records_ = static_cast<std::size_t>(body / kind.record_size);
  tail_ = static_cast<std::size_t>(body % kind.record_size);
  return Status::Ok();
}

Status RecordReader::Fill(std::uint64_t offset, std::span<std::uint8_t> bytes) {
  if (Status s = file_.Seek(static_cast<std::int64_t>(offset), platform::Origin::Start); !s.ok()) return s;
  std::size_t got = 0;
  if (Status s = file_.Read(bytes, got); !s.ok()) return s;
  if (got < bytes.size()) return Status::Failed(path_, "became shorter while it was read");
  return Status::Ok();
}

// At least 1, since ForEach steps by this number. Records of 738 bytes come 177 to a batch.
std::size_t RecordReader::PerBatch() const { return std::max<std::size_t>(1, kBatchBytes / kind_->record_size); }

Status RecordReader::ForEachOf(const std::vector<std::uint32_t>& wanted,
                               const std::function<void(std::size_t n, const RecordImage& record)>& each) {
  // The right side is the number of batches rounded up: 1000 records at 177 a batch make 6, so six
  // wanted records already cause a full pass. That pass waits for one number at a time, so
  // `wanted` must ascend without repeats.
  if (wanted.size() >= (records_ + PerBatch() - 1) / PerBatch()) {
    std::size_t next = 0;
    return ForEach([&](std::size_t n, const RecordImage& record) {
      if (next < wanted.size() && wanted[next] == n) {
        ++next;
        each(n, record);
      }
    });
  }
  RecordImage record(kind_->record_size);
  for (const std::uint32_t n : wanted) {
    if (Status s = Read(n, record); !s.ok()) return s;
    each(n, record);
  }
  return Status::Ok();
}

Status RecordReader::Read(std::size_t n, RecordImage& record) {
  const std::size_t size = kind_->record_size;
  if (n < ahead_first_ || n - ahead_first_ >= ahead_count_) {
    // Only a record that continues the sequence brings a batch, cut at the last whole record.
    const std::size_t count = n == next_read_ && n < records_ ? std::min(PerBatch(), records_ - n) : 1;
    // Zero until Fill succeeds, so that a failed read leaves no half-filled buffer to be taken for
    // records.
    ahead_count_ = 0;
    ahead_.resize(count * size);
    if (Status s = Fill(OffsetOf(n), ahead_); !s.ok()) return s;
    ahead_first_ = n;
    ahead_count_ = count;
  }
  next_read_ = n + 1;
  record = RecordImage(size);
  std::copy_n(ahead_.begin() + static_cast<std::ptrdiff_t>((n - ahead_first_) * size), size, record.data());
  return Status::Ok();
}

std::optional<std::size_t> PointedRecord(const FileKind& index, const RecordImage& entry, const FileKind& data,
                                         std::size_t records) {
  const std::uint32_t offset = NumberOf(entry, index.Field(index.offset_field));
  // With records of 738 bytes, offset 1476 names record 2 if the file holds at least three; 1477
  // names none.
  if (offset % data.record_size != 0 || offset / data.record_size >= records) return std::nullopt;
  return offset / data.record_size;
}

IndexKey::IndexKey(const FileKind& index) {
  const FileKind& data = NewKind(index.data_name);
  for (const KeyPair& pair : index.keys) {
    const FieldInfo& entry = index.Field(pair.entry_field);
    const FieldInfo& record = data.Field(pair.record_field);
    // Keeps pointers to the fields, so `index` must outlive this object.
    parts_.push_back({&entry, &record, pair.checksum ? 4 : std::max(entry.width, record.width), pair.checksum});
    width_ += parts_.back().width;
  }
}

void IndexKey::Append(const RecordImage& image, bool entry, std::string& key) const {
  for (const Part& part : parts_) {
    const FieldInfo& field = entry ? *part.entry : *part.record;
    if (!part.checksum) {
      const std::size_t at = key.size();
      key += image.TextView(field.offset, field.width);
      key.resize(at + part.width, '\0');
    } else {
      // The entry already stores the checksum; for the record it is computed from the text.
      PutKey32(key, entry ? NumberOf(image, field) : StringCrc32(image.TextView(field.offset, field.width)));
    }
  }
}

std::string IndexKey::Of(const RecordImage& image, bool entry) const {
  std::string key;
  Append(image, entry, key);
  return key;
}

// An entry that points at no whole record is no failure: the status is Ok and `exists` stays
// false.
Status Follow(const FileKind& index, const RecordImage& entry, RecordReader& data, Target& target) {
  target = Target{};
  const std::optional<std::size_t> n = PointedRecord(index, entry, data.kind(), data.records());
  if (!n) return Status::Ok();
  RecordImage record(data.kind().record_size);
  if (Status s = data.Read(*n, record); !s.ok()) return s;
  target.exists = true;
  target.record = *n;
  const IndexKey key(index);
  target.same_key = key.Of(entry, true) == key.Of(record, false);
  return Status::Ok();
}

std::string DataPathOf(const std::string& index_path, const FileKind& index) {
  const std::size_t separator = index_path.find_last_of("/\\:");
  return (separator == std::string::npos ? std::string() : index_path.substr(0, separator + 1)) + index.data_name;
}

}  // namespace tamup
