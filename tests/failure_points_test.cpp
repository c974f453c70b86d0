// Every conversion, failed at every file operation it makes, one at a time:
// the fault-free run counts the calls, then the nth call fails for every n
// (and, apart, the nth write stores all but a few bytes). Each run must either
// fail with one error line and leave every file whole, with everything the
// sysop had still there, or succeed with exactly the files of the fault-free
// run (a fault that changes nothing, such as a failed close of an old file
// that was only read).
//
// The same fixtures show that every kind takes a destination folder of any
// length and writes into the folder as named, whatever its letter case.

#include <algorithm>
#include <array>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/kind_table.h"
#include "legacy/config.h"
#include "legacy/event.h"
#include "legacy/node.h"
#include "legacy/user.h"
#include "library/checksum.h"
#include "library/echo_link_store.h"
#include "library/event_store.h"
#include "library/file_area_store.h"
#include "library/file_kinds.h"
#include "library/limits_store.h"
#include "library/msg_area_store.h"
#include "library/node_store.h"
#include "library/packer_store.h"
#include "library/stats_store.h"
#include "library/user_store.h"
#include "tests/support/legacy_areas.h"
#include "tests/support/run_inputs.h"
#include "tests/support/scratch.h"
#include "tests/support/texts.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

struct Fixture {
  std::vector<std::string> args;
  std::vector<std::pair<std::string, Bytes>> legacy;  // the files the run reads
  // What each file the kind writes (by its name) held before the run.
  std::map<std::string, Bytes> old;
  // For the link kinds: the keys of the tags the run converts.
  std::set<std::uint32_t> run_keys;
};

// A file the kind writes, as its row has it, and what it held before.
struct Output {
  std::string path;
  std::size_t record_size;  // 0: not a plain sequence of records
  Existing existing;
  Bytes old;
};

// ---- the fixtures, one per kind ----

// A config.dat with an address in its table, limits for every level, the
// folder of the old node file and three packers.
Bytes Config() {
  legacy::ConfigBlock config;
  config.NodeFileDir = "old/";
  for (std::size_t i : {0u, 3u, 7u}) {
    legacy::PackerEntry& packer = config.Packers[i];
    packer.Key = static_cast<std::uint8_t>('A' + i);
    packer.Name = "Packer " + std::to_string(i);
    packer.Id = "1A";
    packer.PackCommand = "pack %1 %2";
  }
  config.AddressTable[0] = {2, 331, 10, 0};
  for (std::size_t i = 0; i < config.LevelLimits.size(); ++i) {
    config.LevelLimits[i].LimitA = static_cast<std::uint16_t>(100 + i);
    config.LevelLimits[i].LimitB = static_cast<std::uint16_t>(200 + i);
  }
  return Concat({ImageOf<legacy::kConfigFields>(config)});
}

// Tag A gets more links than it has slots (so the run appends), B loses all
// of its links (so the run frees slots), C is new.
const std::vector<Area> kLinkedAreas = {
    {1, "AREA.A", {"1:2/100 101 102 103 104 105 106 107 108 109", "110 111 112 113 114 115", ">1:3/1 <!1:3/2"}},
    {2, "AREA.B", {"", "", ""}},
    {3, "AREA.C", {"3:3/3 3:3/4.1", "", ""}},
};

std::uint32_t TagKey(const std::string& tag) { return StringCrc32(UpperCase(tag)); }

std::set<std::uint32_t> RunKeys() {
  std::set<std::uint32_t> keys;
  for (const Area& a : kLinkedAreas) keys.insert(TagKey(a.tag));
  return keys;
}

// 40 records, so that the slots lie in two chunks of the store: every
// fourth is a link of a tag no area names, the others belong to A or B or
// are free.
Bytes OldLinks() {
  std::vector<RecordImage> records;
  for (std::uint16_t i = 0; i < 40; ++i) {
    EchoLinkRecord r;
    r.Zone = 7;
    r.Net = static_cast<std::uint16_t>(i % 4);
    r.Node = i;
    const std::uint32_t keys[] = {TagKey("NOT.NAMED"), TagKey("AREA.A"), 0, TagKey("AREA.B")};
    r.Key = keys[i % 4];
    if (i % 4 == 2) {
      r = EchoLinkRecord();
      r.Status = echo_link_slots::kFree;
    }
    records.push_back(ImageOf<kEchoLinkFields>(r));
  }
  return Concat(records);
}

