#include "library/held_keys.h"

#include <algorithm>
#include <vector>

#include "platform/file.h"

namespace tamup {
namespace {

constexpr std::size_t kBatchBytes = std::size_t{256} << 10;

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
  Reserve(static_cast<std::size_t>(length / record_size));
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
      if (std::optional<std::string> key = key_of(record)) Hold(*key);
    }
    std::copy(batch.begin() + static_cast<std::ptrdiff_t>(whole), batch.begin() + static_cast<std::ptrdiff_t>(have),
              batch.begin());
    kept = have - whole;
    if (got == 0 || have < batch.size()) break;
  }
  return file.Close();
}

// The table of numbers is made for every record once their first comes.
// Text keys repeat (an area's old number is its key, and beyond 65,535
// areas the numbers repeat), so their table grows with the keys instead:
// made for a million records it would be 16 MB for 65,536 keys, and every
// look-up a miss in the cache.
void HeldKeys::Hold(std::string_view key) {
  texts_.Emplace(key, kHeldBefore);
  ++records_;
}

void HeldKeys::Hold(std::uint32_t key) {
  if (records_ == 0) numbers_.Reserve(reserve_);
  numbers_.Insert(key);
  ++records_;
}

bool HeldKeys::Add(std::string_view key) {
  ++added_;
  const bool held = texts_.Contains(key);
  if (held) ++added_held_;
  return held;
}

bool HeldKeys::Add(std::uint32_t key) {
  ++added_;
  const bool held = numbers_.Contains(key);
  if (held) ++added_held_;
  return held;
}

std::optional<std::uint16_t> HeldKeys::AddNoted(std::string_view key, std::uint16_t note) {
  ++added_;
  auto [value, added] = texts_.Emplace(key, kAddedByRun | note);
  if (added) return std::nullopt;
  if ((value & kAddedByRun) != 0) {
    if ((value & kHeldBefore) != 0) ++added_held_;
    return static_cast<std::uint16_t>(value);
  }
  ++added_held_;
  value |= kAddedByRun | note;
  return std::nullopt;
}

}  // namespace tamup
