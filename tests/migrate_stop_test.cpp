// tamup migrate stopped or failing at any call: every file of the new folder
// is as it was or as the finished migrate writes it, and the next migrate
// ends the job.

#include <filesystem>
#include <iostream>

#include "driver/migrate.h"
#include "tests/support/migrate_support.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

class MigrateStopsTest : public ScratchTest {};

// A folder the migrate cannot make or remove is named with its cause; what
// it made is taken away again, every file of the new folder is as it was or
// as the finished migrate writes it, and the next migrate ends the job.
struct FolderFailure {
  const char* name;
  bool new_folder_there;
  faults::Op op;
  unsigned nth;
  const char* failing_open;  // a kind that fails too, or none
  int status;
  const char* line;
};

const FolderFailure kFolderFailures[] = {
    {"MakingTheNewFolder", false, faults::Op::MakeFolder, 1, nullptr, kExitFailed, "tamup: new/: Input/output error"},
    {"MakingTheStagingInANewFolder", false, faults::Op::MakeFolder, 2, nullptr, kExitFailed,
     "tamup: new/tamup-migrate.tmp/: Input/output error"},
    {"MakingTheStaging", true, faults::Op::MakeFolder, 1, nullptr, kExitFailed,
     "tamup: new/tamup-migrate.tmp/: Input/output error"},
    {"RemovingTheStagingAfterAKindFailed", true, faults::Op::RemoveFolder, 1, "tamup-migrate.tmp/packer.dat",
     kExitFailed, "tamup: warning: new/tamup-migrate.tmp: Input/output error; the next migrate removes it"},
};

class MigrateFolderFailureTest : public ScratchTest, public ::testing::WithParamInterface<FolderFailure> {};

TEST_P(MigrateFolderFailureTest, NamesTheFolderLeavesEveryFileWholeAndTheNextMigrateEndsTheJob) {
  const FolderFailure& c = GetParam();
  WriteSampleAndReference();
  if (c.new_folder_there) fs::create_directories("new");
  const auto before = FolderSnapshot();
  env().FailNth(faults::Bit(c.op), c.nth);
  if (c.failing_open != nullptr) env().FailOpensOf(c.failing_open);
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  env().Reset();
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_TRUE(HasLine(r, c.line)) << r.err;
  EXPECT_EQ(LastLine(r), "tamup: migrate: nothing in new/ was changed");
  // A staging folder that could not be removed is left empty.
  auto after = FolderSnapshot();
  if (c.op == faults::Op::RemoveFolder) {
    EXPECT_EQ(after.erase("./new/tamup-migrate.tmp/"), 1u) << r.err;
  }
  EXPECT_EQ(after, before);

  const RunResult again = RunTamup(env(), {"migrate", "old", "new"});
  EXPECT_EQ(again.status, kExitConverted) << again.err;
  EXPECT_EQ(LastLine(again), MigratedLines("new/").back());
  ExpectSameFolder("new/", "ref/");
}

INSTANTIATE_TEST_SUITE_P(Each, MigrateFolderFailureTest, ::testing::ValuesIn(kFolderFailures),
                         [](const auto& info) { return std::string(info.param.name); });

// A migrate whose move-in failed part way is finished by the same migrate,
// whose record needs nothing of the old folder, and by no other.
TEST_F(MigrateStopsTest, AStagingReadyToMoveInIsFinishedByTheSameMigrateAndByNoOther) {
  WriteSampleAndReference();
  LeaveHalfMovedIn(env(), {"migrate", "old", "new"});
  EXPECT_EQ(ReadBytes("new/msg.dat"), ReadBytes("ref/msg.dat"));
  EXPECT_FALSE(Exists("new/msg.idx"));
  fs::copy("old", "other");
  const auto before = FolderSnapshot();
  const std::string from = platform::FullName(env(), "old/");
  const std::string unfinished = "tamup: new/: a migrate from " + from +
                                 " was stopped while it moved its files in; run tamup migrate " + from +
                                 " new/ to finish it, or tamup migrate --undo new/ to put it back as it was before";
  EXPECT_EQ(RunTamup(env(), {"migrate", "other", "new"}).ErrorLines(),
            (std::vector<std::string>{unfinished, "tamup: migrate: nothing in new/ was changed"}));
  const RunResult dry = RunTamup(env(), {"migrate", "old", "new", "--dry-run"});
  EXPECT_EQ(dry.status, kExitFailed);
  EXPECT_EQ(dry.ErrorLines().front(), unfinished);
  EXPECT_EQ(FolderSnapshot(), before);

  // Finishing needs nothing of the old folder.
  fs::rename("old", "moved");
  const RunResult r = RunTamup(env(), {"migrate", from, "new"});
  EXPECT_EQ(r.status, kExitConverted) << r.err;
  std::vector<std::string> expected = {"tamup: warning: new/: a migrate from " + from +
                                       " was stopped while its files were moved in; its move is finished now, and "
                                       "nothing is converted again"};
  for (const std::string& line : MigratedLines("new/")) expected.push_back(line);
  EXPECT_EQ(r.ErrorLines(), expected);
  ExpectSameFolder("new/", "ref/");
}

