// The record a migrate keeps in the new folder: the same migrate again does
// nothing, a changed board is refused naming --replace (never --add), and
// --replace and --undo redo and take back a migrate byte for byte. While a
// migrate stopped half way is unfinished, runs of single kinds and tamdump
// --check refuse the folder, naming the command that finishes it, and the
// finishing migrate refuses a file changed since.

#include <filesystem>

#include "tests/support/migrate_support.h"
#include "tests/support/sample_folder.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

class MigrateRecordTest : public ScratchTest {
 protected:
  std::string From() { return platform::FullName(env(), "old/"); }
  // The date the test clock gives every migrate.
  static std::string Made() { return "2023-11-14 22:13:20 UTC"; }
};

const std::string kNothingChanged = "tamup: migrate: nothing in new/ was changed";

// The data files of `folder`, byte for byte; the migrate's own files aside.
std::map<std::string, Bytes> DataFiles(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& [name, bytes] : FolderSnapshot(folder)) {
    if (name.find("tamup-migrate.") == std::string::npos) files[name] = bytes;
  }
  return files;
}

// One more user at the end of users.bbs: the old board changed.
void AddOldUser() {
  Bytes users = ReadBytes("old/users.bbs");
  const Bytes last(users.end() - 1024, users.end());
  users.insert(users.end(), last.begin(), last.end());
  WriteBytes("old/users.bbs", users);
}

TEST_F(MigrateRecordTest, TheSameMigrateAgainDoesNothingAndSaysWhatTheFolderHolds) {
  WriteSampleAndReference();
  ASSERT_EQ(RunTamup(env(), {"migrate", "old", "new"}).status, kExitConverted);
  const auto before = FolderSnapshot();
  const std::string holds =
      "tamup: migrate: new/ already holds the migration of " + From() + " made on " + Made() + "; nothing to do";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"migrate", "old", "new"}, {"migrate", "old/", "new/", "--dry-run"}}) {
    const RunResult r = RunTamup(env(), args);
    EXPECT_EQ(r.status, kExitConverted) << r.err;
    EXPECT_EQ(r.ErrorLines(), std::vector<std::string>{holds});
    EXPECT_EQ(FolderSnapshot(), before);
  }
  // tamdump shows the record: every old file read, every file written.
  const RunResult shown =
      RunTamdump(env(), {"--json", "--fields", "Role,Name", "new/tamup-migrate.done/tamup-migrate.rec"});
  EXPECT_EQ(shown.status, kExitConverted) << shown.err;
  for (const char* entry : {R"("Role":"old","Name":"users.bbs")", R"("Role":"new","Name":"msg.dat")",
                            R"("Role":"log","Name":"tamup-migrate.log")"}) {
    EXPECT_NE(shown.out.find(entry), std::string::npos) << entry << "\n" << shown.out;
  }
  // The board copied elsewhere, unchanged, is the same board.
  fs::copy("old", "copy");
  const RunResult copied = RunTamup(env(), {"migrate", "copy", "new"});
  EXPECT_EQ(copied.status, kExitConverted) << copied.err;
  EXPECT_EQ(copied.ErrorLines(), std::vector<std::string>{holds});
}

// A migrate stopped once every file was moved in, before its staging
// became its record, is as complete as one that ended.
TEST_F(MigrateRecordTest, AMigrateStoppedAfterItsLastMoveIsKnownAsDoneAndNothingChanged) {
  WriteSampleAndReference();
  LeaveHalfMovedIn(env(), {"migrate", "old", "new"}, static_cast<unsigned>(kMigratedFiles.size()) + 2);
  EXPECT_TRUE(Exists("new/tamup-migrate.tmp/tamup-migrate.rec"));
  const auto data = DataFiles("new");
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  EXPECT_EQ(r.status, kExitConverted) << r.err;
  EXPECT_EQ(r.ErrorLines(), std::vector<std::string>{"tamup: migrate: new/ already holds the migration of " + From() +
                                                     " made on " + Made() + "; nothing to do"});
  EXPECT_EQ(DataFiles("new"), data);
  ExpectSameFolder("new/", "ref/");
  EXPECT_TRUE(Exists("new/tamup-migrate.done/tamup-migrate.rec"));
  EXPECT_FALSE(Exists("new/tamup-migrate.tmp"));
}

