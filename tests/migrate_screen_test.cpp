// What a migrate tells and keeps: a screen of some thirty lines however
// large the board, with every line in full in the log; the kinds it leaves
// out, each named with why; a dry run that keeps its result, or says how
// much room it needs; and a stop asked for by a signal, which leaves the
// new folder as it was before the first move and waits for the last move
// once the first is made.

#include <csignal>
#include <filesystem>
#include <regex>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/support/migrate_support.h"
#include "tests/support/sample_folder.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

class MigrateScreenTest : public ScratchTest {};

std::string Text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The number of the call among `op` at which a clean run of `args` makes
// its first move into the new folder: the move-in makes the last renames
// of the run, a file at a time, then the log and the renaming of the
// staging.
unsigned FirstMove(FaultEnv& env, const std::vector<std::string>& args) {
  std::vector<std::string> probe = args;
  probe[2] = "probe";
  env.Reset();
  EXPECT_EQ(RunTamup(env, probe).status, kExitConverted);
  const unsigned renames = env.Calls(faults::Op::Replace);
  unsigned files = 0;
  for (const std::string& name : kMigratedFiles) files += fs::exists("probe/" + name);
  fs::remove_all("probe");
  env.Reset();
  return renames - files - 1;
}

// ---- stops asked for by a signal ----

struct SignalCase {
  const char* name;
  int signal;
  bool new_folder_there;
  bool dry_run;
  bool in_move;  // at the first move, or else at a write while converting
  int status;
  std::string line;  // the last line, or for a stop in the move-in the one before the verdict
};

const SignalCase kSignals[] = {
    {"CtrlCWhileConverting", SIGINT, false, false, false, kExitInterrupted,
     "tamup: migrate: stopped by Ctrl-C (SIGINT) before any file was moved in; new/, which it had made, was "
     "removed again"},
    {"TermWhileConvertingIntoAFolderThere", SIGTERM, true, false, false, kExitFailed,
     "tamup: migrate: stopped by SIGTERM before any file was moved in; nothing in new/ was changed"},
    {"CtrlCDuringADryRun", SIGINT, false, true, false, kExitInterrupted,
     "tamup: migrate: stopped by Ctrl-C (SIGINT): the dry run's staging was removed; nothing in new/ was changed"},
    {"CtrlCWhileMovingIn", SIGINT, false, false, true, kExitConverted,
     "tamup: migrate: Ctrl-C (SIGINT) came while the files were moved in; the move was finished first, as a stop "
     "there would leave new/ half moved"},
    {"TermWhileMovingIn", SIGTERM, true, false, true, kExitConverted,
     "tamup: migrate: SIGTERM came while the files were moved in; the move was finished first, as a stop there "
     "would leave new/ half moved"},
};

