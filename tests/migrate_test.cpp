// tamup migrate: a whole system into one folder, all or nothing, the same
// files as the nine runs of single kinds, and nothing written when it is
// refused or stopped before its files are moved in.

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "driver/migrate.h"
#include "legacy/config.h"
#include "library/run_lock.h"
#include "sample/sample.h"
#include "tests/support/migrate_support.h"
#include "tests/support/sample_folder.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

class MigrateTest : public ScratchTest {};

TEST_F(MigrateTest, TheWholeSampleEqualsTheNineRunsOfSingleKindsAndTellsEachKind) {
  WriteSampleAndReference();
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  ExpectSameFolder("new/", "ref/");
  // limits.dat and stats.dat go into the new folder, not the current one.
  EXPECT_FALSE(Exists("limits.dat"));
  EXPECT_FALSE(Exists("stats.dat"));
  // The first lines of each sort that the kinds print; the log has all.
  EXPECT_EQ(r.out.substr(r.out.find("Can't")),
            "Can't convert area 12 (Not a squish/fido base)\nCan't convert area 13 (Not a squish/fido base)\n"
            "Can't convert area 14 (Not a squish/fido base)\n");
  const Bytes log = ReadBytes("new/tamup-migrate.log");
  EXPECT_NE(std::string(log.begin(), log.end()).find("Can't convert area 15 (Not a squish/fido base)\n"),
            std::string::npos);
  const std::vector<std::string> expected = {
      "tamup: msg: 9 records read from old/sysmsg.dat; msg.dat written with 9 records; no warnings; printed: Can't "
      "convert area N (Not a squish/fido base) (4); the first of each are shown, the log has every one",
      "tamup: echolink: 9 records read from old/sysmsg.dat; echolink.dat written with 12 records; no warnings",
      "tamup: file: 4 records read from old/sysfile.dat; file.dat written with 4 records; no warnings",
      "tamup: filelink: 4 records read from old/sysfile.dat; fecholnk.dat written with 10 records; no warnings",
      "tamup: sched: 4 records read from old/sched.dat; events.dat written with 4 records; no warnings",
      "tamup: users: 12 records read from old/users.bbs; users.dat written with 12 records; each with the time of "
      "this run as its first and last call, and the total of calls to new/stats.dat; no warnings",
      "tamup: limits: 11 records read from old/config.dat; limits.dat written with 11 records; no warnings",
      "tamup: nodes: the old node file is old/nodes.dat (config.dat names no folder)",
      "tamup: nodes: 5 records read from old/nodes.dat; nodes.dat written with 5 records; 2 warnings: texts cut to "
      "fit (1), the packer number names an unused packer entry of config.dat, so the packer key is left empty (1)",
      "tamup: warning: old/nodes.dat node 2:331/100.0: the old node's Text202 (the new node's Text433) was cut to 8 "
      "characters: was \"V32B,V42B\", now \"V32B,V42\"",
      "tamup: warning: old/nodes.dat node 2:331/100.0: the packer number names an unused packer entry of "
      "config.dat, so the packer key is left empty: was \"5\", now \"\"",
      "tamup: packers: 3 records read from old/config.dat; packer.dat written with 3 records; each switched off: "
      "switch on those the BBS is to recognise archives by; no warnings",
      "tamup: check: no damage found in the 13 new files",
      "tamup: migrate: migrated into new/",
      "tamup: migrate: every line of it is in new/tamup-migrate.log; tamup migrate --undo new/ puts new/ back as it "
      "was",
  };
  EXPECT_EQ(r.ErrorLines(), expected);
}

TEST_F(MigrateTest, TheEditionOf240MigratesAsItsRunsOfSingleKindsDo) {
  WriteSampleAndReference();
  const RunResult r = RunTamup(env(), {"migrate", "old/", "new/", "-N"}, Edition::Release240);
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  fs::create_directories("ref240");
  fs::current_path("ref240");
  for (const std::string& kind : kSysopOrder) {
    ASSERT_EQ(RunTamup(env(), {kind, "../old/", "", "-N"}, Edition::Release240).status, kExitConverted) << kind;
  }
  fs::current_path("..");
  ExpectSameFolder("new/", "ref240/");
}