TEST_F(MigrateRecordTest, AChangedBoardIsRefusedNamingReplaceAndNeverAdd) {
  WriteSampleAndReference();
  ASSERT_EQ(RunTamup(env(), {"migrate", "old", "new"}).status, kExitConverted);
  const auto before = FolderSnapshot();
  const std::string which = "the migration of " + From() + " made on " + Made();
  // A migrate with other options would write other files.
  const RunResult short_names = RunTamup(env(), {"migrate", "old", "new", "-N"});
  EXPECT_EQ(short_names.status, kExitFailed) << short_names.err;
  EXPECT_EQ(short_names.ErrorLines().front(),
            "tamup: new/: holds " + which +
                ", but it was made without -N; give --replace to migrate old again in place of that migration "
                "(tamup migrate --undo new/ then takes it back)");
  EXPECT_EQ(FolderSnapshot(), before);
  AddOldUser();
  const auto changed = FolderSnapshot();
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_EQ(r.ErrorLines(), (std::vector<std::string>{"tamup: new/: holds " + which +
                                                          ", but users.bbs has changed since; give --replace to "
                                                          "migrate old again in place of that migration (tamup "
                                                          "migrate --undo new/ then takes it back)",
                                                      kNothingChanged}));
  // Adding the same board again is refused too, naming --replace.
  const RunResult add = RunTamup(env(), {"migrate", "old", "new", "--add"});
  EXPECT_EQ(add.status, kExitFailed) << add.err;
  EXPECT_EQ(add.ErrorLines().front(), "tamup: new/: holds " + which +
                                          ", the same board as old; --add would hold its areas, users and nodes "
                                          "twice. Give --replace to migrate it again in place of that migration");
  EXPECT_EQ(FolderSnapshot(), changed);
  for (const RunResult* run : {&r, &add, &short_names}) EXPECT_EQ(run->err.find("give --add"), std::string::npos);
}

TEST_F(MigrateRecordTest, ReplaceRedoesTheMigrateAndUndoPutsTheFolderBackByteForByte) {
  WriteSampleAndReference();
  ASSERT_EQ(RunTamup(env(), {"migrate", "old", "new"}).status, kExitConverted);
  const auto first = DataFiles("new");
  AddOldUser();
  ASSERT_EQ(RunTamup(env(), {"migrate", "old", "again"}).status, kExitConverted);

  const RunResult replaced = RunTamup(env(), {"migrate", "old", "new", "--replace"});
  ASSERT_EQ(replaced.status, kExitConverted) << replaced.err;
  ExpectSameFolder("new/", "again/");
  // The same migrate again is now the one redone.
  EXPECT_EQ(RunTamup(env(), {"migrate", "old", "new"}).status, kExitConverted);

  const RunResult undone = RunTamup(env(), {"migrate", "--undo", "new"});
  ASSERT_EQ(undone.status, kExitConverted) << undone.err;
  EXPECT_EQ(undone.ErrorLines(),
            std::vector<std::string>{"tamup: migrate: put new/ back as it was before the migrate from " + From() +
                                     " made on " + Made()});
  EXPECT_EQ(DataFiles("new"), first);
  // The log keeps every migrate and the undo, each a section of its own.
  const Bytes log = ReadBytes("new/tamup-migrate.log");
  const std::string text(log.begin(), log.end());
  EXPECT_NE(text.find("== tamup migrate,"), std::string::npos);
  EXPECT_NE(text.find("options: --replace"), std::string::npos);
  EXPECT_NE(text.find("== tamup migrate --undo,"), std::string::npos);
  // The migrate before it is the last again, and it was a fresh one.
  const RunResult rerun = RunTamup(env(), {"migrate", "old", "new"});
  EXPECT_NE(rerun.err.find("users.bbs has changed since; give --replace"), std::string::npos) << rerun.err;
  const RunResult second_undo = RunTamup(env(), {"migrate", "--undo", "new"});
  ASSERT_EQ(second_undo.status, kExitConverted) << second_undo.err;
  for (const std::string& name : kMigratedFiles) EXPECT_FALSE(Exists("new/" + name)) << name;
  EXPECT_TRUE(Exists("new/tamup-migrate.log"));
  EXPECT_EQ(RunTamup(env(), {"migrate", "--undo", "new"}).ErrorLines(),
            std::vector<std::string>{"tamup: migrate: nothing to undo: new/ holds no record of a migrate"});
}

// --add replaces events.dat, limits.dat and the statistics line, and says
// so; --undo brings back every file it changed as it was.
TEST_F(MigrateRecordTest, AddSaysWhatItReplacesAndUndoPutsBackEveryFileByteForByte) {
  WriteSampleAndReference();
  fs::copy("ref", "new");
  AddOldUser();
  const auto before = DataFiles("new");
  const RunResult added = RunTamup(env(), {"migrate", "old", "new", "--add"});
  ASSERT_EQ(added.status, kExitConverted) << added.err;
  for (const char* line : {
           "tamup: sched: 4 records read from old/sched.dat; events.dat replaced, now 4 records (4 before); no "
           "warnings",
           "tamup: limits: 11 records read from old/config.dat; limits.dat replaced, now 11 records (11 before); no "
           "warnings",
       }) {
    EXPECT_TRUE(HasLine(added, line)) << line << "\n" << added.err;
  }
  EXPECT_NE(added.err.find("tamup: users: 13 records read from old/users.bbs; added to users.dat, now 25 records "
                           "(12 before); stats.dat replaced;"),
            std::string::npos)
      << added.err;
  EXPECT_NE(DataFiles("new"), before);
  const RunResult undone = RunTamup(env(), {"migrate", "--undo", "new/"});
  ASSERT_EQ(undone.status, kExitConverted) << undone.err;
  EXPECT_EQ(DataFiles("new"), before);
}