// The areas of `kLinkedAreas`, as `area` writes them.
Bytes LinkedAreas(RecordImage (*area)(const Area&)) {
  std::vector<RecordImage> areas;
  for (const Area& a : kLinkedAreas) areas.push_back(area(a));
  return Concat(areas);
}

Fixture EchoLinks() {
  return {{"echolink", "old/", "new/"},
          {{"old/sysmsg.dat", LinkedAreas(MsgArea)}},
          {{"echolink.dat", OldLinks()}},
          RunKeys()};
}

Fixture FileLinks() {
  return {{"filelink", "old/", "new/"},
          {{"old/sysfile.dat", LinkedAreas(FileArea)}},
          {{"fecholnk.dat", OldLinks()}},
          RunKeys()};
}

// Two areas a run before this one wrote, and their entries.
template <typename Store>
std::pair<Bytes, Bytes> OldAreas() {
  std::vector<RecordImage> data, index;
  KeptWarnings warnings;
  Store store(platform::Env::Default(), "new/", warnings);
  for (const char* key : {"OLD1", "OLD2"}) {
    store.Clear();
    Put(store.Key, key);
    Put(store.Name, std::string("Old area ") + key);
    RecordImage entry = ImageOf<kAreaIndexFields>(store);
    entry.Put32(OffsetOf(kAreaIndexFields, "Offset"),
                static_cast<std::uint32_t>(data.size() * ImageOf<Store::kRecordFields>(store).size()));
    data.push_back(ImageOf<Store::kRecordFields>(store));
    index.push_back(entry);
  }
  return {Concat(data), Concat(index)};
}

Fixture MsgAreas() {
  const auto [data, index] = OldAreas<MsgAreaStore>();
  return {{"msg", "old/", "new/"},
          {{"old/config.dat", Config()}, {"old/sysmsg.dat", LinkedAreas(MsgArea)}},
          {{"msg.dat", data}, {"msg.idx", index}},
          {}};
}

Fixture FileAreas() {
  const auto [data, index] = OldAreas<FileAreaStore>();
  return {{"file", "old/", "new/"},
          {{"old/sysfile.dat", LinkedAreas(FileArea)}},
          {{"file.dat", data}, {"file.idx", index}},
          {}};
}

Fixture Schedule() {
  std::vector<RecordImage> events;
  for (std::int16_t start : {600, 60, 1200}) {
    legacy::LegacyEvent event;
    event.Days = 0x7F;
    event.Start = start;
    event.Duration = 30;
    event.Label = "At " + std::to_string(start);
    events.push_back(ImageOf<legacy::kEventFields>(event));
  }
  KeptWarnings warnings;
  EventStore old(platform::Env::Default(), "new/events.dat", warnings);
  std::vector<RecordImage> old_events;
  for (const char* label : {"Old one", "Old two"}) {
    old.Clear();
    Put(old.Label, label);
    old_events.push_back(ImageOf<kEventFields>(old));
  }
  return {{"sched", "old/", "new/"}, {{"old/sched.dat", Concat(events)}}, {{"events.dat", Concat(old_events)}}, {}};
}