TEST_F(MigrateTest, AddingEqualsTheRunsOfSingleKindsIntoTheSameFolder) {
  WriteSampleAndReference();
  fs::copy("ref", "new");
  ConvertSampleAgain(env());
  const RunResult r = RunTamup(env(), {"migrate", "old", "new", "--add"});
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  ExpectSameFolder("new/", "ref/");
  EXPECT_TRUE(HasLine(r,
                      "tamup: msg: 9 records read from old/sysmsg.dat; added to msg.dat, now 18 records (9 before); "
                      "1 warning: already held N of the N area keys added; an earlier run may have converted them (1); "
                      "printed: Can't convert area N (Not a squish/fido base) (4); the first of each are shown, the "
                      "log has every one"))
      << r.err;
  // The warnings name the files of the new folder, not their staged copies.
  EXPECT_TRUE(HasLine(r,
                      "tamup: warning: new/msg.dat: already held 9 of the 9 area keys added; an earlier run may "
                      "have converted them"))
      << r.err;
  EXPECT_EQ(r.err.find("tamup-migrate.tmp"), std::string::npos) << r.err;
}

TEST_F(MigrateTest, ADryRunReportsEverythingAndLeavesNoFileAnywhere) {
  WriteSampleAndReference();
  const std::string temporary = env().TemporaryFolder();
  const RunResult fresh = RunTamup(env(), {"migrate", "old", "new", "--dry-run"});
  EXPECT_EQ(fresh.status, kExitConverted) << fresh.err;
  EXPECT_FALSE(Exists("new"));
  EXPECT_TRUE(HasLine(fresh, "tamup: check: no damage found in the 13 new files")) << fresh.err;
  EXPECT_EQ(LastLine(fresh), "tamup: migrate: dry run: every kind converted and checked; nothing in new/ was changed");
  EXPECT_FALSE(Exists(temporary + "tamup-migrate-" + std::to_string(env().ProcessId())));

  const auto before = FolderSnapshot();
  const RunResult adding = RunTamup(env(), {"migrate", "old", "ref", "--add", "--dry-run"});
  EXPECT_EQ(adding.status, kExitConverted) << adding.err;
  EXPECT_EQ(FolderSnapshot(), before);
  EXPECT_FALSE(Exists(temporary + "tamup-migrate-" + std::to_string(env().ProcessId())));
}

// ---- refusals: exit 2, a message naming the cause, nothing written ----

struct RefusalCase {
  const char* name;
  std::function<void()> setup;  // after the sample is in old/ and ref/
  std::vector<std::string> args;
  std::string message;
};

