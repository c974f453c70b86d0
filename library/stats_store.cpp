/*
 * Reads and rewrites stats.dat by way of a header and one line record held in public fields.
 * LoadLine reads the whole file into memory and decodes the header and the wanted record for the
 * caller to change. SaveLine reads the file again and lays both encoded images over those bytes,
 * so the records of other lines are as the file holds them at the save, not at the load.
 */
#include "library/stats_store.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "record/field_list.h"

namespace tamup {

using platform::Status;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::size_t kHeaderSize = kStatsHeaderFields.end();
constexpr std::size_t kLineSize = kLineStatsFields.end();
constexpr std::size_t kLine = OffsetOf(kLineStatsFields, &LineStats::Line);

// stats.dat as it stands; a missing one reads as empty.
Status ReadStats(platform::Env& env, const std::string& path, Bytes& bytes) {
  bytes.clear();
  platform::File file;
  if (Status s = file.Open(env, path, platform::kReadOnly); !s.ok()) return s.not_found() ? Status::Ok() : s;
  std::uint64_t length = 0;
  if (Status s = file.Length(length); !s.ok()) return s;
  bytes.resize(length);
  std::size_t got = 0;
  if (Status s = file.Read(bytes, got); !s.ok()) return s;
  bytes.resize(got);
  // A 300-byte file has 240 bytes after the header: one 208-byte record and 32 bytes over, so it
  // fails. A file no longer than the header passes.
  if (bytes.size() > kHeaderSize && (bytes.size() - kHeaderSize) % kLineSize != 0) {
    return Status::Failed(path, "the last " + std::to_string((bytes.size() - kHeaderSize) % kLineSize) +
                                    " bytes are not a whole line record (a " + std::to_string(kHeaderSize) +
                                    "-byte header, then " + std::to_string(kLineSize) +
                                    " bytes per line); it was left as it is");
  }
  return Status::Ok();
}

// Where the first whole record of `line` starts, after the header; a file
// shorter than the header has no records.
std::optional<std::size_t> FindLine(const Bytes& bytes, std::uint16_t line) {
  for (std::size_t at = kHeaderSize; at + kLineSize <= bytes.size(); at += kLineSize) {
    if (DecodeFixed16(bytes.data() + at + kLine) == line) return at;
  }
  return std::nullopt;
}

RecordImage ImageAt(const Bytes& bytes, std::size_t at, std::size_t size) {
  RecordImage image(size);
  // The sizes are unsigned, so with `at` past the end the subtraction would wrap round to a huge
  // count. A 20-byte file fills just the first 20 bytes of the header image.
  if (at < bytes.size()) std::copy_n(bytes.begin() + at, std::min(size, bytes.size() - at), image.data());
  return image;
}

std::string NoneWhenEmpty(const std::string& text) { return text.empty() ? kNoStatsName : text; }

}  // namespace

Status StatsStore::LoadLine(std::uint16_t line) {
  Bytes bytes;
  if (Status s = ReadStats(env_, replacement_.target(), bytes); !s.ok()) return s;
  Header = DecodeAs<kStatsHeaderFields>(ImageAt(bytes, 0, kHeaderSize));
  Header.LastCaller.CutToFit(NoneWhenEmpty(Header.LastCaller.str()));
  if (const std::optional<std::size_t> at = FindLine(bytes, line)) {
    Line = DecodeAs<kLineStatsFields>(ImageAt(bytes, *at, kLineSize));
    Line.CurrentUser.CutToFit(NoneWhenEmpty(Line.CurrentUser.str()));
  } else {
    // Resetting the whole record keeps the values of a line loaded earlier out of this one;
    // SaveLine later looks for the number set here.
    Line = LineStats();
    Line.Line = line;
  }
  return Status::Ok();
}

Status StatsStore::Reserve() {
  // An open file means an earlier call has done the work; SaveLine then writes into that same
  // file.
  if (temporary_.is_open()) return Status::Ok();
  Status prepared = replacement_.Prepare();
  for (const FileWarning& warning : replacement_.TakeWarnings()) warnings_.Warn(warning);
  if (!prepared.ok()) return prepared;
  return temporary_.Open(env_, replacement_.temporary(),
                         {.access = platform::Access::Write, .create = true, .truncate = true, .own_file_only = true});
}

Status StatsStore::SaveLine() {
  if (Status s = Reserve(); !s.ok()) return s;
  Bytes old;
  if (Status s = ReadStats(env_, replacement_.target(), old); !s.ok()) return s;
  const RecordImage header = ImageOf<kStatsHeaderFields>(Header);
  const RecordImage record = ImageOf<kLineStatsFields>(Line);
  Bytes bytes(header.data(), header.data() + header.size());
  if (old.size() > kHeaderSize) bytes.insert(bytes.end(), old.begin() + kHeaderSize, old.end());
  if (const std::optional<std::size_t> at = FindLine(old, Line.Line)) {
    // The offset found in the old bytes holds in the new ones, since the records follow a 60-byte
    // header in both: the second record starts at 268 in each.
    std::copy_n(record.data(), record.size(), bytes.begin() + *at);
  } else {
    bytes.insert(bytes.end(), record.data(), record.data() + record.size());
  }

  // Rewriting the header and a record in place could leave either half
  // written; the file is small, so it is written anew beside the old one.
  if (Status s = temporary_.Write(bytes); !s.ok()) return s;
  if (Status s = temporary_.Close(); !s.ok()) return s;
  return replacement_.Commit();
}

}  // namespace tamup
