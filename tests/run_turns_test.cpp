// Runs that write the same files take turns through the lock files beside
// them; the program's own files (locks, temporary files) are never written
// through a link someone planted.

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <sstream>

#include "driver/conversions.h"
#include "library/run_lock.h"
#include "tests/support/run_inputs.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kShortWait{50};

// The inputs of runs 0 and 1 of `kind`, and the files run 1 wrote, so that
// run 0 finds data of the sysop's.
void Prepare(const RunKind& kind) {
  for (int run = 0; run < 2; ++run) {
    const std::string folder = "run" + std::to_string(run) + "/";
    fs::create_directories(folder);
    kind.write_inputs(folder, run);
  }
  fs::create_directories("new");
  ASSERT_EQ(RunTamup(RunArgs(kind, 1)).status, 0);
}

std::string ProcessText() { return std::to_string(platform::Env::Default().ProcessId()); }

// ---- waiting for another run ----

struct WaitCase {
  const char* kind;
  const char* held;  // the data file whose lock another run holds
  std::function<Conversion(Session&)> convert;
};

const WaitCase kWaitCases[] = {
    {"msg", "new/msg.dat", [](Session& s) { return ConvertMessageAreas(s, "run0/", "new/", false); }},
    {"file", "new/file.dat", [](Session& s) { return ConvertFileAreas(s, "run0/", "new/", false); }},
    {"users", "new/users.dat", [](Session& s) { return ConvertUsers(s, "run0/", "new/"); }},
    {"users", "stats.dat", [](Session& s) { return ConvertUsers(s, "run0/", "new/"); }},
    {"echolink", "new/echolink.dat", [](Session& s) { return ConvertEchoLinks(s, "run0/", "new/"); }},
    {"filelink", "new/fecholnk.dat", [](Session& s) { return ConvertFileLinks(s, "run0/", "new/"); }},
    {"sched", "new/events.dat", [](Session& s) { return ConvertSchedule(s, "run0/", "new/"); }},
    {"limits", "limits.dat", [](Session& s) { return ConvertLimits(s, "run0/"); }},
    {"packers", "new/packer.dat", [](Session& s) { return ConvertPackers(s, "run0/", "new/"); }},
    {"nodes", "new/nodes.dat", [](Session& s) { return ConvertNodes(s, "run0/", "new/"); }},
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.kind << " waiting for " << c.held; }

class RunTurnsWaitTest : public ScratchTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(RunTurnsWaitTest, ARunThatWaitsTooLongNamesTheFileAndTheRunAndChangesNothing) {
  const WaitCase& c = GetParam();
  Prepare(RunKindNamed(c.kind));
  RunLock other(env());
  ASSERT_TRUE(other.Take(c.held).ok());
  const std::map<std::string, Bytes> before = Snapshot();

  std::ostringstream out, err;
  Diagnostics diag(err, "tamup");
  Session session{Edition::Release241, out, diag, env(), kShortWait};
  EXPECT_FALSE(c.convert(session));
  // It says at once that it waits, and for which run.
  const std::string run = "is in use by another tamup run (process " + ProcessText() + ", holding " + c.held + ".lck)";
  EXPECT_EQ(err.str(), "tamup: " + std::string(c.held) + ": " + run + "; waiting up to 50 ms for it\n" +
                           "tamup: " + c.held + ": " + run + "; gave up after 50 ms\n");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(Snapshot(), before);

  // Once the other run is done, the turn is this one's.
  ASSERT_TRUE(other.Release().ok());
  EXPECT_TRUE(c.convert(session)) << err.str();
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RunTurnsWaitTest, ::testing::ValuesIn(kWaitCases),
                         [](const auto& info) { return std::to_string(info.index) + "_" + info.param.kind; });

class RunTurnsTest : public ScratchTest {};

TEST_F(RunTurnsTest, ARunOfAnotherFileIsNoReasonToWait) {
  Prepare(RunKindNamed("users"));
  RunKindNamed("msg").write_inputs("run0/", 0);
  RunLock users(env());
  ASSERT_TRUE(users.Take("new/users.dat").ok());
  const RunResult msg = RunTamup(RunArgs(RunKindNamed("msg"), 0));
  EXPECT_EQ(msg.status, 0) << msg.err;
  ASSERT_TRUE(users.Release().ok());
  RunLock msg_areas(env());
  ASSERT_TRUE(msg_areas.Take("new/msg.dat").ok());
  const RunResult users_run = RunTamup(RunArgs(RunKindNamed("users"), 0));
  EXPECT_EQ(users_run.status, 0) << users_run.err;
}

