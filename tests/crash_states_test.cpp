// Every single-kind run cut by a power loss at every call, in every way a
// file system may keep some of its calls and lose others (crash_states.h),
// then run again: the next run must end with the files a run after a kill
// ends with, or refuse and lose nothing; and a run that ended well keeps
// its result whatever a cut after it loses. Each fixture is small, a few
// records in files of two pages at most, so that a sweep takes seconds.

#include "tests/support/crash_states.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "driver/kind_table.h"
#include "legacy/config.h"
#include "legacy/event.h"
#include "legacy/node.h"
#include "legacy/user.h"
#include "library/checksum.h"
#include "library/echo_link_store.h"
#include "library/file_kinds.h"
#include "platform/file.h"
#include "tests/support/legacy_areas.h"
#include "tests/support/run_inputs.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;
using crash::FolderImage;

// ---- the old files of an earlier run (0) and of the run cut (1) ----

void WriteConfig(const std::string& folder, int run) {
  legacy::ConfigBlock config;
  for (std::size_t i : {0u, 3u, 7u}) {
    legacy::PackerEntry& packer = config.Packers[i];
    packer.Key = static_cast<std::uint8_t>('A' + i);
    packer.Name = "Run " + std::to_string(run) + " packer " + std::to_string(i);
    packer.Id = "1A";
    packer.PackCommand = "pack %1 %2";
  }
  config.AddressTable[0] = {2, 331, 10, 0};
  for (std::size_t i = 0; i < config.LevelLimits.size(); ++i) {
    config.LevelLimits[i].LimitA = static_cast<std::uint16_t>(100 * run + i);
  }
  WriteRecords(folder + legacy::ConfigBlock::kFileName, {ImageOf<legacy::kConfigFields>(config)});
}

std::vector<Area> Areas(int run) {
  return {{static_cast<std::int16_t>(10 * run + 1), "RUN" + std::to_string(run) + ".ONE", {}},
          {static_cast<std::int16_t>(10 * run + 2), "RUN" + std::to_string(run) + ".TWO", {}},
          {static_cast<std::int16_t>(10 * run + 3), "RUN" + std::to_string(run) + ".THREE", {}}};
}

// The earlier run links tags A, B and X; the run cut gives A more links
// than it had, B none and C its first, and leaves X as it was.
std::vector<Area> LinkedAreas(int run) {
  if (run == 0) {
    return {{1, "AREA.A", {"1:2/100 101 102", "", ""}},
            {2, "AREA.B", {"1:2/200 201 202 203", "", ""}},
            {3, "AREA.X", {"1:2/300 301", "", ""}}};
  }
  return {{1, "AREA.A", {"1:2/100 101 102 103 104 105 106 107 108 109", "110 111", ">1:3/1"}},
          {2, "AREA.B", {"", "", ""}},
          {3, "AREA.C", {"3:3/3 3:3/4.1", "", ""}}};
}

std::vector<RecordImage> Images(const std::vector<Area>& areas, RecordImage (*image)(const Area&)) {
  std::vector<RecordImage> records;
  for (const Area& a : areas) records.push_back(image(a));
  return records;
}

void WriteMsgAreas(const std::string& folder, int run) {
  WriteConfig(folder, run);
  WriteRecords(folder + legacy::LegacyMsgArea::kFileName, Images(Areas(run), MsgArea));
}

void WriteFileAreas(const std::string& folder, int run) {
  WriteRecords(folder + legacy::LegacyFileArea::kFileName, Images(Areas(run), FileArea));
}

void WriteEchoLinks(const std::string& folder, int run) {
  WriteRecords(folder + legacy::LegacyMsgArea::kFileName, Images(LinkedAreas(run), MsgArea));
}

void WriteFileLinks(const std::string& folder, int run) {
  WriteRecords(folder + legacy::LegacyFileArea::kFileName, Images(LinkedAreas(run), FileArea));
}

void WriteUsers(const std::string& folder, int run) {
  std::vector<RecordImage> users;
  for (int i = 0; i < 3 - run; ++i) {
    legacy::LegacyUser user;
    user.Name = "Run " + std::to_string(run) + " caller " + std::to_string(i);
    user.Level = 64;
    user.Calls = static_cast<std::uint32_t>(10 * run + i);
    users.push_back(ImageOf<legacy::kUserFields>(user));
  }
  WriteRecords(folder + legacy::LegacyUser::kFileName, users);
}

