#include "library/file_records.h"

#include <algorithm>

#include "library/field_values.h"
#include "library/checksum.h"
#include "platform/file.h"

namespace tamup {

using platform::Status;

Status ReadRecords(const std::string& path, const FileKind& kind, FileRecords& out) {
  out = FileRecords{};
  platform::File file;
  if (Status s = file.Open(path, platform::kReadOnly); !s.ok()) return s;
  std::uint64_t length = 0;
  if (Status s = file.Length(length); !s.ok()) return s;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
  std::size_t got = 0;
  if (Status s = file.Read(bytes, got); !s.ok()) return s;
  bytes.resize(got);

  const auto image_at = [&](std::size_t at, std::size_t size) {
    RecordImage image(size);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), size, image.data());
    return image;
  };
  std::size_t at = 0;
  if (kind.header_size > 0) {
    if (bytes.size() < kind.header_size) {
      out.tail = bytes.size();
      return Status::Ok();
    }
    out.header = image_at(0, kind.header_size);
    at = kind.header_size;
  }
  for (; bytes.size() - at >= kind.record_size; at += kind.record_size) {
    out.records.push_back(image_at(at, kind.record_size));
  }
  out.tail = bytes.size() - at;
  return Status::Ok();
}

Target Follow(const FileKind& index, const RecordImage& entry, const FileKind& data, const FileRecords& records) {
  Target target;
  const std::uint32_t offset = NumberOf(entry, *FindField(index.fields, index.offset_field));
  if (offset % data.record_size != 0 || offset / data.record_size >= records.records.size()) return target;
  target.exists = true;
  target.record = offset / data.record_size;
  const RecordImage& record = records.records[target.record];
  target.same_key = std::all_of(index.keys.begin(), index.keys.end(), [&](const KeyPair& key) {
    const FieldInfo& entry_field = *FindField(index.fields, key.entry_field);
    const std::string text = TextOf(record, *FindField(data.fields, key.record_field));
    return key.checksum ? NumberOf(entry, entry_field) == StringCrc32(text) : TextOf(entry, entry_field) == text;
  });
  return target;
}

std::string DataPathOf(const std::string& index_path, const FileKind& index) {
  const std::size_t separator = index_path.find_last_of("/\\:");
  return (separator == std::string::npos ? std::string() : index_path.substr(0, separator + 1)) + index.data_name;
}

}  // namespace tamup
