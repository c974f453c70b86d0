// tamup migrate: a whole system into one folder, all or nothing, the same
// files as the nine runs of single kinds, and nothing written when it is
// refused or stopped before its files are moved in.

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <map>
#include <sstream>

#include "driver/migrate.h"
#include "legacy/config.h"
#include "library/run_lock.h"
#include "sample/sample.h"
#include "tests/support/sample_folder.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

// Every file of the new release a migrate of the sample writes.
const std::vector<std::string> kNewFiles = {"msg.dat",      "msg.idx",    "echolink.dat", "file.dat",  "file.idx",
                                            "fecholnk.dat", "events.dat", "users.dat",    "users.idx", "stats.dat",
                                            "limits.dat",   "nodes.dat",  "packer.dat"};

// Every file below `folder` with its content; a link by what it points to.
std::map<std::string, Bytes> Snapshot(const std::string& folder = ".") {
  std::map<std::string, Bytes> files;
  // The iterator would throw on a folder that is not there; an empty map lets a test compare such
  // a folder like any other.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().generic_string();
    // Asked first, because is_regular_file() follows a link and would enter the content of its
    // target. A link to a folder is not entered by the iterator either, so what lies behind it is
    // not listed.
    if (entry.is_symlink()) {
      const std::string target = fs::read_symlink(entry.path()).string();
      files[name] = Bytes(target.begin(), target.end());
    } else if (entry.is_regular_file()) {
      files[name] = ReadBytes(name);
    } else {
      // The slash keeps a folder apart from a file of the same name, and the entry makes an empty
      // folder that was left behind show up in a comparison.
      files[name + "/"] = {};
    }
  }
  return files;
}

// The sample written into old/ and converted kind by kind into ref/.
void WriteSampleAndReference() { ConvertSample("old", "ref"); }

// Every kind of old/ converted into ref/ a second time. The nodes run goes
// from outside ref/: from inside, it would take the new nodes.dat there for
// the old node file, which config.dat names by no folder.
void ConvertSampleAgain(platform::Env& env) {
  // Absolute, because the current folder changes on the next line and "old/" would no longer lead
  // to the old system.
  const std::string from = fs::absolute("old").string() + "/";
  // With no destination given, a kind writes into the current folder. Running from inside ref/
  // brings limits.dat and stats.dat there too, which a run from outside would leave beside it.
  fs::current_path("ref");
  for (const std::string& kind : kSysopOrder) {
    if (kind == "nodes") continue;
    EXPECT_EQ(RunTamup(env, {kind, from}).status, kExitConverted) << kind;
  }
  // The paths of the calling test are relative to the scratch folder, so the way back must come
  // before anything else is opened.
  fs::current_path("..");
  EXPECT_EQ(RunTamup(env, {"nodes", "old/", "ref/"}).status, kExitConverted);
}

// The last line carries the outcome of a migrate, such as "nothing in new/ was changed"; a run
// that said nothing gives an empty text instead of reading past the list.
std::string LastLine(const RunResult& r) {
  const std::vector<std::string> lines = r.ErrorLines();
  return lines.empty() ? "" : lines.back();
}

// Compares whole lines, so a message with something added before or behind it does not count.
bool HasLine(const RunResult& r, const std::string& line) {
  for (const std::string& l : r.ErrorLines()) {
    if (l == line) return true;
  }
  return false;
}

// The files of `folder` are those of `reference`, byte for byte, and no
// other file is there.
void ExpectSameFolder(const std::string& folder, const std::string& reference) {
  // The folder is cut off the front of each name so that the two maps have the same keys:
  // "new/msg.dat" and "ref/msg.dat" both become "msg.dat". Both arguments have to end in their
  // slash, as substr removes exactly their length.
  std::map<std::string, Bytes> got;
  for (const auto& [name, bytes] : Snapshot(folder)) got[name.substr(folder.size())] = bytes;
  std::map<std::string, Bytes> want;
  for (const auto& [name, bytes] : Snapshot(reference)) want[name.substr(reference.size())] = bytes;
  // Equal counts, together with each wanted name being found below, leave no room for an extra
  // file such as a forgotten staging folder.
  EXPECT_EQ(got.size(), want.size()) << folder;
  for (const auto& [name, bytes] : want) {
    ASSERT_TRUE(got.count(name)) << folder << name;
    EXPECT_EQ(got[name], bytes) << folder << name;
  }
}