class MigrateSignalTest : public ScratchTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(MigrateSignalTest, StopsBeforeTheFirstMoveOrAfterTheLastAndSaysSo) {
  const SignalCase& c = GetParam();
  WriteSampleAndReference();
  if (c.new_folder_there) fs::create_directories("new");
  std::vector<std::string> args = {"migrate", "old", "new"};
  if (c.dry_run) args.push_back("--dry-run");
  const auto before = FolderSnapshot();
  if (c.in_move) {
    env().InterruptAtNth(faults::Bit(faults::Op::Replace), FirstMove(env(), args), c.signal);
  } else {
    env().InterruptAtNth(faults::Bit(faults::Op::Write), 12, c.signal);
  }
  const RunResult r = RunTamup(env(), args);
  env().Reset();
  EXPECT_EQ(r.status, c.status) << r.err;
  const std::vector<std::string> lines = r.ErrorLines();
  if (c.in_move) {
    ASSERT_GE(lines.size(), 3u) << r.err;
    EXPECT_EQ(lines[lines.size() - 3], c.line) << r.err;
    EXPECT_EQ(LastLine(r), MigratedLines("new/").back());
    ExpectSameFolder("new/", "ref/");
  } else {
    EXPECT_EQ(LastLine(r), c.line) << r.err;
    EXPECT_EQ(FolderSnapshot(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Each, MigrateSignalTest, ::testing::ValuesIn(kSignals),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// A dry run killed outright leaves its staging beside the new folder; the
// next migrate removes it once that process is gone.
TEST_F(MigrateScreenTest, TheStagingOfAKilledDryRunIsRemovedByTheNextMigrate) {
  WriteSampleAndReference();
  std::cout.flush();
  const pid_t child = ::fork();
  if (child == 0) {
    env().FailNth(faults::Bit(faults::Op::Write), 30, faults::Kind::Stop);
    RunTamup(env(), {"migrate", "old", "new", "--dry-run"});
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == faults::kStoppedStatus);
  const std::string left = "new.tamup-dry-run-" + std::to_string(child);
  ASSERT_TRUE(fs::is_directory(left));
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  EXPECT_EQ(r.status, kExitConverted) << r.err;
  EXPECT_EQ(r.ErrorLines().front(), "tamup: warning: " + left + "/: was left by a dry run that was stopped (process " +
                                        std::to_string(child) + " is gone); removed");
  EXPECT_FALSE(Exists(left));
  ExpectSameFolder("new/", "ref/");
}
#endif

// ---- kinds left out ----

TEST_F(MigrateScreenTest, SkipLeavesAKindOutAndTheVerdictNamesItWithWhy) {
  WriteSampleAndReference();
  const RunResult r = RunTamup(env(), {"migrate", "old", "new", "--skip", "nodes", "--skip", "SYSFILE"});
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  EXPECT_TRUE(HasLine(r, "tamup: nodes: left out, as --skip asked")) << r.err;
  EXPECT_TRUE(HasLine(r, "tamup: migrate: migrated into new/; left out: file, nodes: --skip")) << r.err;
  for (const char* name : {"new/nodes.dat", "new/file.dat", "new/file.idx"}) EXPECT_FALSE(Exists(name)) << name;
  // A kind left out leaves out no other: the links of file areas are
  // converted.
  EXPECT_EQ(ReadBytes("new/fecholnk.dat"), ReadBytes("ref/fecholnk.dat"));
  EXPECT_EQ(ReadBytes("new/users.dat"), ReadBytes("ref/users.dat"));
  // The same kinds left out again is the same migrate; not leaving them
  // out is another.
  EXPECT_EQ(RunTamup(env(), {"migrate", "old", "new", "--skip", "file", "--skip", "nodes"}).status, kExitConverted);
  const RunResult all = RunTamup(env(), {"migrate", "old", "new"});
  EXPECT_EQ(all.status, kExitFailed);
  EXPECT_NE(all.err.find("but it left out file,nodes; give --replace"), std::string::npos) << all.err;

  EXPECT_EQ(RunTamup(env(), {"migrate", "old", "other", "--skip", "doors"}).status, kExitUsage);
  EXPECT_FALSE(Exists("other"));
}

// A board without nodes migrates: the folder given with --nodes holds no
// node file, so there are none.
TEST_F(MigrateScreenTest, AnEmptyNodeFolderIsABoardWithoutNodes) {
  WriteSampleAndReference();
  fs::create_directories("empty");
  const RunResult r = RunTamup(env(), {"migrate", "old", "new", "--nodes", "empty"});
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  EXPECT_TRUE(HasLine(r,
                      "tamup: nodes: left out: there is no empty/nodes.dat (the folder given with --nodes), so "
                      "there are no nodes"))
      << r.err;
  EXPECT_TRUE(HasLine(r, "tamup: migrate: migrated into new/; left out: nodes: no nodes.dat in empty/")) << r.err;
  EXPECT_FALSE(Exists("new/nodes.dat"));
}

// ---- dry runs ----

TEST_F(MigrateScreenTest, ADryRunWithKeepLeavesTheCheckedResultAndItsLogForTamdump) {
  WriteSampleAndReference();
  const RunResult r = RunTamup(env(), {"migrate", "old", "new", "--dry-run", "--keep", "kept"});
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  const std::vector<std::string> lines = r.ErrorLines();
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"tamup: migrate: dry run: every kind converted and checked; nothing in new/ "
                                      "was changed; the result is in kept/",
                                      "tamup: migrate: every line of it is in kept/tamup-migrate.log"}));
  EXPECT_FALSE(Exists("new"));
  ExpectSameFolder("kept/", "ref/");
  EXPECT_EQ(Text(ReadBytes("kept/tamup-migrate.log")).find("== tamup migrate --dry-run,"), 0u);
  EXPECT_FALSE(Exists("kept/tamup-migrate.own"));
  EXPECT_EQ(RunTamdump(env(), {"--check", "kept"}).status, kExitConverted);

  const RunResult there = RunTamup(env(), {"migrate", "old", "new", "--dry-run", "--keep", "kept"});
  EXPECT_EQ(there.status, kExitFailed);
  EXPECT_EQ(there.ErrorLines().front(),
            "tamup: kept: already exists; --keep names a folder that does not exist yet, which the dry run makes");
  EXPECT_EQ(RunTamup(env(), {"migrate", "old", "new", "--keep", "other"}).status, kExitUsage);
  EXPECT_FALSE(Exists("other"));
}

// The disk of the staging filling up: the dry run says how much room it
// needs, and leaves nothing behind.
TEST_F(MigrateScreenTest, ADryRunThatFindsNoRoomSaysHowMuchItNeeds) {
  WriteSampleAndReference();
  const auto before = FolderSnapshot();
  env().FailNth(faults::Bit(faults::Op::Write), 10, faults::Kind::ShortWrite);
  const RunResult r = RunTamup(env(), {"migrate", "old", "new", "--dry-run"});
  env().Reset();
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  const std::vector<std::string> lines = r.ErrorLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "tamup: migrate: there is not room enough for the staging in new.tamup-dry-run-" +
                                         std::to_string(env().ProcessId()) +
                                         "/: it needs about 1 MB there; make room on its disk, or give --keep DIR "
                                         "to stage on a disk with room");
  EXPECT_EQ(LastLine(r), "tamup: migrate: nothing in new/ was changed");
  EXPECT_EQ(FolderSnapshot(), before);
}

