#include "bench/legacy_sets.h"

#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "legacy/event.h"
#include "legacy/file_area.h"
#include "legacy/msg_area.h"
#include "legacy/node.h"
#include "legacy/user.h"
#include "library/area_files.h"
#include "library/checksum.h"
#include "library/echo_link_store.h"
#include "library/event_store.h"
#include "library/file_area_store.h"
#include "library/file_kinds.h"
#include "library/limits_store.h"
#include "library/msg_area_store.h"
#include "library/node_store.h"
#include "library/packer_store.h"
#include "library/user_store.h"
#include "platform/file.h"
#include "sample/sample.h"

namespace tamup::bench {
namespace {

using platform::Status;

class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  // A number from `low` to `high`, both included.
  unsigned Between(unsigned low, unsigned high) { return low + static_cast<unsigned>(engine_() % (high - low + 1)); }
  bool OneIn(unsigned n) { return engine_() % n == 0; }

 private:
  std::mt19937 engine_;
};

std::string Numbered(const char* format, unsigned n) {
  char text[64];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

Status WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  platform::File file;
  if (Status s = file.Open(path, {platform::Access::Write, true, true}); !s.ok()) return s;
  if (Status s = file.Write(bytes); !s.ok()) return s;
  return file.Close();
}

// Writes `count` records of `size` bytes, each filled by `fill`.
Status WriteRecords(const std::string& path, std::size_t size, unsigned count,
                    const std::function<void(unsigned, RecordImage&)>& fill) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(count) * size);
  RecordImage record(size);
  for (unsigned i = 0; i < count; ++i) {
    record.Zero();
    fill(i, record);
    bytes.insert(bytes.end(), record.data(), record.data() + size);
  }
  return WriteFile(path, bytes);
}

Status WriteUsers(unsigned count, Random& random, const std::string& folder) {
  using namespace legacy::user_layout;
  return WriteRecords(folder + kFileName, kSize, count, [&](unsigned i, RecordImage& r) {
    const std::string name = Numbered("Caller%06u ", i) + Numbered("Family%u", random.Between(1, 99999));
    r.PutText(kName, kNameRoom, name);
    if (random.OneIn(3)) r.PutText(kAlias, kAliasRoom, Numbered("Alias%u", i));
    r.PutText(kLocation, kLocationRoom, Numbered("Town %u", random.Between(1, 5000)));
    std::string password = Numbered("pass%u", random.Between(1000, 999999));
    XorWithKey(password, name);
    r.PutText(kPassword, kPasswordRoom, password);
    r.Put32(kCalls, random.Between(0, 5000));
    r.Put8(kOptions, static_cast<std::uint8_t>(random.Between(0, 255)));
    r.Put8(kMoreOptions, static_cast<std::uint8_t>(random.Between(0, 1)));
    r.Put8(kLevel, static_cast<std::uint8_t>(16 * random.Between(1, 11)));
    r.Put32(kAccessFlags, random.Between(0, 0xFFFF));
    r.Put32(kUploadKb, random.Between(0, 100000));
    r.Put32(kDownloadKb, random.Between(0, 100000));
    r.Put16(kUploads, static_cast<std::uint16_t>(random.Between(0, 500)));
    r.Put16(kDownloads, static_cast<std::uint16_t>(random.Between(0, 500)));
    r.PutText(kPhone, kPhoneRoom, Numbered("555-%04u", random.Between(0, 9999)));
    r.Put8(kScreenWidth, 80);
    r.Put8(kScreenLength, 24);
  });
}

// About five links: a full address, then nodes of the same net, now and
// then with marks or as a point.
std::string LinkList(Random& random) {
  std::string text = Numbered("%u:", random.Between(1, 4)) + Numbered("%u/", random.Between(100, 999)) +
                     std::to_string(random.Between(1, 999));
  for (unsigned n = random.Between(3, 5); n > 0; --n) {
    text += ' ';
    if (random.OneIn(8)) text += random.OneIn(2) ? "<" : ">!";
    text += std::to_string(random.Between(1, 999));
    if (random.OneIn(10)) text += Numbered(".%u", random.Between(1, 9));
  }
  return text;
}