// Sets the folder config.dat names for the old node file. The whole field of 80 bytes is cleared
// first, so nothing of a longer earlier text stays behind the new one: "nodes/" fills 6 bytes and
// leaves 74 zeros. The text must not be longer than the field, or it would run into the bytes
// after it.
void PutNodeFileDir(const std::string& config_path, const std::string& folder) {
  Bytes config = ReadBytes(config_path);
  constexpr std::size_t kNodeFileDir = OffsetOf(legacy::kConfigFields, &legacy::ConfigBlock::NodeFileDir);
  std::fill_n(config.begin() + kNodeFileDir, 80, 0);
  std::copy(folder.begin(), folder.end(), config.begin() + kNodeFileDir);
  WriteBytes(config_path, config);
}

class MigrateTest : public ScratchTest {};

TEST_F(MigrateTest, TheWholeSampleEqualsTheNineRunsOfSingleKindsAndTellsEachKind) {
  WriteSampleAndReference();
  // Migrate takes its folders without a separator at the end and adds it itself, as the "new/" in
  // its messages shows; the runs of single kinds differ in this.
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  ExpectSameFolder("new/", "ref/");
  // limits.dat and stats.dat go into the new folder, not the current one.
  EXPECT_FALSE(Exists("limits.dat"));
  EXPECT_FALSE(Exists("stats.dat"));
  // All of the error output in its order, so a line too many or a changed order of the kinds fails
  // as well. The two warnings come from one node: its "V32B,V42B" has 9 characters for a field of
  // 8, and its packer number 5 leads to an entry that is not used. The 13 files checked are those
  // of kNewFiles.
  const std::vector<std::string> expected = {
      "tamup: msg: 9 records read from old/sysmsg.dat; msg.dat written with 9 records, 0 warnings",
      "tamup: echolink: 9 records read from old/sysmsg.dat; echolink.dat written with 12 records, 0 warnings",
      "tamup: file: 4 records read from old/sysfile.dat; file.dat written with 4 records, 0 warnings",
      "tamup: filelink: 4 records read from old/sysfile.dat; fecholnk.dat written with 10 records, 0 warnings",
      "tamup: sched: 4 records read from old/sched.dat; events.dat written with 4 records, 0 warnings",
      "tamup: users: 12 records read from old/users.bbs; users.dat written with 12 records, 0 warnings",
      "tamup: limits: 11 records read from old/config.dat; limits.dat written with 11 records, 0 warnings",
      "tamup: nodes: the old node file is old/nodes.dat (config.dat names no folder)",
      "tamup: warning: old/nodes.dat node 2:331/100.0: the text at offset 202 of the old record was cut to 8 "
      "characters: was \"V32B,V42B\", now \"V32B,V42\"",
      "tamup: warning: old/nodes.dat node 2:331/100.0: the packer number names an unused packer entry of "
      "config.dat, so the packer key is left empty: was \"5\", now \"\"",
      "tamup: nodes: 5 records read from old/nodes.dat; nodes.dat written with 5 records, 2 warnings",
      "tamup: packers: 3 records read from old/config.dat; packer.dat written with 3 records, 0 warnings",
      "tamup: check: no damage found in the 13 new files",
      "tamup: migrate: migrated into new/",
  };
  EXPECT_EQ(r.ErrorLines(), expected);
}

TEST_F(MigrateTest, TheEditionOf240MigratesAsItsRunsOfSingleKindsDo) {
  WriteSampleAndReference();
  const RunResult r = RunTamup(env(), {"migrate", "old/", "new/", "-N"}, Edition::Release240);
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  fs::create_directories("ref240");
  // Run from inside the reference folder with an empty destination, so that limits.dat and
  // stats.dat are written there. The folder starts empty, so the nodes run finds no new nodes.dat
  // in it that it could take for the old one.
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
                      "tamup: msg: 9 records read from old/sysmsg.dat; msg.dat written with 18 records "
                      "(9 before), 1 warning"))
      << r.err;
  // The warnings name the files of the new folder, not their staged copies.
  EXPECT_TRUE(HasLine(r,
                      "tamup: warning: new/msg.dat: already held 9 of the 9 area keys added; an earlier run may "
                      "have converted them"))
      << r.err;
  EXPECT_EQ(r.err.find("tamup-migrate"), std::string::npos) << r.err;
}