const RefusalCase kRefusals[] = {
    {"NoConfig",
     [] { fs::remove("old/config.dat"); },
     {"migrate", "old", "new"},
     "tamup: old/config.dat: is not there, so this is no folder of an old system"},
    {"NoOldFolder", [] {}, {"migrate", "nothere", "new"}, "tamup: nothere: does not exist"},
    {"ConfigAlone",
     [] {
       for (const char* name : {"sysmsg.dat", "sysfile.dat", "sched.dat", "users.bbs", "nodes.dat"}) {
         fs::remove(std::string("old/") + name);
       }
     },
     {"migrate", "old", "new"},
     "tamup: old: holds config.dat but no sysmsg.dat, sysfile.dat, sched.dat, users.bbs nor old node file; there "
     "is nothing to migrate"},
    {"SameFolder",
     [] {},
     {"migrate", "old", "old/./"},
     "tamup: old/./: is the folder of the old system; the new system needs a folder of its own"},
#ifndef _WIN32
    {"SameFolderThroughALink",
     [] { fs::create_directory_symlink(fs::absolute("old"), "link"); },
     {"migrate", "old/", "link"},
     "tamup: link: is the folder of the old system; the new system needs a folder of its own"},
#endif
    {"NewFolderCannotBeMade",
     [] {},
     {"migrate", "old", "nothere/new"},
     "tamup: nothere/new: does not exist, nor does the folder it would be made in"},
    {"NewFolderIsAFile", [] { WriteBytes("new", {1}); }, {"migrate", "old", "new"}, "tamup: new: is not a folder"},
    {"NodesFolderNotThere",
     [] {},
     {"migrate", "old", "new", "--nodes", "nothere"},
     "tamup: nothere: does not exist (the folder given with --nodes)"},
    {"NamedNodeFolderWithoutNodeFile",
     [] {
       PutNodeFileDir("old/config.dat", "C:\\TAMRIN\\NODES\\");
       fs::remove("old/nodes.dat");
     },
     {"migrate", "old", "new"},
     "tamup: old/config.dat: names the folder \"C:\\TAMRIN\\NODES\\\" for the old node file, but there is no "
     "C:\\TAMRIN\\NODES\\nodes.dat nor old/NODES/nodes.dat; give the folder that holds it with --nodes DIR, or "
     "leave the nodes out with --skip nodes"},
    {"ASystemIsThere",
     [] {},
     {"migrate", "old", "ref"},
     "tamup: ref: already holds a system of 3.00 (msg.dat: 9 records, msg.idx: 9 records, echolink.dat: 12 "
     "records, file.dat: 4 records, file.idx: 4 records, fecholnk.dat: 10 records, events.dat: 4 records, "
     "users.dat: 12 records, users.idx: 12 records, stats.dat: 1 record, limits.dat: 11 records, nodes.dat: 5 "
     "records, packer.dat: 3 records) that no migrate recorded. If it is the board of old, converted before, it "
     "is there already, and a migrate would hold it twice; if it is another board, give --add to add this one to "
     "it"},
    {"OneFileWithRecordsIsThere",
     [] {
       fs::create_directories("new");
       fs::copy_file("ref/packer.dat", "new/packer.dat");
       WriteBytes("new/msg.dat", {});
     },
     {"migrate", "old", "new"},
     "tamup: new: already holds a system of 3.00 (packer.dat: 3 records) that no migrate recorded. If it is the "
     "board of old, converted before, it is there already, and a migrate would hold it twice; if it is another "
     "board, give --add to add this one to it"},
    {"ANodesRunWasStopped",
     [] {
       fs::create_directories("new");
       WriteBytes("new/nodes.new", {1, 2, 3});
     },
     {"migrate", "old", "new", "--add"},
     "tamup: new/nodes.new: was left by a nodes run that was stopped; run tamup nodes into new/ first, which "
     "finishes or discards what that run left"},
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class MigrateRefusalTest : public ScratchTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MigrateRefusalTest, IsExitTwoWithTheCauseAndWritesNothing) {
  const RefusalCase& c = GetParam();
  WriteSampleAndReference();
  c.setup();
  const auto before = FolderSnapshot();
  for (const bool dry_run : {false, true}) {
    std::vector<std::string> args = c.args;
    if (dry_run) args.push_back("--dry-run");
    const RunResult r = RunTamup(env(), args);
    EXPECT_EQ(r.status, kExitFailed) << r.err;
    ASSERT_EQ(r.ErrorLines().size(), 2u) << r.err;
    EXPECT_EQ(r.ErrorLines()[0], c.message);
    const std::string to = c.args[2].back() == '/' ? c.args[2] : c.args[2] + "/";
    EXPECT_EQ(r.ErrorLines()[1], "tamup: migrate: nothing in " + to + " was changed");
    EXPECT_EQ(FolderSnapshot(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Each, MigrateRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MigrateTest, UsageErrorsAreExitOne) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"migrate", "old"},
                                                                                    {"migrate", "a", "b", "c"},
                                                                                    {"migrate", "a", "b", "--nodes"},
                                                                                    {"migrate", "a", "b", "--all"}}) {
    const RunResult r = RunTamup(env(), args);
    EXPECT_EQ(r.status, kExitUsage) << args.back();
    EXPECT_FALSE(Exists("b"));
  }
  EXPECT_EQ(RunTamup(env(), {"migrate", "a", "b", "--all"}).err,
            "tamup: --all: no such option (tamup --help lists what it takes)\n");
  EXPECT_EQ(RunTamup(env(), {"migrate", "a", "b", "--nodes"}).err,
            "tamup: --nodes: needs a value after it (tamup --help lists what it takes)\n");
  EXPECT_EQ(RunTamup(env(), {"migrate", "old"}).err,
            "tamup: migrate: needs two folders, the old system's and the new one's (tamup --help lists what it "
            "takes)\n");
}

