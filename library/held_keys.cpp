#include "library/held_keys.h"

#include <algorithm>
#include <vector>

#include "platform/file.h"

namespace tamup {
namespace {

constexpr std::size_t kBatchBytes = 256 * 1024;

}  // namespace

platform::Status HeldKeys::Load(platform::Env& env, const std::string& path, std::size_t record_size,
                                const KeyOf& key_of) {
  platform::NameInfo info;
  if (platform::Status s = platform::StatName(env, path, info); !s.ok()) return s;
  if (info.type != platform::NameType::File) return platform::Status::Ok();
  platform::File file;
  if (platform::Status s = file.Open(env, path, platform::kReadOnly); !s.ok()) return s;
  std::uint64_t length = 0;
  if (platform::Status s = file.Length(length); !s.ok()) return s;
  // Room for the keys of this file, so that the table is made once while it loads.
  keys_.Reserve(static_cast<std::size_t>(length / record_size));
  const std::size_t per_batch = std::max<std::size_t>(1, kBatchBytes / record_size);
  std::vector<std::uint8_t> batch(per_batch * record_size);
  RecordImage record(record_size);
  std::size_t kept = 0;  // bytes of a record begun in the batch before
  for (;;) {
    std::size_t got = 0;
    if (platform::Status s = file.Read(std::span(batch).subspan(kept), got); !s.ok()) return s;
    const std::size_t have = kept + got;
    const std::size_t whole = have / record_size * record_size;
    for (std::size_t at = 0; at < whole; at += record_size) {
      std::copy_n(batch.data() + at, record_size, record.data());
      if (std::optional<std::string> key = key_of(record)) {
        keys_.Emplace(*key);
        ++records_;
      }
    }
    std::copy(batch.begin() + static_cast<std::ptrdiff_t>(whole), batch.begin() + static_cast<std::ptrdiff_t>(have),
              batch.begin());
    kept = have - whole;
    if (got == 0 || have < batch.size()) break;
  }
  return file.Close();
}

bool HeldKeys::Add(std::string_view key) {
  ++added_;
  const bool held = keys_.Contains(key);
  if (held) ++added_held_;
  return held;
}

}  // namespace tamup