// ---- a large board ----

// The sample with every area, node and user many times over: thousands of
// warnings and printed lines of a few sorts.
void MakeLargeBoard() {
  for (const auto& [name, times] : std::vector<std::pair<std::string, int>>{
           {"old/sysmsg.dat", 300}, {"old/nodes.dat", 400}, {"old/users.bbs", 100}}) {
    const Bytes once = ReadBytes(name);
    Bytes many;
    for (int i = 0; i < times; ++i) many.insert(many.end(), once.begin(), once.end());
    WriteBytes(name, many);
  }
}

TEST_F(MigrateScreenTest, ALargeBoardsScreenStaysShortAndItsLogHoldsEveryWarning) {
  WriteSampleAndReference();
  MakeLargeBoard();
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  const std::size_t out_lines = static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
  EXPECT_LE(r.ErrorLines().size() + out_lines, 60u) << r.out << r.err;
  // The warnings each kind's line counts are every warning of the log.
  std::size_t counted = 0;
  static const std::regex kCount("; ([0-9,]+) warnings?:");
  for (const std::string& line : r.ErrorLines()) {
    std::smatch found;
    if (!std::regex_search(line, found, kCount)) continue;
    std::string digits = found[1];
    digits.erase(std::remove(digits.begin(), digits.end(), ','), digits.end());
    counted += std::stoul(digits);
  }
  const std::string log = Text(ReadBytes("new/tamup-migrate.log"));
  std::size_t logged = 0;
  for (std::size_t at = log.find("tamup: warning: "); at != std::string::npos;
       at = log.find("tamup: warning: ", at + 1)) {
    ++logged;
  }
  EXPECT_GT(counted, 1000u);
  EXPECT_EQ(logged, counted);
  EXPECT_NE(log.find("Can't convert area 15 (Not a squish/fido base)"), std::string::npos);
  // Every line on the screen is in the log as well.
  for (const std::string& line : r.ErrorLines()) EXPECT_NE(log.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace tamup::test