// ---- kinds whose old file is not there, and where the node file is ----

TEST_F(MigrateTest, AKindWithoutItsOldFileIsSkippedWithANotice) {
  WriteSampleAndReference();
  for (const char* name : {"sysfile.dat", "sched.dat", "nodes.dat"}) fs::remove(std::string("old/") + name);
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  for (const char* line : {
           "tamup: file: left out: there is no old/sysfile.dat, so there are no file areas",
           "tamup: filelink: left out: there is no old/sysfile.dat, so there are no echo links of file areas",
           "tamup: sched: there is no old/sched.dat, so events.dat is written empty, as the release writes it; "
           "events.dat written with 0 records; no warnings",
           "tamup: nodes: left out: there is no old/nodes.dat, and config.dat names no folder for it, so there are "
           "no nodes",
           "tamup: migrate: migrated into new/; left out: file, filelink: no sysfile.dat; nodes: no nodes.dat",
       }) {
    EXPECT_TRUE(HasLine(r, line)) << line << "\n" << r.err;
  }
  EXPECT_TRUE(Exists("new/events.dat"));
  EXPECT_EQ(ReadBytes("new/events.dat").size(), 0u);
  for (const char* name : {"new/file.dat", "new/file.idx", "new/fecholnk.dat", "new/nodes.dat"}) {
    EXPECT_FALSE(Exists(name)) << name;
  }
  EXPECT_EQ(ReadBytes("new/users.dat"), ReadBytes("ref/users.dat"));
  EXPECT_EQ(ReadBytes("new/limits.dat"), ReadBytes("ref/limits.dat"));
}

TEST_F(MigrateTest, TheNodeFileOfADosFolderIsFoundByItsLastFolderInsideTheOldOne) {
  WriteSampleAndReference();
  PutNodeFileDir("old/config.dat", "C:\\TAMRIN\\NODES\\");
  fs::create_directories("old/nodes");
  fs::rename("old/nodes.dat", "old/nodes/nodes.dat");
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  EXPECT_TRUE(HasLine(r,
                      "tamup: nodes: the old node file is old/NODES/nodes.dat (config.dat names the folder "
                      "\"C:\\TAMRIN\\NODES\\\")"))
      << r.err;
  EXPECT_EQ(ReadBytes("new/nodes.dat"), ReadBytes("ref/nodes.dat"));
}

TEST_F(MigrateTest, ARelativeNodeFolderIsInsideTheOldFolderAndNodesNamesItOutright) {
  WriteSampleAndReference();
  PutNodeFileDir("old/config.dat", "nodes/");
  fs::create_directories("old/nodes");
  fs::rename("old/nodes.dat", "old/nodes/nodes.dat");
  // A node file in the current folder is not the old board's.
  fs::copy_file("ref/nodes.dat", "nodes.dat");
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  EXPECT_TRUE(
      HasLine(r, "tamup: nodes: the old node file is old/nodes/nodes.dat (config.dat names the folder \"nodes/\")"))
      << r.err;
  EXPECT_EQ(ReadBytes("new/nodes.dat"), ReadBytes("ref/nodes.dat"));

  fs::rename("old/nodes", "elsewhere");
  const RunResult named = RunTamup(env(), {"migrate", "old", "other", "--nodes", "elsewhere"});
  ASSERT_EQ(named.status, kExitConverted) << named.err;
  EXPECT_EQ(ReadBytes("other/nodes.dat"), ReadBytes("ref/nodes.dat"));
}

// ---- failures and stops ----

TEST_F(MigrateTest, AKindThatFailsLeavesTheNewFolderAsItWas) {
  WriteSampleAndReference();
  fs::create_directories("new");
  WriteBytes("new/stats.dat", {});  // a file of no records is no system
  const auto before = FolderSnapshot();
  env().FailOpensOf("tamup-migrate.tmp/packer.dat");
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  env().Reset();
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_TRUE(HasLine(r, "tamup: packers: failed; the kinds after it were not converted; no warnings")) << r.err;
  EXPECT_EQ(LastLine(r), "tamup: migrate: nothing in new/ was changed");
  EXPECT_EQ(FolderSnapshot(), before);
}