Fixture Users() {
  using legacy::LegacyUser;
  std::vector<RecordImage> legacy;
  for (const char* name : {"John Smith", "Mary Ann Jones", "Sysop"}) {
    LegacyUser user;
    user.Name = name;
    user.ScrambledPassword = "secret";
    XorWithKey(user.ScrambledPassword, name);
    user.Calls = 10;
    user.Level = 64;
    legacy.push_back(ImageOf<legacy::kUserFields>(user));
  }
  std::vector<RecordImage> data, index;
  for (const char* name : {"Old User", "Older User"}) {
    UserRecord user;
    Put(user.Name, name);
    UserIndexEntry entry;
    entry.NameCrc = StringCrc32(name);
    entry.AliasCrc = StringCrc32("");
    entry.Offset = static_cast<std::uint32_t>(data.size() * kUserFields.end());
    data.push_back(ImageOf<kUserFields>(user));
    index.push_back(ImageOf<kUserIndexFields>(entry));
  }
  // Line 1 has a record behind line 2's, so that saving rewrites one in
  // the middle of the file.
  LineStats line1, line2;
  line1.Line = 1;
  line1.CallsToday = 9;
  line2.Line = 2;
  return {{"users", "old/", "new/"},
          {{"old/users.bbs", Concat(legacy)}},
          {{"users.dat", Concat(data)},
           {"users.idx", Concat(index)},
           {"stats.dat", Concat({ImageOf<kStatsHeaderFields>(StatsHeader()), ImageOf<kLineStatsFields>(line2),
                                 ImageOf<kLineStatsFields>(line1)})}},
          {}};
}

Fixture Limits() {
  LimitsStore old(platform::Env::Default());
  std::vector<RecordImage> records;
  for (const char* key : {"TWIT", "NORMAL", "SYSOP"}) {
    old.Clear();
    Put(old.Key, key);
    old.LimitA = 5;
    records.push_back(ImageOf<kLimitsFields>(old));
  }
  return {{"limits", "old/"}, {{"old/config.dat", Config()}}, {{"limits.dat", Concat(records)}}, {}};
}

Fixture Nodes() {
  using legacy::LegacyNode;
  std::vector<RecordImage> legacy;
  for (std::int16_t node : {5, 1, 3}) {
    LegacyNode r;
    r.Zone = 2;
    r.Net = 331;
    r.Node = node;
    r.PackerIndex = 3;
    r.SystemName = "New system " + std::to_string(node);
    legacy.push_back(ImageOf<legacy::kNodeFields>(r));
  }
  std::vector<RecordImage> old;
  for (const char* address : {"2:331/2", "2:331/4"}) {
    NodeRecord r;
    Put(r.Address, address);
    Put(r.SystemName, std::string("Old system ") + address);
    old.push_back(ImageOf<kNodeFields>(r));
  }
  return {{"nodes", "old/", "new/"},
          {{"old/config.dat", Config()}, {"old/nodes.dat", Concat(legacy)}},
          {{"nodes.dat", Concat(old)}},
          {}};
}

Fixture Packers() {
  PackerRecord old;
  old.Key = "Z";
  old.Name = "Old packer";
  return {{"packers", "old/", "new/"},
          {{"old/config.dat", Config()}},
          {{"packer.dat", Concat({ImageOf<kPackerFields>(old), ImageOf<kPackerFields>(old)})}},
          {}};
}

// The fixture of each kind, by its keyword.
const std::map<std::string_view, Fixture (*)()> kFixtures = {
    {"msg", MsgAreas}, {"file", FileAreas},     {"sched", Schedule},     {"users", Users},     {"limits", Limits},
    {"nodes", Nodes},  {"echolink", EchoLinks}, {"filelink", FileLinks}, {"packers", Packers},
};

// ---- the checks ----

bool StartsWith(const Bytes& bytes, const Bytes& prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// Every file and folder below the current one.
std::set<std::string> Tree() {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    names.insert(entry.path().lexically_relative(".").generic_string());
  }
  return names;
}

// No file is left behind (a temporary file, a lock) and none goes missing.
// The one file a run may leave is one it failed to delete, which its error
// then names: when deleting is the call that fails, the file stays.
void ExpectTreeAsBefore(const std::set<std::string>& before, const std::string& err) {
  std::set<std::string> now = Tree();
  std::erase_if(now, [&](const std::string& name) {
    return !before.contains(name) && err.find(Native(name)) != std::string::npos;
  });
  EXPECT_EQ(now, before) << "a file left behind or missing";
}

