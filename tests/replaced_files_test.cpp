// Files that a conversion replaces whole are written beside the old one as
// "<name>.tmp": a run stopped at any write leaves the old file as it was,
// and the next run deletes what the stopped one left and writes the file
// anew.

#include <filesystem>

#include "legacy/config.h"
#include "legacy/event.h"
#include "tests/support/run_inputs.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

struct ReplacedKind {
  const char* keyword;
  const char* input;  // in old/
  std::size_t input_size;
  const char* output;  // as the warning names it
  std::vector<std::string> args;
  unsigned writes;  // to the output, by a run that is not stopped
};

void PrintTo(const ReplacedKind& kind, std::ostream* out) { *out << kind.keyword; }

const ReplacedKind kKinds[] = {
    // Three events, written in one go.
    {"sched", "sched.dat", 3 * legacy::LegacyEvent::kSize, "new/events.dat", {"sched", "old/", "new/"}, 1},
    // One record per level, each written on its own.
    {"limits", "config.dat", legacy::ConfigBlock::kSize, "limits.dat", {"limits", "old/"}, 11},
};

class ReplacedFilesTest : public ScratchTest, public ::testing::WithParamInterface<ReplacedKind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, ReplacedFilesTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.keyword); });

TEST_P(ReplacedFilesTest, ARunStoppedAtAnyWriteLeavesTheOldFileAndTheNextRunReplacesIt) {
#ifdef _WIN32
  GTEST_SKIP() << "runs are stopped in a child process, which needs fork";
#endif
  const ReplacedKind& kind = GetParam();
  fs::create_directories("old");
  fs::create_directories("new");
  const std::string output = kind.output, temporary = output + ".tmp";
  const Bytes input(kind.input_size, 0);  // events and limits of zeros
  const Bytes old(1000, 0x42);
  const auto restore = [&] {
    WriteBytes(std::string("old/") + kind.input, input);
    WriteBytes(output, old);
    fs::remove(temporary);
  };
  restore();
  ASSERT_EQ(RunTamup(env(), kind.args).status, 0);
  const Bytes converted = ReadBytes(output);
  ASSERT_NE(converted, old);

  for (faults::Kind stop : kStopKinds) {
    const unsigned points = ForEveryStopPoint(env(), stop, restore, kind.args, [&](unsigned n) {
      SCOPED_TRACE("stopped at write " + std::to_string(n));
      EXPECT_EQ(ReadBytes(output), old);
      // The first write is the run's process id in its lock file, before
      // the temporary file is made.
      EXPECT_EQ(Exists(temporary), n > 1);
      const RunResult r = RunTamup(env(), kind.args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, n == 1 ? std::string()
                              : "tamup: warning: " + temporary +
                                    ": was left by a run that was stopped before it finished, and was deleted; " +
                                    output + " is as that run found it\n");
      EXPECT_EQ(ReadBytes(output), converted);
      EXPECT_FALSE(Exists(temporary));
    });
    EXPECT_EQ(points, kind.writes + 1);
  }
}

#ifndef _WIN32
// A replaced file stays what the sysop made of it: a link stays a link to
// the file it leads to, which gets the new content; the permissions are
// those it had; a file marked read-only is not replaced at all.
struct KeptKind {
  const char* kind;
  const char* output;
  const char* elsewhere;  // where a link at the output leads, from the output's folder
};

void PrintTo(const KeptKind& kind, std::ostream* out) { *out << kind.kind; }

const KeptKind kKeptKinds[] = {
    {"sched", "new/events.dat", "../elsewhere/events.dat"},
    {"limits", "limits.dat", "elsewhere/limits.dat"},
    {"users", "stats.dat", "elsewhere/stats.dat"},
};

class ReplacedFileKeptTest : public ScratchTest, public ::testing::WithParamInterface<KeptKind> {
 protected:
  // The output as run 1 of the kind left it, and what run 0 then makes of
  // it, with every other file as it was.
  void SetUp() override {
    ScratchTest::SetUp();
    const RunKind& kind = RunKindNamed(GetParam().kind);
    for (int run = 0; run < 2; ++run) {
      fs::create_directories("run" + std::to_string(run));
      kind.write_inputs("run" + std::to_string(run) + "/", run);
    }
    fs::create_directories("new");
    fs::create_directories("elsewhere");
    ASSERT_EQ(RunTamup(env(), RunArgs(kind, 1)).status, 0);
    before_ = ReadBytes(GetParam().output);
    const auto all_before = Snapshot();
    ASSERT_EQ(RunTamup(env(), RunArgs(kind, 0)).status, 0);
    converted_ = ReadBytes(GetParam().output);
    ASSERT_NE(converted_, before_);
    for (const auto& [name, bytes] : all_before) WriteBytes(name, bytes);
  }

  RunResult Run() const { return RunTamup(env(), RunArgs(RunKindNamed(GetParam().kind), 0)); }

  static fs::perms Permissions(const std::string& name) { return fs::status(name).permissions(); }

  Bytes before_;
  Bytes converted_;
};

INSTANTIATE_TEST_SUITE_P(Kinds, ReplacedFileKeptTest, ::testing::ValuesIn(kKeptKinds),
                         [](const auto& info) { return std::string(info.param.kind); });

TEST_P(ReplacedFileKeptTest, ALinkStaysALinkAndTheFileItLeadsToIsReplaced) {
  const KeptKind& kind = GetParam();
  const std::string target = (fs::path(kind.output).parent_path() / kind.elsewhere).lexically_normal().string();
  fs::rename(kind.output, target);
  fs::create_symlink(kind.elsewhere, kind.output);
  const RunResult r = Run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_TRUE(fs::is_symlink(kind.output));
  EXPECT_EQ(fs::read_symlink(kind.output).string(), kind.elsewhere);
  EXPECT_EQ(ReadBytes(target), converted_);
  EXPECT_FALSE(Exists(target + ".tmp"));
  EXPECT_FALSE(Exists(std::string(kind.output) + ".tmp"));
}

TEST_P(ReplacedFileKeptTest, TheNewFileKeepsThePermissionsOfTheOld) {
  const KeptKind& kind = GetParam();
  for (const fs::perms perms : {fs::perms(0600), fs::perms(0640), fs::perms(0666)}) {
    SCOPED_TRACE(static_cast<int>(perms));
    WriteBytes(kind.output, before_);
    fs::permissions(kind.output, perms);
    const RunResult r = Run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes(kind.output), converted_);
    EXPECT_EQ(Permissions(kind.output), perms);
  }
}

// As a read-only msg.dat is, even for the superuser.
TEST_P(ReplacedFileKeptTest, AReadOnlyFileIsRefusedAndLeftAsItIs) {
  const KeptKind& kind = GetParam();
  fs::permissions(kind.output, fs::perms(0444));
  const auto before = Snapshot();
  const RunResult r = Run();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamup: " + std::string(kind.output) + ": Permission denied\n");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(Permissions(kind.output), fs::perms(0444));
}
#endif

}  // namespace
}  // namespace tamup::test