#ifndef _WIN32
// The staging folder's name may be taken by a link to a folder of the
// sysop's (in the system's temporary folder anyone may make one): nothing
// in that folder is deleted or written through it.
TEST_F(MigrateTest, ALinkAtTheStagingFolderIsRefusedAndWhereItLeadsKept) {
  WriteSampleAndReference();
  fs::create_directories("kept");
  WriteBytes("kept/letter.txt", Bytes{'k', 'e', 'e', 'p'});
  const std::string staging = env().TemporaryFolder() + "tamup-migrate-" + std::to_string(env().ProcessId());
  fs::create_directory_symlink(fs::absolute("kept"), staging);
  const RunResult dry = RunTamup(env(), {"migrate", "old", "new", "--dry-run"});
  fs::remove(staging);
  EXPECT_EQ(dry.status, kExitFailed) << dry.err;
  EXPECT_EQ(LastLine(dry), "tamup: migrate: nothing in new/ was changed");
  EXPECT_FALSE(Exists("new"));

  fs::create_directories("new");
  fs::create_directory_symlink(fs::absolute("kept"), "new/tamup-migrate.tmp");
  const RunResult real = RunTamup(env(), {"migrate", "old", "new"});
  EXPECT_EQ(real.status, kExitFailed) << real.err;
  EXPECT_TRUE(HasLine(real,
                      "tamup: new/tamup-migrate.tmp/: is a link; refused, as a staging folder is never "
                      "emptied through a link"))
      << real.err;
  EXPECT_EQ(ReadBytes("kept/letter.txt"), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(fs::directory_iterator("kept")->path().filename(), "letter.txt");
}
#endif

TEST_F(MigrateTest, ADryRunReportsEverythingAndLeavesNoFileAnywhere) {
  WriteSampleAndReference();
  const std::string temporary = env().TemporaryFolder();
  const RunResult fresh = RunTamup(env(), {"migrate", "old", "new", "--dry-run"});
  EXPECT_EQ(fresh.status, kExitConverted) << fresh.err;
  EXPECT_FALSE(Exists("new"));
  EXPECT_TRUE(HasLine(fresh, "tamup: check: no damage found in the 13 new files")) << fresh.err;
  EXPECT_EQ(LastLine(fresh), "tamup: migrate: dry run: every kind converted and checked; nothing in new/ was changed");
  EXPECT_FALSE(Exists(temporary + "tamup-migrate-" + std::to_string(env().ProcessId())));

  const auto before = Snapshot();
  const RunResult adding = RunTamup(env(), {"migrate", "old", "ref", "--add", "--dry-run"});
  EXPECT_EQ(adding.status, kExitConverted) << adding.err;
  EXPECT_EQ(Snapshot(), before);
  EXPECT_FALSE(Exists(temporary + "tamup-migrate-" + std::to_string(env().ProcessId())));
}

// ---- refusals: exit 2, a message naming the cause, nothing written ----

struct RefusalCase {
  // Becomes part of the test's name, so it may hold letters, digits and underscores only.
  const char* name;
  std::function<void()> setup;  // after the sample is in old/ and ref/
  // The new folder must stand at index 2, because the test builds the expected last line from it.
  std::vector<std::string> args;
  // The first of the two lines the run prints, without its line end.
  std::string message;
};

// Each case spoils one thing in a sample that would otherwise migrate, so the message can have
// just one cause. The two same-folder cases reach old/ by another spelling and through a link, so
// comparing the given texts would not be enough to find them.
const RefusalCase kRefusals[] = {
    {"NoConfig",
     [] { fs::remove("old/config.dat"); },
     {"migrate", "old", "new"},
     "tamup: old/config.dat: is not there, so this is no folder of an old system"},
    {"NoOldFolder", [] {}, {"migrate", "nothere", "new"}, "tamup: nothere: does not exist"},
    {"ConfigAlone",
     [] {
       // Takes away each old data file and leaves config.dat, which alone makes the folder an old
       // system but gives no records to convert.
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
    {"NodesFolderWithoutNodeFile",
     [] { fs::create_directories("empty"); },
     {"migrate", "old", "new", "--nodes", "empty"},
     "tamup: empty/nodes.dat: is not there (the folder given with --nodes)"},
    {"NamedNodeFolderWithoutNodeFile",
     [] {
       // The named DOS folder is not there, and neither is a NODES folder inside old/. Both places
       // are named in the message, so the sysop sees where the file was looked for.
       PutNodeFileDir("old/config.dat", "C:\\TAMRIN\\NODES\\");
       fs::remove("old/nodes.dat");
     },
     {"migrate", "old", "new"},
     "tamup: old/config.dat: names the folder \"C:\\TAMRIN\\NODES\\\" for the old node file, but there is no "
     "C:\\TAMRIN\\NODES\\nodes.dat nor old/NODES/nodes.dat; give the folder that holds it with --nodes"},
    {"ASystemIsThere",
     [] {},
     {"migrate", "old", "ref"},
     "tamup: ref: already holds a system of 3.00 (msg.dat: 9 records, msg.idx: 9 records, echolink.dat: 12 "
     "records, file.dat: 4 records, file.idx: 4 records, fecholnk.dat: 10 records, events.dat: 4 records, "
     "users.dat: 12 records, users.idx: 12 records, stats.dat: 1 record, limits.dat: 11 records, nodes.dat: 5 "
     "records, packer.dat: 3 records); migrating into it would add a second copy to it. Give --add to add this "
     "system to the one there"},
    {"OneFileWithRecordsIsThere",
     [] {
       // One file with records is enough for a refusal. The empty msg.dat beside it counts for
       // nothing and is not in the list of the message.
       fs::create_directories("new");
       fs::copy_file("ref/packer.dat", "new/packer.dat");
       WriteBytes("new/msg.dat", {});
     },
     {"migrate", "old", "new"},
     "tamup: new: already holds a system of 3.00 (packer.dat: 3 records); migrating into it would add a second "
     "copy to it. Give --add to add this system to the one there"},
    {"ANodesRunWasStopped",
     [] {
       // The content does not matter here; the mere presence of nodes.new stops the migrate, even
       // with --add.
       fs::create_directories("new");
       WriteBytes("new/nodes.new", {1, 2, 3});
     },
     {"migrate", "old", "new", "--add"},
     "tamup: new/nodes.new: was left by a nodes run that was stopped; run tamup nodes into new/ first, which "
     "finishes or discards what that run left"},
};

// GoogleTest finds this by the type of its argument and prints the name for a failing case. It
// must stay in the namespace of RefusalCase, or the lookup would miss it.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class MigrateRefusalTest : public ScratchTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MigrateRefusalTest, IsExitTwoWithTheCauseAndWritesNothing) {
  const RefusalCase& c = GetParam();
  WriteSampleAndReference();
  c.setup();
  // Taken after setup, so what the case itself changed belongs to the state that must stay.
  const auto before = Snapshot();
  // The dry run follows the real one in the same folders without a restore, which works because
  // the real one has to leave them untouched.
  for (const bool dry_run : {false, true}) {
    std::vector<std::string> args = c.args;
    if (dry_run) args.push_back("--dry-run");
    const RunResult r = RunTamup(env(), args);
    EXPECT_EQ(r.status, kExitFailed) << r.err;
    // Two lines must be there before they are read by index, so this check ends the test when it
    // fails.
    ASSERT_EQ(r.ErrorLines().size(), 2u) << r.err;
    EXPECT_EQ(r.ErrorLines()[0], c.message);
    // The message names the folder with its separator: "new" is expected as "new/", while "old/./"
    // ends in one already and stays as it is.
    const std::string to = c.args[2].back() == '/' ? c.args[2] : c.args[2] + "/";
    EXPECT_EQ(r.ErrorLines()[1], "tamup: migrate: nothing in " + to + " was changed");
    EXPECT_EQ(Snapshot(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Each, MigrateRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MigrateTest, UsageErrorsAreExitOne) {
  // Too few folders, too many, an option without its value and an unknown option. No sample is
  // written, so these lines are refused for their form and not for what the folders hold.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"migrate", "old"},
                                                                                    {"migrate", "a", "b", "c"},
                                                                                    {"migrate", "a", "b", "--nodes"},
                                                                                    {"migrate", "a", "b", "--all"}}) {
    const RunResult r = RunTamup(env(), args);
    EXPECT_EQ(r.status, kExitUsage) << args.back();
    // The destination must not be made on the strength of a wrong command line.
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
  // Three files gone touch four kinds: sysfile.dat feeds both file and filelink. Sched is the
  // exception, as it writes an empty events.dat where the others write nothing.
  for (const char* name : {"sysfile.dat", "sched.dat", "nodes.dat"}) fs::remove(std::string("old/") + name);
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  for (const char* line : {
           "tamup: file: skipped: there is no old/sysfile.dat, so there are no file areas",
           "tamup: filelink: skipped: there is no old/sysfile.dat, so there are no echo links of file areas",
           "tamup: sched: there is no old/sched.dat, so events.dat is written empty, as the release writes it; "
           "events.dat written with 0 records, 0 warnings",
           "tamup: nodes: skipped: no old node file was found (give its folder with --nodes), so there are no nodes",
       }) {
    EXPECT_TRUE(HasLine(r, line)) << line << "\n" << r.err;
  }
  EXPECT_TRUE(Exists("new/events.dat"));
  EXPECT_EQ(ReadBytes("new/events.dat").size(), 0u);
  for (const char* name : {"new/file.dat", "new/file.idx", "new/fecholnk.dat", "new/nodes.dat"}) {
    EXPECT_FALSE(Exists(name)) << name;
  }
  // The kinds whose old files are there must give what they give in a complete migrate.
  EXPECT_EQ(ReadBytes("new/users.dat"), ReadBytes("ref/users.dat"));
  EXPECT_EQ(ReadBytes("new/limits.dat"), ReadBytes("ref/limits.dat"));
}

TEST_F(MigrateTest, TheNodeFileOfADosFolderIsFoundByItsLastFolderInsideTheOldOne) {
  WriteSampleAndReference();
  // The DOS path leads nowhere here, so its last folder, NODES, is looked for inside old/. On disk
  // it is called "nodes" and is still found, as the case of the letters does not count; the
  // message keeps the spelling of config.dat.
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
  // Both node files are within reach now. Should the one in the current folder be taken, the path
  // in the message and the comparison with ref/nodes.dat would both give it away.
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  EXPECT_TRUE(
      HasLine(r, "tamup: nodes: the old node file is old/nodes/nodes.dat (config.dat names the folder \"nodes/\")"))
      << r.err;
  EXPECT_EQ(ReadBytes("new/nodes.dat"), ReadBytes("ref/nodes.dat"));

  // After the move config.dat names a folder that no longer holds the file, so --nodes is the only
  // lead left. The second migrate goes into a folder of its own, as new/ holds a system by now.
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
  const auto before = Snapshot();
  // Packers is the last kind to be converted, so the others have all been staged by the time it
  // fails; none of their files may reach new/.
  env().FailOpensOf("tamup-migrate.tmp/packer.dat");
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  // Ends the failing opens before the test goes on to read and compare files itself.
  env().Reset();
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_TRUE(HasLine(r, "tamup: packers: failed; the kinds after it were not converted")) << r.err;
  EXPECT_EQ(LastLine(r), "tamup: migrate: nothing in new/ was changed");
  EXPECT_EQ(Snapshot(), before);
}

// A folder the migrate cannot make or remove is named with its cause; what
// it made is taken away again, every file of the new folder is as it was or
// as the finished migrate writes it, and the next migrate ends the job.
struct FolderFailure {
  // Also the name of the test, under the same limits as in RefusalCase.
  const char* name;
  // Decides which folder the nth call meets: without new/ the first MakeFolder makes it and the
  // second makes the staging folder, while with new/ there the first one makes the staging folder.
  bool new_folder_there;
  faults::Op op;
  unsigned nth;
  // Needed where the staging folder is to be removed because the migrate failed, which takes a
  // failure before the one of RemoveFolder.
  const char* failing_open;  // a kind that fails too, or none
  // Not each failure is fatal: once all files are moved in, a staging folder that cannot be
  // removed brings a warning and the run still counts as converted.
  int status;
  const char* line;
  const char* next_line;  // the first line of the next migrate, or none
};

const FolderFailure kFolderFailures[] = {
    {"MakingTheNewFolder", false, faults::Op::MakeFolder, 1, nullptr, kExitFailed, "tamup: new/: Input/output error",
     nullptr},
    {"MakingTheStagingInANewFolder", false, faults::Op::MakeFolder, 2, nullptr, kExitFailed,
     "tamup: new/tamup-migrate.tmp/: Input/output error", nullptr},
    {"MakingTheStaging", true, faults::Op::MakeFolder, 1, nullptr, kExitFailed,
     "tamup: new/tamup-migrate.tmp/: Input/output error", nullptr},
    {"RemovingTheStagingAfterAKindFailed", true, faults::Op::RemoveFolder, 1, "tamup-migrate.tmp/packer.dat",
     kExitFailed, "tamup: warning: new/tamup-migrate.tmp/: Input/output error; the next migrate removes it", nullptr},
    {"RemovingTheStagingOnceMovedIn", true, faults::Op::RemoveFolder, 1, nullptr, kExitConverted,
     "tamup: warning: new/tamup-migrate.done/: Input/output error; every file was moved in, and the next migrate "
     "removes it",
     "tamup: warning: new/: the last migrate into it was stopped after it had moved every file in; it is complete, "
     "and nothing is converted again"},
};

class MigrateFolderFailureTest : public ScratchTest, public ::testing::WithParamInterface<FolderFailure> {};

TEST_P(MigrateFolderFailureTest, NamesTheFolderLeavesEveryFileWholeAndTheNextMigrateEndsTheJob) {
  const FolderFailure& c = GetParam();
  WriteSampleAndReference();
  if (c.new_folder_there) fs::create_directories("new");
  const auto before = Snapshot();
  env().FailNth(faults::Bit(c.op), c.nth);
  if (c.failing_open != nullptr) env().FailOpensOf(c.failing_open);
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  // The migrate further down has to end the job, so it must run without the planned failure.
  env().Reset();
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_TRUE(HasLine(r, c.line)) << r.err;
  if (c.status == kExitFailed) {
    EXPECT_EQ(LastLine(r), "tamup: migrate: nothing in new/ was changed");
    // A staging folder that could not be removed is left empty.
    auto after = Snapshot();
    if (c.op == faults::Op::RemoveFolder) {
      // Snapshot(".") puts "./" in front of the names and a slash behind a folder. Erasing takes
      // out this one entry and has to find it; a file left inside the folder would stay in the map
      // and fail the comparison that follows.
      EXPECT_EQ(after.erase("./new/tamup-migrate.tmp/"), 1u) << r.err;
    }
    EXPECT_EQ(after, before);
  } else {
    EXPECT_EQ(LastLine(r), "tamup: migrate: migrated into new/");
    // Compared file by file and not with ExpectSameFolder, as the folder tamup-migrate.done is
    // still in new/ at this point.
    for (const std::string& name : kNewFiles) EXPECT_EQ(ReadBytes("new/" + name), ReadBytes("ref/" + name)) << name;
  }

  const RunResult again = RunTamup(env(), {"migrate", "old", "new"});
  EXPECT_EQ(again.status, kExitConverted) << again.err;
  if (c.next_line != nullptr) {
    EXPECT_EQ(again.ErrorLines().front(), c.next_line) << again.err;
  }
  EXPECT_EQ(LastLine(again), "tamup: migrate: migrated into new/");
  // Whatever was left over is gone now, since an extra folder would count as a difference.
  ExpectSameFolder("new/", "ref/");
}

INSTANTIATE_TEST_SUITE_P(Each, MigrateFolderFailureTest, ::testing::ValuesIn(kFolderFailures),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
TEST_F(MigrateTest, AFileTakesItsPlaceWhereTheSysopsLinkLeadsWithItsMode) {
  WriteSampleAndReference();
  fs::copy("ref", "new");
  fs::create_directories("disk");
  fs::rename("new/users.dat", "disk/users.dat");
  // A relative link is resolved from the folder it lies in, so "../disk" leads from new/ to the
  // disk/ beside it.
  fs::create_symlink("../disk/users.dat", "new/users.dat");
  // A mode unlike that of an ordinary new file, so that a replaced file which lost it is noticed.
  fs::permissions("disk/users.dat", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ConvertSampleAgain(env());
  const RunResult r = RunTamup(env(), {"migrate", "old", "new", "--add"});
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  // A file moved onto the name in new/ would take the place of the link itself and leave the old
  // content in disk/.
  EXPECT_TRUE(fs::is_symlink("new/users.dat"));
  EXPECT_EQ(ReadBytes("disk/users.dat"), ReadBytes("ref/users.dat"));
  EXPECT_EQ(fs::status("disk/users.dat").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(ReadBytes("new/msg.dat"), ReadBytes("ref/msg.dat"));
  // The file is replaced beside its target, and the copy used for that must not stay behind.
  EXPECT_FALSE(Exists("disk/users.dat.tmp"));
}
#endif

TEST_F(MigrateTest, DamageTheCheckFindsInTheMigratedFilesStopsItBeforeAnythingIsMovedIn) {
  WriteSampleAndReference();
  fs::copy("ref", "new");
  Bytes msg = ReadBytes("new/msg.dat");
  msg[0] = 0;  // the size word of the first area
  // The size word has its low byte first, so the bytes 0 and 1 read as 0 + 1 * 256 = 256, the
  // number in the message below, instead of 755.
  msg[1] = 1;
  WriteBytes("new/msg.dat", msg);
  const auto before = Snapshot();
  // With --add the damaged file is carried over into the staged copy, where the check finds it.
  // The message therefore speaks of the migrated file, and the one in new/ stays as it was, damage
  // included.
  const RunResult r = RunTamup(env(), {"migrate", "old", "new", "--add"});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_TRUE(HasLine(r, "tamup: new/msg.dat (migrated): record 1: its size word is 256, not 755")) << r.err;
  EXPECT_TRUE(HasLine(r, "tamup: check: found damage in the new files; none was moved into new/")) << r.err;
  EXPECT_EQ(LastLine(r), "tamup: migrate: nothing in new/ was changed");
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(MigrateTest, ATurnHeldByARunOfOneKindStopsItBeforeItWritesAnything) {
  WriteSampleAndReference();
  fs::create_directories("new");
  RunLock other(env());
  // Takes the turn a users run into new/ would hold while it works.
  ASSERT_TRUE(other.Take("new/users.dat").ok());
  // Taken with the turn held, so whatever the holder keeps in the folder belongs to the expected
  // state.
  const auto before = Snapshot();
  std::ostringstream out, err;
  Diagnostics diag(err, "tamup");
  // Migrate is called with a session of its own here, whose 50 milliseconds keep the wait for the
  // held turn short.
  Session session{Edition::Release241, out, diag, env(), std::chrono::milliseconds(50)};
  EXPECT_EQ(Migrate(session, {"old", "new", "", false, false, false}), kExitFailed);
  // The text is compared up to the process number, which differs from one test run to the next.
  EXPECT_NE(err.str().find("tamup: new/users.dat: is in use by another tamup run (process "), std::string::npos)
      << err.str();
  EXPECT_EQ(Snapshot(), before);
  ASSERT_TRUE(other.Release().ok());
  // The same call goes through once the turn is given back, which shows that the held turn was the
  // only obstacle.
  EXPECT_EQ(Migrate(session, {"old", "new", "", false, false, false}), kExitConverted) << err.str();
}

// The staging folder of a migrate stopped while its files were moved in, as
// that migrate left it: msg.dat already moved, the rest still staged.
void LeaveStagingReadyToMoveIn(platform::Env& env) {
  ASSERT_EQ(RunTamup(env, {"migrate", "old", "finished"}).status, kExitConverted);
  fs::create_directories("new/tamup-migrate.tmp");
  std::string state = "tamup migrate: move these files in\nfrom " + platform::FullName(env, "old/") + "\n";
  for (const std::string& name : kNewFiles) {
    fs::copy_file("finished/" + name, (name == "msg.dat" ? "new/" : "new/tamup-migrate.tmp/") + name);
    state += name + "\n";
  }
  WriteBytes("new/tamup-migrate.tmp/move-in.lst", Bytes(state.begin(), state.end()));
}

TEST_F(MigrateTest, AStagingReadyToMoveInIsFinishedByTheSameMigrateAndByNoOther) {
  WriteSampleAndReference();
  LeaveStagingReadyToMoveIn(env());
  fs::copy("old", "other");
  const auto before = Snapshot();
  const std::string other = "tamup: new/: holds the result of a migrate from " + platform::FullName(env(), "old/") +
                            " that was stopped while its files were moved in; run that migrate again to finish it";
  EXPECT_EQ(RunTamup(env(), {"migrate", "other", "new"}).ErrorLines(),
            (std::vector<std::string>{other, "tamup: migrate: nothing in new/ was changed"}));
  const RunResult dry = RunTamup(env(), {"migrate", "old", "new", "--dry-run"});
  EXPECT_EQ(dry.status, kExitFailed);
  EXPECT_EQ(Snapshot(), before);

  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  EXPECT_EQ(r.status, kExitConverted) << r.err;
  EXPECT_EQ(r.ErrorLines(),
            (std::vector<std::string>{"tamup: warning: new/: a migrate from " + platform::FullName(env(), "old/") +
                                          " was stopped while its files were moved in; its move is finished now, and "
                                          "nothing is converted again",
                                      "tamup: migrate: migrated into new/"}));
  ExpectSameFolder("new/", "finished/");
}

// A stop at any write, rename, delete or making or removing of a folder
// leaves every file of the new folder absent
// or as the finished migrate writes it; the next migrate then either
// finishes the move or starts afresh, and ends with the finished folder.
struct StopCase {
  const char* name;
  // Whether the new folder starts with one conversion in it and the migrate adds a second.
  bool add;
  faults::Kind kind;
  faults::OpMask ops;  // the calls stopped at
};

constexpr faults::OpMask kWrites = faults::Bit(faults::Op::Write);
constexpr faults::OpMask kRenames = faults::Bit(faults::Op::Replace);
constexpr faults::OpMask kDeletes = faults::Bit(faults::Op::Delete);
// Making and removing share one mask, so their calls are counted in one sequence.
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
        for (const std::string& name : kNewFiles) {
          if (!Exists("new/" + name)) continue;
          const Bytes bytes = ReadBytes("new/" + name);
          const bool as_started = c.add && bytes == ReadBytes("start/" + name);
          EXPECT_TRUE(bytes == ReadBytes("ref/" + name) || as_started) << name << " after stop " << n;
        }
        const RunResult again = RunTamup(env(), args);
        EXPECT_EQ(again.status, kExitConverted) << "after stop " << n << "\n" << again.err;
        const std::string first = again.ErrorLines().empty() ? "" : again.ErrorLines().front();
        if (first.find("was stopped while its files were moved in") != std::string::npos) ++finished;
        if (first.find("was stopped after it had moved every file in") != std::string::npos) ++complete;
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

// A fresh migrate makes the new folder and its staging folder and, once
// every file is moved in, removes the staging folder: stopped before the
// first, nothing is there; before the second, the new folder holds only the
// turns of the run that was stopped; before the third, the next migrate
// knows the job complete.
TEST_F(MigrateTest, AStopAtTheMakingOrRemovingOfAFolderLeavesWhatTheNextMigrateEnds) {
  WriteSampleAndReference();
  env().SkipSyncs(true);
  const std::vector<std::string> args = {"migrate", "old", "new"};
  const std::vector<std::string> first_line = {
      "tamup: migrate: migrated into new/", "tamup: migrate: migrated into new/",
      "tamup: warning: new/: the last migrate into it was stopped after it had moved every file in; it is "
      "complete, and nothing is converted again"};
  const unsigned points = ForEveryStopPoint(
      env(), faults::Kind::Stop, [] { fs::remove_all("new"); }, args,
      [&](unsigned n) {
        if (n < 3) {
          EXPECT_EQ(Exists("new"), n == 2) << "after stop " << n;
          EXPECT_FALSE(Exists("new/tamup-migrate.tmp")) << "after stop " << n;
          for (const std::string& name : kNewFiles) EXPECT_FALSE(Exists("new/" + name)) << name;
        } else {
          for (const std::string& name : kNewFiles) EXPECT_EQ(ReadBytes("new/" + name), ReadBytes("ref/" + name));
          EXPECT_TRUE(fs::is_directory("new/tamup-migrate.done")) << "after stop " << n;
        }
        const RunResult again = RunTamup(env(), args);
        EXPECT_EQ(again.status, kExitConverted) << "after stop " << n << "\n" << again.err;
        ASSERT_FALSE(again.ErrorLines().empty());
        EXPECT_EQ(n < 3 ? LastLine(again) : again.ErrorLines().front(), first_line[n - 1]) << again.err;
        ExpectSameFolder("new/", "ref/");
      },
      Edition::Release241, kFolders);
#ifndef _WIN32
  EXPECT_EQ(points, 3u);
#else
  (void)points;
#endif
}

}  // namespace
}  // namespace tamup::test