void WriteSchedule(const std::string& folder, int run) {
  std::vector<RecordImage> events;
  for (int i = 0; i < 3; ++i) {
    legacy::LegacyEvent event;
    event.Days = 0x7F;
    event.Start = static_cast<std::int16_t>((600 * i + 37 * run) % 1440);
    event.Duration = 30;
    event.Label = "Run " + std::to_string(run) + " event " + std::to_string(i);
    events.push_back(ImageOf<legacy::kEventFields>(event));
  }
  WriteRecords(folder + legacy::LegacyEvent::kFileName, events);
}

// The nodes of both runs go in among each other's.
void WriteNodes(const std::string& folder, int run) {
  WriteConfig(folder, run);
  std::vector<RecordImage> nodes;
  for (const int node : run == 0 ? std::vector<int>{20, 40, 60} : std::vector<int>{50, 10, 30}) {
    legacy::LegacyNode r;
    r.Zone = 2;
    r.Net = 331;
    r.Node = static_cast<std::int16_t>(node);
    r.PackerIndex = 3;
    r.SystemName = "Run " + std::to_string(run) + " system " + std::to_string(node);
    nodes.push_back(ImageOf<legacy::kNodeFields>(r));
  }
  WriteRecords(folder + legacy::LegacyNode::kFileName, nodes);
}

// The old files of each kind, by its keyword.
const std::map<std::string_view, void (*)(const std::string& folder, int run)> kInputs = {
    {"msg", WriteMsgAreas},   {"file", WriteFileAreas},     {"users", WriteUsers},
    {"sched", WriteSchedule}, {"limits", WriteConfig},      {"packers", WriteConfig},
    {"nodes", WriteNodes},    {"echolink", WriteEchoLinks}, {"filelink", WriteFileLinks},
};

// A file a kind writes, and what a run may do to it when it is there.
struct Output {
  std::string path;
  std::size_t record_size;  // 0: not a plain sequence of records
  Existing existing;
};

std::vector<Output> OutputsOf(const KindRow& row) {
  std::vector<Output> outputs;
  for (const WrittenFile& file : row.writes) {
    const FileKind& kind = NewKind(file.name);
    outputs.push_back({OutputPath(file), kind.header_size == 0 ? kind.record_size : 0, file.existing});
  }
  return outputs;
}

std::vector<std::string> Args(const KindRow& row, const std::string& from) {
  if (row.writes_only_here()) return {std::string(row.keyword()), from};
  return {std::string(row.keyword()), from, "new/"};
}

constexpr std::size_t kLinkSize = kEchoLinkFields.end();

const Bytes* FileIn(const FolderImage& image, const std::string& name) {
  const auto it = image.files.find(name);
  return it != image.files.end() ? &it->second.bytes : nullptr;
}