TEST_F(RunTurnsTest, ALockFileLeftByARunCutShortIsTakenOverAndDeleted) {
  Prepare(RunKindNamed("msg"));
  WriteBytes("new/msg.dat.lck", {'4', '2', '\n'});
  const RunResult r = RunTamup(RunArgs(RunKindNamed("msg"), 0));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(Exists("new/msg.dat.lck"));
}

// ---- something planted at the name of a lock or temporary file ----

#ifndef _WIN32
struct PlantedCase {
  const char* kind;
  const char* name;
};

const PlantedCase kPlantedCases[] = {
    {"msg", "new/msg.dat.lck"},           {"file", "new/file.dat.lck"},    {"users", "new/users.dat.lck"},
    {"users", "stats.dat.lck"},           {"users", "stats.dat.tmp"},      {"echolink", "new/echolink.dat.lck"},
    {"filelink", "new/fecholnk.dat.lck"}, {"sched", "new/events.dat.lck"}, {"sched", "new/events.dat.tmp"},
    {"limits", "limits.dat.lck"},         {"limits", "limits.dat.tmp"},    {"packers", "new/packer.dat.lck"},
    {"nodes", "new/nodes.dat.lck"},       {"nodes", "new/nodes.new"},
};

void PrintTo(const PlantedCase& c, std::ostream* out) { *out << c.kind << " with " << c.name; }

class RunTurnsPlantedTest : public ScratchTest, public ::testing::WithParamInterface<PlantedCase> {
 protected:
  // Runs run 0 with `plant` done at the name: the run fails with `cause`
  // and changes nothing, neither the planted file nor what it points to.
  void ExpectRefused(const std::function<void(const std::string&)>& plant, const std::string& cause) {
    const PlantedCase& c = GetParam();
    Prepare(RunKindNamed(c.kind));
    WriteBytes("outside", {'k', 'e', 'e', 'p'});
    plant(c.name);
    const std::map<std::string, Bytes> before = Snapshot();
    const RunResult r = RunTamup(RunArgs(RunKindNamed(c.kind), 0));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tamup: " + std::string(c.name) + ": " + cause + "\n");
    EXPECT_EQ(Snapshot(), before);
  }
};

TEST_P(RunTurnsPlantedTest, ALinkIsNeverFollowed) {
  ExpectRefused([](const std::string& name) { fs::create_symlink(fs::absolute("outside"), name); },
                "is a link; refused, as this file is never written through a link");
}

TEST_P(RunTurnsPlantedTest, ALinkToNothingIsNeverFollowed) {
  ExpectRefused([](const std::string& name) { fs::create_symlink(fs::absolute("created"), name); },
                "is a link; refused, as this file is never written through a link");
  EXPECT_FALSE(Exists("created"));
}

// `ln users.dat msg.dat.lck` would otherwise have users.dat emptied and
// given the run's process id.
TEST_P(RunTurnsPlantedTest, AHardLinkIsNeverWrittenThrough) {
  ExpectRefused([](const std::string& name) { fs::create_hard_link("outside", name); },
                "has more than one link; refused, as this file is never written through a link");
}

TEST_P(RunTurnsPlantedTest, AFileOfAnotherUserIsNeverWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can make a file of another user";
  ExpectRefused(
      [](const std::string& name) {
        WriteBytes(name, {'k', 'e', 'e', 'p'});
        ASSERT_EQ(::chown(name.c_str(), 65534, 65534), 0);
      },
      "is not a plain file of this user; refused");
}

INSTANTIATE_TEST_SUITE_P(EveryName, RunTurnsPlantedTest, ::testing::ValuesIn(kPlantedCases),
                         [](const auto& info) { return std::to_string(info.index) + "_" + info.param.kind; });

// A data file the sysop linked to another disk is written there, as ever.
TEST_F(RunTurnsTest, ADataFileLinkedOnPurposeIsStillFollowed) {
  Prepare(RunKindNamed("users"));
  fs::create_directories("other_disk");
  fs::rename("new/users.dat", "other_disk/users.dat");
  fs::create_symlink(fs::absolute("other_disk/users.dat"), "new/users.dat");
  const auto before = fs::file_size("other_disk/users.dat");
  const RunResult r = RunTamup(RunArgs(RunKindNamed("users"), 0));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink("new/users.dat"));
  EXPECT_EQ(fs::file_size("other_disk/users.dat"), 2 * before);
}
#endif

}  // namespace
}  // namespace tamup::test