// A link file after a failure: every record of a tag the run does not
// convert is where it was; every other record is free or of a tag the run
// converts; records are only added at the end.
void CheckTagSlots(const Output& output, const Bytes& after, const std::set<std::uint32_t>& run_keys) {
  using echo_link_slots::kFree;
  using echo_link_slots::kInUse;
  constexpr std::size_t kSize = kEchoLinkFields.end();
  constexpr std::size_t kStatus = OffsetOf(kEchoLinkFields, &EchoLinkRecord::Status);
  constexpr std::size_t kKey = OffsetOf(kEchoLinkFields, &EchoLinkRecord::Key);
  const std::vector<Bytes> old = SplitRecords(output.old, kSize);
  const std::vector<Bytes> now = SplitRecords(after, kSize);
  ASSERT_GE(now.size(), old.size()) << output.path;
  for (std::size_t i = 0; i < now.size(); ++i) {
    SCOPED_TRACE(output.path + " record " + std::to_string(i));
    const std::uint16_t status = DecodeFixed16(now[i].data() + kStatus);
    const std::uint32_t key = DecodeFixed32(now[i].data() + kKey);
    const bool old_other_tag = i < old.size() && DecodeFixed16(old[i].data() + kStatus) == kInUse &&
                               !run_keys.contains(DecodeFixed32(old[i].data() + kKey));
    if (old_other_tag) {
      EXPECT_EQ(now[i], old[i]);
    } else if (i < old.size()) {
      EXPECT_TRUE(status == kFree || run_keys.contains(key));
    } else {
      EXPECT_TRUE(status == kInUse && run_keys.contains(key));
    }
  }
}

// An output file after a failed run. `full` is what the fault-free run left.
void CheckKept(const Fixture& fixture, const Output& output, const Bytes& after, const Bytes& full) {
  SCOPED_TRACE(output.path);
  if (output.record_size != 0) {
    EXPECT_EQ(after.size() % output.record_size, 0u) << "a partial record";
  }
  switch (output.existing) {
    case Existing::AppendedTo:
      EXPECT_TRUE(StartsWith(after, output.old)) << "an old record changed";
      EXPECT_TRUE(StartsWith(full, after)) << "a record the run never writes";
      break;
    case Existing::ReplacedWhole:
      EXPECT_EQ(after, output.old);
      break;
    case Existing::TagLinksReplaced:
      CheckTagSlots(output, after, fixture.run_keys);
      break;
    case Existing::InsertedInOrder: {
      const std::vector<Bytes> now = SplitRecords(after, output.record_size);
      EXPECT_TRUE(IsSubsequence(SplitRecords(output.old, output.record_size), now)) << "an old record lost or moved";
      EXPECT_TRUE(IsSubsequence(now, SplitRecords(full, output.record_size))) << "a record the run never writes";
      break;
    }
  }
}

struct Tally {
  unsigned points = 0;
  unsigned harmless = 0;
};

// The files a kind writes, as its row has them, each with what its fixture
// says it held before the run.
std::vector<Output> OutputsOf(const KindRow& row, const Fixture& fixture) {
  std::vector<Output> outputs;
  for (const WrittenFile& file : row.writes) {
    const FileKind& kind = NewKind(file.name);
    const auto old = fixture.old.find(file.name);
    if (old == fixture.old.end()) ADD_FAILURE() << row.keyword() << ": the fixture has no old " << file.name;
    outputs.push_back({OutputPath(file), kind.header_size == 0 ? kind.record_size : 0, file.existing,
                       old == fixture.old.end() ? Bytes{} : old->second});
  }
  return outputs;
}

// The data files and their indexes the kind appends to in step, by place
// in `row.writes`.
std::vector<std::pair<std::size_t, std::size_t>> InStepPairs(const KindRow& row) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t index = 0; index < row.writes.size(); ++index) {
    if (row.writes[index].durability != Durability::AppendedInStep) continue;
    const std::string& data = NewKind(row.writes[index].name).data_name;
    for (std::size_t i = 0; i < row.writes.size(); ++i) {
      if (!data.empty() && row.writes[i].name == data) pairs.emplace_back(i, index);
    }
  }
  return pairs;
}