TEST_F(MigrateRecordTest, UndoIsRefusedNamingAFileChangedSinceAndChangesNothing) {
  WriteSampleAndReference();
  ASSERT_EQ(RunTamup(env(), {"migrate", "old", "new"}).status, kExitConverted);
  Bytes users = ReadBytes("new/users.dat");
  users[100] ^= 1;  // a user changed on the new board
  WriteBytes("new/users.dat", users);
  const auto before = FolderSnapshot();
  const RunResult r = RunTamup(env(), {"migrate", "--undo", "new"});
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_EQ(r.ErrorLines(), (std::vector<std::string>{"tamup: new/users.dat: is not as the migrate from " + From() +
                                                          " made on " + Made() +
                                                          " left it (it has changed since, or is gone), so nothing "
                                                          "was undone: --undo would lose that change",
                                                      kNothingChanged}));
  EXPECT_EQ(FolderSnapshot(), before);
}

// ---- a migrate stopped half way, fenced until it is finished ----

struct FencedRun {
  const char* name;
  std::vector<std::string> args;
  const char* folder;  // where it runs, under the test's folder
  const char* subject;
};

const FencedRun kFencedRuns[] = {
    {"Msg", {"msg", "old/", "new/"}, ".", "new"},
    {"Users", {"users", "old/", "new/"}, ".", "new"},
    {"Nodes", {"nodes", "old/", "new/"}, ".", "new"},
    {"EchoLink", {"echolink", "old/", "new"}, ".", "new"},
    {"LimitsFromInside", {"limits", "../old/"}, "new", "."},
};

class MigrateFencedTest : public ScratchTest, public ::testing::WithParamInterface<FencedRun> {};

TEST_P(MigrateFencedTest, ARunOfOneKindRefusesAFolderAMigrateWasStoppedInNamingWhatFinishesIt) {
  const FencedRun& c = GetParam();
  WriteSampleAndReference();
  LeaveHalfMovedIn(env(), {"migrate", "old", "new"});
  const auto before = FolderSnapshot();
  const std::string from = platform::FullName(env(), "old/");
  const std::string shown = c.subject;
  fs::current_path(c.folder);
  const RunResult r = RunTamup(env(), c.args);
  fs::current_path(folder());
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_EQ(r.ErrorLines(), std::vector<std::string>{"tamup: " + shown + ": a migrate from " + from +
                                                     " was stopped while it moved its files in; run tamup migrate " +
                                                     from + " " + shown + " to finish it, or tamup migrate --undo " +
                                                     shown + " to put it back as it was before; nothing was written"});
  EXPECT_EQ(FolderSnapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Each, MigrateFencedTest, ::testing::ValuesIn(kFencedRuns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MigrateRecordTest, TamdumpRefusesToCheckAFolderAMigrateWasStoppedIn) {
  WriteSampleAndReference();
  LeaveHalfMovedIn(env(), {"migrate", "old", "new"});
  const RunResult r = RunTamdump(env(), {"--check", "new"});
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_EQ(r.err, "tamdump: new: a migrate from " + From() + " was stopped while it moved its files in; run tamup " +
                       "migrate " + From() + " new to finish it, or tamup migrate --undo new to put it back as it " +
                       "was before; it is checked once that is done\n");
  EXPECT_EQ(r.out, "");
  // Finished, the folder is checked, its log and record passed over.
  ASSERT_EQ(RunTamup(env(), {"migrate", "old", "new"}).status, kExitConverted);
  EXPECT_EQ(RunTamdump(env(), {"--check", "new"}).status, kExitConverted);
}

// An --add stopped after msg.dat moved in: users.dat of the new folder,
// still to be replaced, is changed before the migrate is run again.
TEST_F(MigrateRecordTest, TheFinishingMigrateRefusesAFileChangedSinceAndUndoKeepsIt) {
  WriteSampleAndReference();
  fs::copy("ref", "new");
  fs::copy("ref", "start");
  ConvertSampleAgain(env());
  LeaveHalfMovedIn(env(), {"migrate", "old", "new", "--add"});
  Bytes users = ReadBytes("new/users.dat");
  users[100] ^= 1;
  WriteBytes("new/users.dat", users);
  const auto before = FolderSnapshot();
  const RunResult r = RunTamup(env(), {"migrate", "old", "new", "--add"});
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_EQ(r.ErrorLines(), (std::vector<std::string>{
                                "tamup: new/users.dat: has changed since the migrate from " + From() +
                                    " was stopped while it moved its files in (it is no longer as that migrate found "
                                    "it), so nothing was moved; tamup migrate --undo new/ puts back the files already "
                                    "moved in and leaves this one as it is",
                                kNothingChanged}));
  EXPECT_EQ(FolderSnapshot(), before);
  const RunResult undone = RunTamup(env(), {"migrate", "--undo", "new"});
  ASSERT_EQ(undone.status, kExitConverted) << undone.err;
  EXPECT_EQ(ReadBytes("new/msg.dat"), ReadBytes("start/msg.dat"));
  EXPECT_EQ(ReadBytes("new/users.dat"), users);
  EXPECT_FALSE(Exists("new/tamup-migrate.tmp"));
}

}  // namespace
}  // namespace tamup::test