// A stop at any write, rename, delete or making or removing of a folder
// leaves every file of the new folder absent
// or as the finished migrate writes it; the next migrate then either
// finishes the move or starts afresh, and ends with the finished folder.
struct StopCase {
  const char* name;
  bool add;
  faults::Kind kind;
  faults::OpMask ops;  // the calls stopped at
};

constexpr faults::OpMask kWrites = faults::Bit(faults::Op::Write);
constexpr faults::OpMask kRenames = faults::Bit(faults::Op::Replace);
constexpr faults::OpMask kDeletes = faults::Bit(faults::Op::Delete);
constexpr faults::OpMask kFolders = faults::Bit(faults::Op::MakeFolder) | faults::Bit(faults::Op::RemoveFolder);

class MigrateStopTest : public ScratchTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(MigrateStopTest, EveryFileIsAbsentOrFinishedAndTheNextMigrateEndsTheJob) {
  const StopCase& c = GetParam();
  WriteSampleAndReference();
  // A stopped process loses nothing a flush would have kept.
  env().SkipSyncs(true);
  if (c.add) {
    fs::copy("ref", "start");
    ConvertSampleAgain(env());
  }
  std::vector<std::string> args = {"migrate", "old", "new"};
  if (c.add) args.push_back("--add");
  const auto restore = [&] {
    fs::remove_all("new");
    if (c.add) fs::copy("start", "new");
  };
  unsigned finished = 0, complete = 0, afresh = 0;
  const faults::OpMask ops = c.ops;
  const unsigned points = ForEveryStopPoint(
      env(), c.kind, restore, args,
      [&](unsigned n) {
        for (const std::string& name : kMigratedFiles) {
          if (!Exists("new/" + name)) continue;
          const Bytes bytes = ReadBytes("new/" + name);
          const bool as_started = c.add && bytes == ReadBytes("start/" + name);
          EXPECT_TRUE(bytes == ReadBytes("ref/" + name) || as_started) << name << " after stop " << n;
        }
        const RunResult again = RunTamup(env(), args);
        EXPECT_EQ(again.status, kExitConverted) << "after stop " << n << "\n" << again.err;
        const std::string first = again.ErrorLines().empty() ? "" : again.ErrorLines().front();
        if (first.find("was stopped while its files were moved in") != std::string::npos) ++finished;
        if (first.find("already holds the migration of") != std::string::npos) ++complete;
        if (first.find("was stopped before it moved any file") != std::string::npos) ++afresh;
        ExpectSameFolder("new/", "ref/");
      },
      Edition::Release241, ops);
#ifndef _WIN32
  EXPECT_GT(points, 20u);
  // Stops before the staging was ready, while its files were moved in, and
  // after; a stop before the first write leaves nothing to tell of.
  EXPECT_GT(afresh, 10u);
  EXPECT_TRUE(!(c.ops & kRenames) || finished > 0);
  EXPECT_TRUE(!(c.ops & kDeletes) || complete > 0);
  // A stop at the removing of the staging folder, its files all moved in.
  EXPECT_TRUE(!(c.ops & kFolders) || complete > 0);
#else
  (void)points;
#endif
}

// Stops at deletes tell a migrate that was finishing from one that had not
// begun to move in; adding differs from a fresh migrate in its copies and
// what it replaces.
const StopCase kStopCases[] = {
    {"Fresh", false, faults::Kind::Stop, kWrites | kRenames | kDeletes | kFolders},
    {"FreshMidWrite", false, faults::Kind::StopMidWrite, kWrites},
    {"Adding", true, faults::Kind::Stop, kWrites | kRenames | kFolders},
};