bool StartsWith(const Bytes& bytes, const Bytes& prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

std::uint32_t TagKey(const std::string& tag) { return StringCrc32(UpperCase(tag)); }

std::set<std::uint32_t> KeysOf(const std::vector<Area>& areas) {
  std::set<std::uint32_t> keys;
  for (const Area& a : areas) keys.insert(TagKey(a.tag));
  return keys;
}

constexpr std::size_t kStatus = OffsetOf(kEchoLinkFields, &EchoLinkRecord::Status);
constexpr std::size_t kKey = OffsetOf(kEchoLinkFields, &EchoLinkRecord::Key);

bool InUse(const Bytes& record) { return DecodeFixed16(record.data() + kStatus) == echo_link_slots::kInUse; }
std::uint32_t KeyOf(const Bytes& record) { return DecodeFixed32(record.data() + kKey); }

// The links of records in use of one tag, in file order.
std::vector<Bytes> LinksOf(const Bytes& file, std::uint32_t key) {
  std::vector<Bytes> links;
  for (const Bytes& record : SplitRecords(file, kLinkSize)) {
    if (InUse(record) && KeyOf(record) == key) links.push_back(record);
  }
  return links;
}

// What of an old output is lost in `now`; empty when nothing is.
std::string Lost(const Output& output, const Bytes& old, const Bytes* now, const Bytes* clean,
                 const std::set<std::uint32_t>& run_keys) {
  if (now == nullptr) return "it is gone";
  switch (output.existing) {
    case Existing::AppendedTo:
      return StartsWith(*now, old) ? "" : "an old record changed";
    case Existing::ReplacedWhole:
      return *now == old || (clean != nullptr && *now == *clean) ? "" : "neither the old file nor the new one";
    case Existing::InsertedInOrder:
      return IsSubsequence(SplitRecords(old, output.record_size), SplitRecords(*now, output.record_size))
                 ? ""
                 : "an old record lost or moved";
    case Existing::TagLinksReplaced: {
      const std::vector<Bytes> had = SplitRecords(old, output.record_size);
      const std::vector<Bytes> has = SplitRecords(*now, output.record_size);
      for (std::size_t i = 0; i < had.size(); ++i) {
        if (!InUse(had[i]) || run_keys.contains(KeyOf(had[i]))) continue;
        if (i >= has.size() || has[i] != had[i])
          return "the link in slot " + std::to_string(i) + " of another tag moved";
      }
      return "";
    }
  }
  return "";
}

// A link file after a next run: whole records, each in use or a clear
// free slot; every tag with the links the run that was not cut left, in
// file order, and every other tag's links where they were.
std::function<std::string(const FolderImage&, const FolderImage&)> LinksAllowed(
    const Output& output, const FolderImage& clean, const std::set<std::uint32_t>& run_keys) {
  const Bytes converted = *FileIn(clean, output.path);
  return [=](const FolderImage& before, const FolderImage& after) -> std::string {
    const Bytes* now = FileIn(after, output.path);
    if (now == nullptr) return std::string(output.path) + " is gone";
    if (now->size() % kLinkSize != 0) return std::string(output.path) + " ends in a partial record";
    if (const Bytes* old = FileIn(before, output.path)) {
      if (std::string lost = Lost(output, *old, now, nullptr, run_keys); !lost.empty()) return lost;
    }
    Bytes free_slot(kLinkSize, 0);
    EncodeFixed16(free_slot.data() + kStatus, echo_link_slots::kFree);
    std::set<std::uint32_t> keys;
    for (const Bytes& record : SplitRecords(*now, kLinkSize)) {
      if (!InUse(record) && record != free_slot) return "a free slot holds more than its status";
      if (InUse(record)) keys.insert(KeyOf(record));
    }
    for (const Bytes& record : SplitRecords(converted, kLinkSize)) {
      if (InUse(record)) keys.insert(KeyOf(record));
    }
    for (const std::uint32_t key : keys) {
      if (LinksOf(*now, key) != LinksOf(converted, key)) {
        char text[16];
        std::snprintf(text, sizeof text, "%08x", key);
        return std::string("the links of key ") + text + " are not those of the run that was not cut";
      }
    }
    return "";
  };
}

// Sweeps `args` on the folder as it stands; `run_keys` are the tags a link
// run names (none for other kinds).
crash::CrashTally Sweep(const std::vector<Output>& outputs, const std::vector<std::string>& args,
                        const std::set<std::uint32_t>& run_keys, const std::string& what) {
  const FolderImage before = crash::TakeImage();
  const RunResult clean_run = RunTamup(args);
  EXPECT_EQ(clean_run.status, 0) << clean_run.err;
  const FolderImage clean = crash::TakeImage();
  crash::PutImage(before);

  crash::CrashSweep sweep;
  sweep.args = args;
  sweep.leftover = crash::IsLockFile;
  sweep.kept = [=](const FolderImage& had, const FolderImage& now) {
    std::string lost;
    for (const Output& output : outputs) {
      const Bytes* old = FileIn(had, output.path);
      if (old == nullptr) continue;
      if (const std::string what = Lost(output, *old, FileIn(now, output.path), FileIn(clean, output.path), run_keys);
          !what.empty()) {
        lost += std::string(output.path) + ": " + what + "; ";
      }
    }
    return lost;
  };
  if (!run_keys.empty()) sweep.allowed = LinksAllowed(outputs.front(), clean, run_keys);
  const crash::CrashTally tally = crash::SweepCrashStates(sweep);
  std::cout << crash::Summary(what, tally);
  ::testing::Test::RecordProperty("crash_states", static_cast<int>(tally.tried));
  ::testing::Test::RecordProperty("wrong_crash_states", static_cast<int>(tally.wrong));
  ::testing::Test::RecordProperty("finished_states_losing_the_result", static_cast<int>(tally.undone));
  return tally;
}

class CrashStatesTest : public ScratchTest, public ::testing::WithParamInterface<const KindRow*> {
 protected:
  const KindRow& row() const { return *GetParam(); }

  // The run's old files in run/, and, unless `fresh`, the files of an
  // earlier run in the outputs.
  void Prepare(bool fresh) const {
    const auto inputs = kInputs.find(row().keyword());
    ASSERT_NE(inputs, kInputs.end()) << row().keyword() << " has no crash-states fixture";
    for (const char* folder : {"early", "run", "new"}) fs::create_directories(folder);
    inputs->second("early/", 0);
    inputs->second("run/", 1);
    if (!fresh) {
      const RunResult early = RunTamup(Args(row(), "early/"));
      ASSERT_EQ(early.status, 0) << early.err;
    }
  }

  crash::CrashTally Sweep(const std::string& how) const {
    const std::vector<Output> outputs = OutputsOf(row());
    const bool links = outputs.front().existing == Existing::TagLinksReplaced;
    return test::Sweep(outputs, Args(row(), "run/"), links ? KeysOf(LinkedAreas(1)) : std::set<std::uint32_t>(),
                       std::string(row().keyword()) + how);
  }
};

TEST_P(CrashStatesTest, EveryStateACutLeavesIsPutRightOrRefusedByTheNextRun) {
  Prepare(false);
  const crash::CrashTally tally = Sweep(" after an earlier run");
  EXPECT_GT(tally.tried, 10u);
  EXPECT_EQ(tally.wrong, 0u);
  EXPECT_EQ(tally.undone, 0u);
}

TEST_P(CrashStatesTest, EveryStateACutLeavesOfARunIntoAnEmptyFolderIsPutRightOrRefusedByTheNextRun) {
  Prepare(true);
  const crash::CrashTally tally = Sweep(" into an empty folder");
  EXPECT_GT(tally.tried, 5u);
  EXPECT_EQ(tally.wrong, 0u);
  EXPECT_EQ(tally.undone, 0u);
}

const auto kKeyword = [](const auto& info) { return std::string(info.param->keyword()); };
INSTANTIATE_TEST_SUITE_P(EveryKind, CrashStatesTest, ::testing::ValuesIn(KindsInMigrateOrder()), kKeyword);

// A free slot whose status lies at the end of one page of the link file and
// whose key begins on the next (slot 1044: bytes 53244 to 53294, the page
// ending at 53248), reused by a new tag: a cut that keeps the page of its
// status and loses that of its key must not leave a link that no tag owns,
// which every later run would keep.
class CrashStatesOfLinksTest : public ScratchTest {};

TEST_F(CrashStatesOfLinksTest, AFreeSlotAcrossTwoPagesReusedIsNeverLeftAsALinkOfNoTag) {
  constexpr std::size_t kStraddling = 1044;
  constexpr std::size_t kAt = kStraddling * kLinkSize;
  static_assert(kAt / 4096 + 1 == (kAt + kKey + 3) / 4096, "its status on one page, the end of its key on the next");
  fs::create_directories("run");
  fs::create_directories("new");
  WriteRecords("run/sysmsg.dat", {MsgArea({1, "AREA.A", {"1:2/100", "", ""}})});
  Bytes links;
  for (std::size_t i = 0; i < kStraddling + 2; ++i) {
    Bytes record(kLinkSize, 0);
    EncodeFixed16(record.data() + kStatus, i == kStraddling ? echo_link_slots::kFree : echo_link_slots::kInUse);
    if (i != kStraddling) {
      EncodeFixed32(record.data() + kKey, TagKey("AREA.X"));
      EncodeFixed16(record.data() + 6, 7);
      EncodeFixed16(record.data() + 10, static_cast<std::uint16_t>(i));
    }
    links.insert(links.end(), record.begin(), record.end());
  }
  WriteBytes("new/echolink.dat", links);
  const FolderImage before = crash::TakeImage();
  ASSERT_EQ(RunTamup({"echolink", "run/", "new/"}).status, 0);
  EXPECT_EQ(KeyOf(SplitRecords(ReadBytes("new/echolink.dat"), kLinkSize).at(kStraddling)), TagKey("AREA.A"))
      << "the new tag's link takes the free slot";
  crash::PutImage(before);
  const crash::CrashTally tally =
      Sweep({{"new/echolink.dat", kLinkSize, Existing::TagLinksReplaced}}, {"echolink", "run/", "new/"},
            {TagKey("AREA.A")}, "echolink, a slot across pages");
  EXPECT_EQ(tally.wrong, 0u);
}

// The explorer itself, on a run of a few calls made by hand: a file
// written beside another, synced and renamed over it.
class CrashExplorerTest : public ScratchTest {
 protected:
  static constexpr std::size_t kNew = 5000;  // two pages

  // The states of that run, with the folder synced after the rename or not.
  std::vector<FolderImage> States(bool sync_folder) const {
    WriteBytes("f", Bytes(100, 'o'));
    const FolderImage before = crash::TakeImage();
    crash::CrashEnv env(platform::Env::Default(), before, before.LastId() + 1);
    platform::File file;
    EXPECT_TRUE(file.Open(env, "f.tmp", {.access = platform::Access::Write, .create = true, .truncate = true}).ok());
    EXPECT_TRUE(file.Write(Bytes(kNew, 'n')).ok());
    EXPECT_TRUE(file.Sync().ok());
    EXPECT_TRUE(file.Close().ok());
    EXPECT_TRUE(platform::ReplaceFile(env, "f.tmp", "f").ok());
    if (sync_folder) {
      EXPECT_TRUE(platform::SyncFolder(env, "./").ok());
    }
    const std::vector<crash::Effect> effects = env.Effects();
    std::vector<FolderImage> images;
    for (const crash::CrashState& state : crash::BuildCrashStates(before, effects)) {
      images.push_back(crash::StateImage(before, effects, state));
      if (state.cut == effects.size()) {
        EXPECT_FALSE(sync_folder && FileIn(images.back(), "f.tmp")) << state.how;
      }
    }
    return images;
  }
};

TEST_F(CrashExplorerTest, AFileSyncedBeforeItsRenameIsOldOrNewInEveryStateAndItsPagesComeApartBefore) {
  bool renamed = false, rename_lost = false, second_page_alone = false;
  Bytes second_alone(kNew, 'n');
  std::fill_n(second_alone.begin(), 4096, 0);
  for (const FolderImage& state : States(false)) {
    const Bytes* f = FileIn(state, "f");
    const Bytes* tmp = FileIn(state, "f.tmp");
    ASSERT_NE(f, nullptr) << "the old file is never gone";
    EXPECT_TRUE(*f == Bytes(100, 'o') || *f == Bytes(kNew, 'n')) << "never a mix";
    renamed = renamed || (*f == Bytes(kNew, 'n') && tmp == nullptr);
    rename_lost = rename_lost || (*f == Bytes(100, 'o') && tmp != nullptr && *tmp == Bytes(kNew, 'n'));
    second_page_alone = second_page_alone || (tmp != nullptr && *tmp == second_alone);
  }
  EXPECT_TRUE(renamed);
  EXPECT_TRUE(rename_lost) << "a rename whose folder was not synced may be lost";
  EXPECT_TRUE(second_page_alone) << "a write not synced may keep its second page and lose its first";
}

TEST_F(CrashExplorerTest, ARenameFollowedByASyncOfItsFolderIsKeptOnceTheSyncIsMade) { States(true); }

// The sync of the folder after a file is put in place can fail too: the new
// file is there, and the error says what a power cut may still do.
class FolderSyncTest : public ScratchTest {};

TEST_F(FolderSyncTest, AReplacedFileWhoseFolderCannotBeSyncedIsInPlaceAndTheFailureSaysSo) {
  for (const char* folder : {"old", "new"}) fs::create_directories(folder);
  WriteSchedule("old/", 1);
  const Bytes old(1000, 0x42);
  WriteBytes("new/events.dat", old);
  ASSERT_EQ(RunTamup({"sched", "old/", "new/"}).status, 0);
  const Bytes converted = ReadBytes("new/events.dat");
  WriteBytes("new/events.dat", old);

  env().FailNth(faults::Bit(faults::Op::SyncFolder), 1);
  const RunResult r = RunTamup(env(), {"sched", "old/", "new/"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamup: " + Native("new/events.dat") + ": is the new file, but " + Native("new/") +
                       " could not be synced (Input/output error), so a power cut may still bring the old one back\n");
  EXPECT_TRUE(ReplacedButNotSynced(r));
  EXPECT_EQ(ReadBytes("new/events.dat"), converted);
  EXPECT_FALSE(Exists("new/events.dat.tmp"));
}

}  // namespace
}  // namespace tamup::test
