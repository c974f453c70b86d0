#include "library/stats_store.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "library/replacement.h"
#include "platform/file.h"

namespace tamup {

using namespace stats_layout;
using platform::Status;
using Bytes = std::vector<std::uint8_t>;

namespace {

// stats.dat as it stands; a missing one reads as empty.
Status ReadStats(Bytes& bytes) {
  bytes.clear();
  platform::File file;
  if (Status s = file.Open(kFileName, platform::kReadOnly); !s.ok()) return s.not_found() ? Status::Ok() : s;
  std::uint64_t length = 0;
  if (Status s = file.Length(length); !s.ok()) return s;
  bytes.resize(length);
  std::size_t got = 0;
  if (Status s = file.Read(bytes, got); !s.ok()) return s;
  bytes.resize(got);
  return Status::Ok();
}

// Where the first whole record of `line` starts, after the header; a file
// shorter than the header has no records.
std::optional<std::size_t> FindLine(const Bytes& bytes, std::uint16_t line) {
  for (std::size_t at = kHeaderSize; at + kLineSize <= bytes.size(); at += kLineSize) {
    if (DecodeFixed16(bytes.data() + at) == line) return at;
  }
  return std::nullopt;
}

RecordImage ImageAt(const Bytes& bytes, std::size_t at, std::size_t size) {
  RecordImage image(size);
  if (at < bytes.size()) std::copy_n(bytes.begin() + at, std::min(size, bytes.size() - at), image.data());
  return image;
}

std::string NoneWhenEmpty(std::string text) { return text.empty() ? kNone : text; }

}  // namespace

StatsHeader StatsHeader::Decode(const RecordImage& image) {
  StatsHeader header;
  header.LastCaller = NoneWhenEmpty(image.GetText(kHeaderLastCaller, 48));
  header.TotalMessages = image.Get32(kHeaderTotalMessages);
  header.TotalCalls = image.Get32(kHeaderTotalCalls);
  header.TotalFiles = image.Get32(kHeaderTotalFiles);
  return header;
}

RecordImage StatsHeader::Image() const {
  RecordImage image(kHeaderSize);
  LastCaller.Store(image, kHeaderLastCaller);
  image.Put32(kHeaderTotalMessages, TotalMessages);
  image.Put32(kHeaderTotalCalls, TotalCalls);
  image.Put32(kHeaderTotalFiles, TotalFiles);
  return image;
}

LineStats LineStats::Decode(const RecordImage& image) {
  LineStats line;
  line.Line = image.Get16(kLine);
  line.LastBaud = image.Get16(kLastBaud);
  line.LastCaller = image.GetText(kLastCaller, 48);
  line.LastCallerLocation = image.GetText(kLastCallerLocation, 48);
  line.LastCallDate = image.GetText(kLastCallDate, 48);
  line.CurrentUser = NoneWhenEmpty(image.GetText(kCurrentUser, 48));
  line.MinutesToday = image.Get32(kMinutesToday);
  line.CallsToday = image.Get32(kCallsToday);
  line.TotalCalls = image.Get32(kTotalCalls);
  return line;
}

RecordImage LineStats::Image() const {
  RecordImage image(kLineSize);
  image.Put16(kLine, Line);
  image.Put16(kLastBaud, LastBaud);
  LastCaller.Store(image, kLastCaller);
  LastCallerLocation.Store(image, kLastCallerLocation);
  LastCallDate.Store(image, kLastCallDate);
  CurrentUser.Store(image, kCurrentUser);
  image.Put32(kMinutesToday, MinutesToday);
  image.Put32(kCallsToday, CallsToday);
  image.Put32(kTotalCalls, TotalCalls);
  return image;
}

Status StatsStore::LoadLine(std::uint16_t line) {
  Bytes bytes;
  if (Status s = ReadStats(bytes); !s.ok()) return s;
  Header = StatsHeader::Decode(ImageAt(bytes, 0, kHeaderSize));
  if (const std::optional<std::size_t> at = FindLine(bytes, line)) {
    Line = LineStats::Decode(ImageAt(bytes, *at, kLineSize));
  } else {
    Line = LineStats();
    Line.Line = line;
  }
  return Status::Ok();
}

Status StatsStore::SaveLine() const {
  Bytes old;
  if (Status s = ReadStats(old); !s.ok()) return s;
  const RecordImage header = Header.Image();
  const RecordImage record = Line.Image();
  Bytes bytes(header.data(), header.data() + header.size());
  if (old.size() > kHeaderSize) bytes.insert(bytes.end(), old.begin() + kHeaderSize, old.end());
  if (const std::optional<std::size_t> at = FindLine(old, Line.Line)) {
    std::copy_n(record.data(), record.size(), bytes.begin() + *at);
  } else {
    bytes.insert(bytes.end(), record.data(), record.data() + record.size());
  }

  // Rewriting the header and a record in place could leave either half
  // written; the file is small, so it is written anew beside the old one.
  Replacement replacement(kFileName);
  if (Status s = replacement.Prepare(); !s.ok()) return s;
  platform::File file;
  if (Status s = file.Open(replacement.temporary(),
                           {platform::Access::Write, true, true, platform::Sharing::DenyNone, true});
      !s.ok()) {
    return s;
  }
  if (Status s = file.Write(bytes); !s.ok()) return s;
  if (Status s = file.Close(); !s.ok()) return s;
  return replacement.Commit();
}

}  // namespace tamup