#ifndef _WIN32
TEST_F(MigrateTest, AFileTakesItsPlaceWhereTheSysopsLinkLeadsWithItsMode) {
  WriteSampleAndReference();
  fs::copy("ref", "new");
  fs::create_directories("disk");
  fs::rename("new/users.dat", "disk/users.dat");
  fs::create_symlink("../disk/users.dat", "new/users.dat");
  fs::permissions("disk/users.dat", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ConvertSampleAgain(env());
  const RunResult r = RunTamup(env(), {"migrate", "old", "new", "--add"});
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  EXPECT_TRUE(fs::is_symlink("new/users.dat"));
  EXPECT_EQ(ReadBytes("disk/users.dat"), ReadBytes("ref/users.dat"));
  EXPECT_EQ(fs::status("disk/users.dat").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(ReadBytes("new/msg.dat"), ReadBytes("ref/msg.dat"));
  EXPECT_FALSE(Exists("disk/users.dat.tmp"));
}
#endif

TEST_F(MigrateTest, DamageTheCheckFindsInTheMigratedFilesStopsItBeforeAnythingIsMovedIn) {
  WriteSampleAndReference();
  fs::copy("ref", "new");
  Bytes msg = ReadBytes("new/msg.dat");
  msg[0] = 0;  // the size word of the first area
  msg[1] = 1;
  WriteBytes("new/msg.dat", msg);
  const auto before = FolderSnapshot();
  const RunResult r = RunTamup(env(), {"migrate", "old", "new", "--add"});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_TRUE(HasLine(r, "tamup: new/msg.dat (migrated): record 1: its size word is 256, not 755")) << r.err;
  EXPECT_TRUE(HasLine(r, "tamup: check: found damage in the new files; none was moved into new/")) << r.err;
  EXPECT_EQ(LastLine(r), "tamup: migrate: nothing in new/ was changed");
  EXPECT_EQ(FolderSnapshot(), before);

  // Much damage is named a few findings at a time: the size word of every
  // user.
  Bytes users = ReadBytes("new/users.dat");
  for (std::size_t at = 0; at < users.size(); at += 748) users[at + 1] = 9;
  WriteBytes("new/users.dat", users);
  const RunResult damaged = RunTamup(env(), {"migrate", "old", "new", "--add"});
  EXPECT_EQ(damaged.status, kExitFailed);
  std::size_t named = 0;
  for (const std::string& line : damaged.ErrorLines()) named += line.find(" (migrated): ") != std::string::npos;
  EXPECT_EQ(named, 10u) << damaged.err;
  const std::regex kMany(
      "tamup: check: found damage in the new files; none was moved into new/ \\(the first 10 of "
      "[0-9,]+ findings are shown\\)");
  EXPECT_TRUE(std::regex_match(damaged.ErrorLines()[damaged.ErrorLines().size() - 2], kMany)) << damaged.err;
}

TEST_F(MigrateTest, ATurnHeldByARunOfOneKindStopsItBeforeItWritesAnything) {
  WriteSampleAndReference();
  fs::create_directories("new");
  RunLock other(env());
  ASSERT_TRUE(other.Take("new/users.dat").ok());
  const auto before = FolderSnapshot();
  std::ostringstream out, err;
  Diagnostics diag(err, "tamup");
  Session session{Edition::Release241, out, diag, env(), std::chrono::milliseconds(50)};
  EXPECT_EQ(Migrate(session, {.from = "old", .to = "new"}), kExitFailed);
  EXPECT_NE(err.str().find("tamup: new/users.dat: is in use by another tamup run (process "), std::string::npos)
      << err.str();
  EXPECT_EQ(FolderSnapshot(), before);
  ASSERT_TRUE(other.Release().ok());
  EXPECT_EQ(Migrate(session, {.from = "old", .to = "new"}), kExitConverted) << err.str();
}

}  // namespace
}  // namespace tamup::test