class FailurePointsTest : public ScratchTest, public ::testing::WithParamInterface<const KindRow*> {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    const auto fixture = kFixtures.find(GetParam()->keyword());
    ASSERT_NE(fixture, kFixtures.end()) << GetParam()->keyword() << " has no failure-points fixture";
    fixture_ = fixture->second();
    outputs_ = OutputsOf(*GetParam(), fixture_);
    in_step_ = InStepPairs(*GetParam());
  }

  // Back to the folder as the run first found it.
  void Restore() const {
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    fs::create_directories("old");
    fs::create_directories("new");
    for (const auto& [path, bytes] : fixture_.legacy) WriteBytes(path, bytes);
    for (const Output& output : outputs_) WriteBytes(output.path, output.old);
  }

  RunResult Run() const { return RunTamup(env(), fixture_.args); }

  std::vector<Bytes> OutputBytes() const {
    std::vector<Bytes> bytes;
    for (const Output& output : outputs_) bytes.push_back(ReadBytes(output.path));
    return bytes;
  }

  Tally EveryPoint(faults::Kind kind) const {
    Restore();
    const RunResult clean = Run();
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "") << "the fixture must convert without warnings";
    const std::vector<Bytes> full = OutputBytes();
    const std::set<std::string> tree = Tree();
    for (std::size_t i = 0; i < full.size(); ++i) {
      EXPECT_NE(full[i], outputs_[i].old) << outputs_[i].path << ": the run must change it";
    }

    Tally tally;
    tally.points = ForEveryFailurePoint(
        env(), kind, [&] { Restore(); }, [&] { Run(); },
        [&](unsigned n) {
          SCOPED_TRACE("failure point " + std::to_string(n));
          const RunResult r = ForgetLeftLocks(Run());
          const std::vector<Bytes> after = OutputBytes();
          ExpectTreeAsBefore(tree, r.err);
          for (const auto& [path, bytes] : fixture_.legacy) EXPECT_EQ(ReadBytes(path), bytes) << path;
          if (r.status == 0) {
            ++tally.harmless;
            EXPECT_EQ(r.err, clean.err);
            EXPECT_EQ(after, full) << "a run that succeeds writes what the fault-free one writes";
            return;
          }
          EXPECT_EQ(r.status, 2);
          EXPECT_EQ(r.ErrorLines().size(), 1u) << r.err;
          for (std::size_t i = 0; i < after.size(); ++i) {
            // A file replaced whole whose folder could not be synced is in
            // place, and the error says so.
            if (outputs_[i].existing == Existing::ReplacedWhole && ReplacedButNotSynced(r)) {
              EXPECT_EQ(after[i], full[i]) << outputs_[i].path;
            } else {
              CheckKept(fixture_, outputs_[i], after[i], full[i]);
            }
          }
          for (const auto& [data, index] : in_step_) {
            const Output& d = outputs_[data];
            const Output& x = outputs_[index];
            EXPECT_EQ((after[data].size() - d.old.size()) / d.record_size,
                      (after[index].size() - x.old.size()) / x.record_size)
                << d.path << " and " << x.path << " out of step";
          }
        });
    return tally;
  }

  // Runs the fixture with `folder` in place of new/, its files moved there
  // (and `prepare` done), and expects the files and warnings of the run
  // into new/.
  void ExpectTheFilesOfNewIn(
      const std::string& folder, const std::function<void()>& prepare = [] {}) const {
    Restore();
    const RunResult expected_run = Run();
    ASSERT_EQ(expected_run.status, 0) << expected_run.err;
    const std::vector<Bytes> expected = OutputBytes();

    const auto moved = [&](std::string text) {
      if (text.starts_with("new/")) text.replace(0, 4, folder);
      return text;
    };
    Restore();
    const fs::path target = fs::path(folder).parent_path();
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    fs::rename("new", target);
    prepare();
    std::vector<std::string> args = fixture_.args;
    for (std::string& arg : args) arg = moved(arg);
    const RunResult r = RunTamup(env(), args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, expected_run.err);
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
      const std::string path = moved(outputs_[i].path);
      EXPECT_EQ(ReadBytes(path), expected[i]) << path;
    }
  }

  Fixture fixture_;
  std::vector<Output> outputs_;
  // Outputs that hold one record each per converted item (a data file and
  // its index), by place in `outputs_`.
  std::vector<std::pair<std::size_t, std::size_t>> in_step_;
};