Status WriteMsgAreas(unsigned count, unsigned seed, Random& random, const std::string& folder) {
  using namespace legacy::msg_area_layout;
  return WriteRecords(folder + kFileName, kSize, count, [&](unsigned i, RecordImage& r) {
    const unsigned tag = seed * count / 2 + i;
    r.PutText(kName, kNameRoom, Numbered("Echo area %u", tag));
    r.Put16(kAreaNumber, static_cast<std::uint16_t>(i + 1));
    r.PutText(kPath, kPathRoom, Numbered("C:\\BBS\\MSG\\E%06u", tag));
    r.Put8(kAreaFlags, kEchoMailFlag | kSquishFlag);
    r.PutText(kEchoTag, kEchoTagRoom, Numbered("ECHO.%06u", tag));
    r.Put8(kFirstLevel, 10);
    r.Put32(kFirstFlags, random.Between(0, 0xFFFF));
    r.Put8(kSecondLevel, 100);
    r.Put8(kAddressIndex, static_cast<std::uint8_t>(i % 3));
    r.Put16(kExtraWord1, static_cast<std::uint16_t>(i));
    for (std::size_t list : kLinkText) r.PutText(list, kLinkTextRoom, LinkList(random));
    r.PutText(kShortName, kShortNameRoom, Numbered("E%06u", tag));
  });
}

// Areas that all give one echo tag, their lists alternately full (three
// lists of some nineteen nodes) and short (one node): the tag's links grow
// and shrink at every area.
Status WriteOneTagAreas(unsigned count, Random& random, const std::string& folder) {
  using namespace legacy::msg_area_layout;
  return WriteRecords(folder + kFileName, kSize, count, [&](unsigned i, RecordImage& r) {
    r.PutText(kName, kNameRoom, Numbered("Echo area %u", i));
    r.Put16(kAreaNumber, static_cast<std::uint16_t>(i + 1));
    r.Put8(kAreaFlags, kEchoMailFlag | kSquishFlag);
    r.PutText(kEchoTag, kEchoTagRoom, "ONE.TAG");
    const unsigned net = random.Between(100, 999);
    if (i % 2 == 1) {
      r.PutText(kLinkText[0], kLinkTextRoom, Numbered("2:%u/1", net));
      return;
    }
    for (unsigned list = 0; list < 3; ++list) {
      std::string text = Numbered("2:%u/", net) + std::to_string(100 + 19 * list);
      for (unsigned node = 1; node < 19; ++node) text += " " + std::to_string(100 + 19 * list + node);
      r.PutText(kLinkText[list], kLinkTextRoom, text);
    }
  });
}

Status WriteFileAreas(unsigned count, unsigned seed, Random& random, const std::string& folder) {
  using namespace legacy::file_area_layout;
  return WriteRecords(folder + kFileName, kSize, count, [&](unsigned i, RecordImage& r) {
    const unsigned tag = seed * count / 2 + i;
    r.PutText(kName, kNameRoom, Numbered("File echo %u", tag));
    r.Put16(kAreaNumber, static_cast<std::uint16_t>(i + 1));
    r.PutText(kUploadPath, kUploadPathRoom, "C:\\BBS\\UPLOAD\\");
    r.PutText(kDownloadPath, kDownloadPathRoom, Numbered("C:\\BBS\\FILES\\F%06u\\", tag));
    r.Put8(kFirstLevel, 10);
    r.Put32(kFirstFlags, random.Between(0, 0xFFFF));
    r.Put8(kSecondLevel, 50);
    r.PutText(kShortName, kShortNameRoom, Numbered("F%06u", tag));
    r.PutText(kEchoTag, kEchoTagRoom, Numbered("FILES.%06u", tag));
    for (std::size_t list : kLinkText) r.PutText(list, kLinkTextRoom, LinkList(random));
  });
}

Status WriteSchedule(unsigned count, Random& random, const std::string& folder) {
  using namespace legacy::sched_layout;
  return WriteRecords(folder + kFileName, kSize, count, [&](unsigned i, RecordImage& r) {
    r.Put16(kDays, static_cast<std::uint16_t>(random.Between(1, 0x7F)));
    r.Put16(kStart, static_cast<std::uint16_t>(random.Between(0, 24 * 60 - 1)));
    r.Put16(kDuration, static_cast<std::uint16_t>(random.Between(1, 240)));
    r.Put16(kOptions, static_cast<std::uint16_t>(random.Between(0, 0x0FFF)));
    r.PutText(kLabel, kLabelRoom, Numbered("Event %u", i));
    if (random.OneIn(3)) {
      r.Put16(kZone, static_cast<std::uint16_t>(random.Between(1, 4)));
      r.Put16(kNet, static_cast<std::uint16_t>(random.Between(100, 999)));
      r.Put16(kNode, static_cast<std::uint16_t>(random.Between(1, 999)));
    }
  });
}

