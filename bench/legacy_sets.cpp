/*
 * Builds made-up legacy files in memory from a seeded random stream and writes each in one go.
 * MakeLegacySet writes config.dat, seeds one generator and passes it to the writer of the kind
 * asked for. Most writers differ only in the function they give to WriteRecords, which fills one
 * record that is then encoded by its field list. All draws come from one stream, so one build
 * repeats a file exactly for the same arguments, and adding or moving a draw changes what comes
 * after it. The file also tells record sizes by file name and supplies the write function of the
 * sample data.
 */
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
#include "platform/env.h"
#include "platform/file.h"
#include "sample/sample.h"

namespace tamup::bench {
namespace {

using platform::Status;

// The C++ standard fixes the sequence of this engine, and ranges are cut by modulo, not by a
// library distribution whose results may differ between implementations. Between needs low <= high
// and a range smaller than all of unsigned, or it would divide by zero.
class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  // A number from `low` to `high`, both included.
  unsigned Between(unsigned low, unsigned high) { return low + static_cast<unsigned>(engine_() % (high - low + 1)); }
  // Takes a draw whatever the answer. `n` must not be 0; 1 always gives true.
  bool OneIn(unsigned n) { return engine_() % n == 0; }

 private:
  std::mt19937 engine_;
};

// `format` must have exactly one conversion, for an unsigned. A result longer than 63 characters
// is cut there.
std::string Numbered(const char* format, unsigned n) {
  char text[64];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

// Opening truncates, so nothing of a longer earlier file remains behind the new bytes, and a write
// that fails has already cost the old content. The result of Close is the result of the whole.
Status WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  platform::File file;
  if (Status s = file.Open(platform::Env::Default(), path,
                           {.access = platform::Access::Write, .create = true, .truncate = true});
      !s.ok())
    return s;
  if (Status s = file.Write(bytes); !s.ok()) return s;
  return file.Close();
}

// Writes `count` records laid out by `kList`, record i as `fill` sets it in
// a record that starts cleared.
template <const auto& kList>
Status WriteRecords(const std::string& folder, unsigned count,
                    const std::function<void(unsigned, RecordOf<kList>&)>& fill) {
  using Record = RecordOf<kList>;
  std::vector<std::uint8_t> bytes;
  // The count is widened before the multiplication. The whole file is held in memory until it is
  // written.
  bytes.reserve(static_cast<std::size_t>(count) * Record::kSize);
  for (unsigned i = 0; i < count; ++i) {
    Record record;
    fill(i, record);
    const RecordImage image = ImageOf<kList>(record);
    bytes.insert(bytes.end(), image.data(), image.data() + image.size());
  }
  // The name is appended to the folder as it stands, with no separator added. A count of 0 gives
  // an empty file.
  return WriteFile(folder + Record::kFileName, bytes);
}

Status WriteUsers(unsigned count, Random& random, const std::string& folder) {
  return WriteRecords<legacy::kUserFields>(folder, count, [&](unsigned i, legacy::LegacyUser& u) {
    // The record's index makes every name different; the family number alone could repeat.
    u.Name = Numbered("Caller%06u ", i) + Numbered("Family%u", random.Between(1, 99999));
    if (random.OneIn(3)) u.Alias = Numbered("Alias%u", i);
    u.Location = Numbered("Town %u", random.Between(1, 5000));
    u.ScrambledPassword = Numbered("pass%u", random.Between(1000, 999999));
    // The name is the key, so it must be set before this line and not change after it.
    XorWithKey(u.ScrambledPassword, u.Name);
    u.Calls = random.Between(0, 5000);
    u.Options = static_cast<std::uint8_t>(random.Between(0, 255));
    u.MoreOptions = static_cast<std::uint8_t>(random.Between(0, 1));
    // Multiples of 16 from 16 to 176, which fit the byte.
    u.Level = static_cast<std::uint8_t>(16 * random.Between(1, 11));
    u.AccessFlags = random.Between(0, 0xFFFF);
    u.UploadKb = random.Between(0, 100000);
    u.DownloadKb = random.Between(0, 100000);
    u.Uploads = static_cast<std::uint16_t>(random.Between(0, 500));
    u.Downloads = static_cast<std::uint16_t>(random.Between(0, 500));
    u.Phone = Numbered("555-%04u", random.Between(0, 9999));
    u.ScreenWidth = 80;
    u.ScreenLength = 24;
  });
}

// About five links: a full address, then nodes of the same net, now and
// then with marks or as a point.
std::string LinkList(Random& random) {
  // The longest list is 9 characters for "4:999/999" and 5 times 8 for " >!999.9", 49 in all, well
  // within the 80 of a link field. Longer parts or more links must keep to that limit.
  std::string text = Numbered("%u:", random.Between(1, 4)) + Numbered("%u/", random.Between(100, 999)) +
                     std::to_string(random.Between(1, 999));
  // The count is drawn once, before the loop, and makes four to six links with the first.
  for (unsigned n = random.Between(3, 5); n > 0; --n) {
    text += ' ';
    if (random.OneIn(8)) text += random.OneIn(2) ? "<" : ">!";
    text += std::to_string(random.Between(1, 999));
    if (random.OneIn(10)) text += Numbered(".%u", random.Between(1, 9));
  }
  return text;
}

Status WriteMsgAreas(unsigned count, unsigned seed, Random& random, const std::string& folder) {
  using legacy::LegacyMsgArea;
  return WriteRecords<legacy::kMsgAreaFields>(folder, count, [&](unsigned i, LegacyMsgArea& a) {
    // With a count of 1000, seed 1 gives tags 500 to 1499 and seed 2 gives 1000 to 1999, so 1000
    // to 1499 are in both. Multiplying before halving keeps the half step of an odd count.
    const unsigned tag = seed * count / 2 + i;
    a.Name = Numbered("Echo area %u", tag);
    // Numbers start at 1 and fit the 16-bit field for up to 32767 areas.
    a.AreaNumber = static_cast<std::int16_t>(i + 1);
    a.Path = Numbered("C:\\BBS\\MSG\\E%06u", tag);
    a.AreaFlags = LegacyMsgArea::kEchoMailFlag | LegacyMsgArea::kSquishFlag;
    a.EchoTag = Numbered("ECHO.%06u", tag);
    a.FirstLevel = 10;
    a.FirstFlags = random.Between(0, 0xFFFF);
    a.SecondLevel = 100;
    // Goes round 0, 1 and 2, one for each of the three addresses in config.dat.
    a.AddressIndex = static_cast<std::uint8_t>(i % 3);
    a.ExtraWord1 = static_cast<std::uint16_t>(i);
    // Every list opens with a full address, so none depends on the list before it.
    for (std::string& list : a.LinkText) list = LinkList(random);
    a.ShortName = Numbered("E%06u", tag);
  });
}

// Areas that all give one echo tag, their lists alternately full (three
// lists of some nineteen nodes) and short (one node): the tag's links grow
// and shrink at every area.
Status WriteOneTagAreas(unsigned count, Random& random, const std::string& folder) {
  using legacy::LegacyMsgArea;
  return WriteRecords<legacy::kMsgAreaFields>(folder, count, [&](unsigned i, LegacyMsgArea& a) {
    a.Name = Numbered("Echo area %u", i);
    a.AreaNumber = static_cast<std::int16_t>(i + 1);
    a.AreaFlags = LegacyMsgArea::kEchoMailFlag | LegacyMsgArea::kSquishFlag;
    a.EchoTag = "ONE.TAG";
    // Drawn before the two cases part, so each area takes one draw whether its lists are full or
    // short.
    const unsigned net = random.Between(100, 999);
    if (i % 2 == 1) {
      // The other two lists stay empty, which leaves this area a single link.
      a.LinkText[0] = Numbered("2:%u/1", net);
      return;
    }
    for (unsigned list = 0; list < 3; ++list) {
      std::string text = Numbered("2:%u/", net) + std::to_string(100 + 19 * list);
      for (unsigned node = 1; node < 19; ++node) text += " " + std::to_string(100 + 19 * list + node);
      a.LinkText[list] = text;
    }
  });
}

Status WriteFileAreas(unsigned count, unsigned seed, Random& random, const std::string& folder) {
  return WriteRecords<legacy::kFileAreaFields>(folder, count, [&](unsigned i, legacy::LegacyFileArea& a) {
    // The same numbering as the message areas, so two seeds overlap by half here too.
    const unsigned tag = seed * count / 2 + i;
    a.Name = Numbered("File echo %u", tag);
    a.AreaNumber = static_cast<std::int16_t>(i + 1);
    a.UploadPath = "C:\\BBS\\UPLOAD\\";
    a.DownloadPath = Numbered("C:\\BBS\\FILES\\F%06u\\", tag);
    a.FirstLevel = 10;
    a.FirstFlags = random.Between(0, 0xFFFF);
    a.SecondLevel = 50;
    a.ShortName = Numbered("F%06u", tag);
    // The prefix keeps these tags apart from the message areas' "ECHO." tags of the same number.
    a.EchoTag = Numbered("FILES.%06u", tag);
    // Every link of these lists names a node, so the rule that a file area repeats a node left out
    // does not come into play.
    for (std::string& list : a.LinkText) list = LinkList(random);
  });
}

Status WriteSchedule(unsigned count, Random& random, const std::string& folder) {
  return WriteRecords<legacy::kEventFields>(folder, count, [&](unsigned i, legacy::LegacyEvent& e) {
    // Starts at 1, so at least one of the seven low bits is set in every event.
    e.Days = static_cast<std::uint16_t>(random.Between(1, 0x7F));
    // Minutes from 0 to 1439, the last being 23 * 60 + 59.
    e.Start = static_cast<std::int16_t>(random.Between(0, 24 * 60 - 1));
    e.Duration = static_cast<std::uint16_t>(random.Between(1, 240));
    e.Options = static_cast<std::uint16_t>(random.Between(0, 0x0FFF));
    e.Label = Numbered("Event %u", i);
    // About two events in three keep the cleared address. Those with one take three more draws,
    // which shifts the values of the events after them.
    if (random.OneIn(3)) {
      e.Zone = static_cast<std::int16_t>(random.Between(1, 4));
      e.Net = static_cast<std::int16_t>(random.Between(100, 999));
      e.Node = static_cast<std::int16_t>(random.Between(1, 999));
    }
  });
}

// Nodes of a few zones in no order, now and then a point; addresses repeat
// now and then too.
Status WriteNodes(unsigned count, Random& random, const std::string& folder) {
  return WriteRecords<legacy::kNodeFields>(folder, count, [&](unsigned i, legacy::LegacyNode& n) {
    n.Zone = static_cast<std::int16_t>(random.Between(1, 4));
    n.Net = static_cast<std::int16_t>(random.Between(100, 999));
    n.Node = static_cast<std::int16_t>(random.Between(1, 999));
    if (random.OneIn(5)) n.Point = static_cast<std::int16_t>(random.Between(1, 20));
    n.Text10 = "SECRET";
    n.Text30 = "node";
    n.Text70 = "MO";
    n.Phone = Numbered("46-8-555-%04u", random.Between(0, 9999));
    // The packers of config.dat sit in entries 0, 3 and 7, so the draws also give indexes outside
    // those three.
    n.PackerIndex = static_cast<std::int16_t>(random.Between(0, 9));
    // The index goes into both names, so records that happen to share an address can still be told
    // apart.
    n.SysopName = Numbered("Sysop %u", i);
    n.SystemName = Numbered("System %u", i);
    n.Byte185 = static_cast<std::uint8_t>(random.Between(0, 1));
    if (random.OneIn(2)) n.Text202 = "CM,V34";
  });
}

// Nodes that sort before every node WriteNodes makes (its nets start at
// 100): 1:1/1, 1:1/2, ...
Status WriteFirstNodes(unsigned count, const std::string& folder) {
  // Nothing is drawn here, so the seed has no effect. Zone 1 is the lowest WriteNodes gives, which
  // leaves the net to decide the order. Node numbers fit their field for up to 32767 records.
  return WriteRecords<legacy::kNodeFields>(folder, count, [&](unsigned i, legacy::LegacyNode& n) {
    n.Zone = 1;
    n.Net = 1;
    n.Node = static_cast<std::int16_t>(1 + i);
    n.SystemName = Numbered("First %u", i);
  });
}

}  // namespace

// config.dat comes before the look at `kind`, so even an unknown kind leaves one in the folder.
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
  // The kind stands where a path would, so the message names the word that was not understood.
  return Status::Failed(kind,
                        "not a kind of legacy data set (config, users, msg, msg-one-tag, file, sched, nodes, "
                        "first-nodes)");
}

// A file with a header (stats.dat) is not one of records alone, so its
// changes are not counted record by record.
std::size_t OutputRecordSize(const std::string& name) {
  // An unknown name and a file with a header both give 0. Changed in bench.cpp must turn 0 away,
  // as it steps through the file by this size.
  const FileKind* kind = NewKindNamed(name);
  return kind && kind->header_size == 0 ? kind->record_size : 0;
}

}  // namespace tamup::bench

namespace tamup::sample {

// The sample's config.dat writer hands its record here.
bool WriteRecords(const std::string& path, const std::vector<RecordImage>& records) {
  // Joins the images in order with nothing between them. Only success or failure goes back, so
  // MakeLegacySet words the error itself.
  std::vector<std::uint8_t> bytes;
  for (const RecordImage& record : records) bytes.insert(bytes.end(), record.data(), record.data() + record.size());
  return bench::WriteFile(path, bytes).ok();
}

}  // namespace tamup::sample