INSTANTIATE_TEST_SUITE_P(Each, MigrateStopTest, ::testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure of any call (each in turn, whatever it is: an open, a write, a
// sync, a rename, a question about a name) ends the run with every file of
// the new folder as it was or as the finished run writes it, and the next
// run ends the job: a migrate, with or without --add, and an undo.
enum class Job { Fresh, Adding, Undoing };

class MigrateFailureTest : public ScratchTest, public ::testing::WithParamInterface<Job> {};

TEST_P(MigrateFailureTest, AtAnyCallLeavesEveryFileWholeAndTheNextRunEndsTheJob) {
  const Job job = GetParam();
  WriteSampleAndReference();
  // `start` is what the new folder holds before the run, `end` what it holds
  // after it.
  std::string end = "ref/";
  std::vector<std::string> args = {"migrate", "old", "new"};
  if (job != Job::Fresh) {
    fs::copy("ref", "start");
    ConvertSampleAgain(env());
    args.push_back("--add");
  }
  if (job == Job::Undoing) {
    fs::copy("start", "new");
    ASSERT_EQ(RunTamup(env(), args).status, kExitConverted);
    fs::copy("new", "added", fs::copy_options::recursive);
    fs::remove_all("start");
    fs::rename("added", "start");
    end = "undone/";  // the folder as it was before the --add
    fs::create_directories(end);
    for (const std::string& name : kMigratedFiles) fs::copy_file("start/tamup-migrate.done/kept." + name, end + name);
    args = {"migrate", "--undo", "new"};
  }
  const auto restore = [&] {
    fs::remove_all("new");
    if (job != Job::Fresh) fs::copy("start", "new", fs::copy_options::recursive);
  };
  unsigned failed = 0;
  const unsigned points = ForEveryFailurePoint(
      env(), faults::Kind::Error, restore, [&] { RunTamup(env(), args); },
      [&](unsigned n) {
        // A lock file a run could not delete holds no run up.
        const RunResult r = ForgetLeftLocks(RunTamup(env(), args));
        env().Reset();
        failed += r.status != kExitConverted;
        for (const std::string& name : kMigratedFiles) {
          if (!Exists("new/" + name)) continue;
          const Bytes bytes = ReadBytes("new/" + name);
          EXPECT_TRUE(bytes == ReadBytes(end + name) || (job != Job::Fresh && bytes == ReadBytes("start/" + name)))
              << name << " after a failure at call " << n << "\n"
              << r.err;
        }
        if (r.status != kExitConverted) {
          const RunResult again = RunTamup(env(), args);
          EXPECT_EQ(again.status, kExitConverted) << "after a failure at call " << n << "\n" << again.err;
        }
        ExpectSameFolder("new/", end);
      });
  std::cout << points << " failure points, " << failed << " failed the run\n";
  EXPECT_GT(points, 100u);
  EXPECT_GT(failed, points / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Each, MigrateFailureTest, ::testing::Values(Job::Fresh, Job::Adding, Job::Undoing), [](const auto& info) {
      return std::string(info.param == Job::Fresh ? "Fresh" : info.param == Job::Adding ? "Adding" : "Undoing");
    });

// A fresh migrate makes the new folder and its staging folder: stopped
// before the first, nothing is there; before the second, the new folder
// holds only the turns of the run that was stopped, and the next migrate
// goes on in it.
TEST_F(MigrateStopsTest, AStopAtTheMakingOfAFolderLeavesWhatTheNextMigrateEnds) {
  WriteSampleAndReference();
  env().SkipSyncs(true);
  const std::vector<std::string> args = {"migrate", "old", "new"};
  const unsigned points = ForEveryStopPoint(
      env(), faults::Kind::Stop, [] { fs::remove_all("new"); }, args,
      [&](unsigned n) {
        EXPECT_EQ(Exists("new"), n == 2) << "after stop " << n;
        EXPECT_FALSE(Exists("new/tamup-migrate.tmp")) << "after stop " << n;
        for (const std::string& name : kMigratedFiles) EXPECT_FALSE(Exists("new/" + name)) << name;
        const RunResult again = RunTamup(env(), args);
        EXPECT_EQ(again.status, kExitConverted) << "after stop " << n << "\n" << again.err;
        EXPECT_EQ(LastLine(again), MigratedLines("new/").back()) << again.err;
        ExpectSameFolder("new/", "ref/");
      },
      Edition::Release241, kFolders);
#ifndef _WIN32
  EXPECT_EQ(points, 2u);
#else
  (void)points;
#endif
}

}  // namespace
}  // namespace tamup::test