TEST_P(FailurePointsTest, EveryFailureEndsInOneErrorWithEveryFileWholeOrChangesNothing) {
  const Tally errors = EveryPoint(faults::Kind::Error);
  const Tally short_writes = EveryPoint(faults::Kind::ShortWrite);
  std::cout << GetParam()->keyword() << ": " << errors.points << " failure points (" << errors.harmless
            << " harmless), " << short_writes.points << " short writes (" << short_writes.harmless << " harmless)\n";
  RecordProperty("failure_points", static_cast<int>(errors.points));
  RecordProperty("harmless_failure_points", static_cast<int>(errors.harmless));
  RecordProperty("short_write_points", static_cast<int>(short_writes.points));
  RecordProperty("harmless_short_write_points", static_cast<int>(short_writes.harmless));
  EXPECT_GT(errors.points, 0u);
  EXPECT_GT(short_writes.points, 0u);
}

// Some 160 characters, as folders on a server often are: no kind may refuse
// a folder that the system takes, whatever the old release had room for.
TEST_P(FailurePointsTest, ALongDestinationFolderGetsTheFilesAShortOneGets) {
  const std::string folder =
      "srv/bbs/data/a-folder-with-a-rather-long-name-of-its-own/another-folder-with-a-long-name-too/"
      "and-a-third-one-to-pass-one-hundred-and-sixty-characters-in-all/new/";
  ASSERT_GE(folder.size(), 160u);
  ExpectTheFilesOfNewIn(folder);
}

// The new release's files are named in lower case, but the folder is the
// one the sysop named, also where another differs from it only in case.
TEST_P(FailurePointsTest, TheFolderIsTheOneNamedBesideOneOfAnotherCase) {
  ExpectTheFilesOfNewIn("Out/", [] { fs::create_directories("out"); });
  if (!fs::equivalent("Out", "out")) {
    EXPECT_TRUE(fs::is_empty("out"));
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, FailurePointsTest, ::testing::ValuesIn(KindsInMigrateOrder()),
                         [](const auto& info) { return std::string(info.param->keyword()); });

// Into a folder that held none of its files, a run that fails leaves none
// that it created and left empty: the next run would find an index of no
// entries that nobody made.
class FailedRunIntoNewFolderTest : public ScratchTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FailedRunIntoNewFolderTest, LeavesNoEmptyFileItCreated) {
  const RunKind& kind = RunKindNamed(GetParam());
  const auto restore = [&] {
    fs::remove_all("new");
    fs::create_directories("new");
    fs::create_directories("run0");
    kind.write_inputs("run0/", 0);
  };
  const auto run = [&] { return RunTamup(env(), RunArgs(kind, 0)); };
  ForEveryFailurePoint(
      env(), faults::Kind::Error, restore, [&] { run(); },
      [&](unsigned n) {
        SCOPED_TRACE("failure point " + std::to_string(n));
        if (run().status == 0) return;
        for (const std::string& output : kind.outputs) {
          if (Exists(output)) {
            EXPECT_NE(ReadBytes(output), Bytes{}) << output;
          }
        }
      });
}

// The kinds that append to a file of theirs.
std::vector<const char*> AppendingKinds() {
  std::vector<const char*> kinds;
  for (const KindRow* row : KindsInMigrateOrder()) {
    const auto appends = [](const WrittenFile& file) { return file.existing == Existing::AppendedTo; };
    if (std::any_of(row->writes.begin(), row->writes.end(), appends)) kinds.push_back(row->keyword().data());
  }
  return kinds;
}

INSTANTIATE_TEST_SUITE_P(AppendedKinds, FailedRunIntoNewFolderTest, ::testing::ValuesIn(AppendingKinds()),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace tamup::test