// Nodes of a few zones in no order, now and then a point; addresses repeat
// now and then too.
Status WriteNodes(unsigned count, Random& random, const std::string& folder) {
  using namespace legacy::node_layout;
  return WriteRecords(folder + kFileName, kSize, count, [&](unsigned i, RecordImage& r) {
    r.Put16(kZone, static_cast<std::uint16_t>(random.Between(1, 4)));
    r.Put16(kNet, static_cast<std::uint16_t>(random.Between(100, 999)));
    r.Put16(kNode, static_cast<std::uint16_t>(random.Between(1, 999)));
    if (random.OneIn(5)) r.Put16(kPoint, static_cast<std::uint16_t>(random.Between(1, 20)));
    r.PutText(kText10, kText10Room, "SECRET");
    r.PutText(kText30, kText30Room, "node");
    r.PutText(kText70, kText70Room, "MO");
    r.PutText(kPhone, kPhoneRoom, Numbered("46-8-555-%04u", random.Between(0, 9999)));
    r.Put16(kPackerIndex, static_cast<std::uint16_t>(random.Between(0, 9)));
    r.PutText(kSysopName, kSysopNameRoom, Numbered("Sysop %u", i));
    r.PutText(kSystemName, kSystemNameRoom, Numbered("System %u", i));
    r.Put8(kByte185, static_cast<std::uint8_t>(random.Between(0, 1)));
    if (random.OneIn(2)) r.PutText(kText202, kText202Room, "CM,V34");
  });
}

// Nodes that sort before every node WriteNodes makes (its nets start at
// 100): 1:1/1, 1:1/2, ...
Status WriteFirstNodes(unsigned count, const std::string& folder) {
  using namespace legacy::node_layout;
  return WriteRecords(folder + kFileName, kSize, count, [&](unsigned i, RecordImage& r) {
    r.Put16(kZone, 1);
    r.Put16(kNet, 1);
    r.Put16(kNode, static_cast<std::uint16_t>(1 + i));
    r.PutText(kSystemName, kSystemNameRoom, Numbered("First %u", i));
  });
}

}  // namespace

Status MakeLegacySet(const std::string& kind, unsigned count, unsigned seed, const std::string& folder) {
  // The sample data set's config.dat: three addresses, the level limits and
  // three packers (entries 0, 3 and 7).
  if (!sample::WriteConfig(folder)) return Status::Failed(folder + "config.dat", "could not be written");
  Random random(seed);
  if (kind == "users") return WriteUsers(count, random, folder);
  if (kind == "msg") return WriteMsgAreas(count, seed, random, folder);
  if (kind == "msg-one-tag") return WriteOneTagAreas(count, random, folder);
  if (kind == "file") return WriteFileAreas(count, seed, random, folder);
  if (kind == "sched") return WriteSchedule(count, random, folder);
  if (kind == "nodes") return WriteNodes(count, random, folder);
  if (kind == "first-nodes") return WriteFirstNodes(count, folder);
  if (kind == "config") return Status::Ok();
  return Status::Failed(kind, "not a kind of legacy data set (config, users, msg, msg-one-tag, file, sched, nodes, "
                              "first-nodes)");
}

// A file with a header (stats.dat) is not one of records alone, so its
// changes are not counted record by record.
std::size_t OutputRecordSize(const std::string& name) {
  const FileKind* kind = NewKindNamed(name);
  return kind && kind->header_size == 0 ? kind->record_size : 0;
}

}  // namespace tamup::bench

namespace tamup::sample {

// The sample's config.dat writer hands its record here.
bool WriteRecords(const std::string& path, const std::vector<RecordImage>& records) {
  std::vector<std::uint8_t> bytes;
  for (const RecordImage& record : records) bytes.insert(bytes.end(), record.data(), record.data() + record.size());
  return bench::WriteFile(path, bytes).ok();
}

}  // namespace tamup::sample
