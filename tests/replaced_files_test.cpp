// Files that a conversion replaces whole are written beside the old one as
// "<name>.tmp": a run stopped at any write leaves the old file as it was,
// and the next run deletes what the stopped one left and writes the file
// anew.

#include <filesystem>

#include "legacy/config.h"
#include "legacy/event.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

struct ReplacedKind {
  const char* keyword;
  const char* input;   // in old/
  std::size_t input_size;
  const char* output;  // as the warning names it
  std::vector<std::string> args;
  unsigned writes;     // to the output, by a run that is not stopped
};

void PrintTo(const ReplacedKind& kind, std::ostream* out) { *out << kind.keyword; }

const ReplacedKind kKinds[] = {
    // Three events, written in one go.
    {"sched", "sched.dat", 3 * legacy::sched_layout::kSize, "new/events.dat", {"sched", "old/", "new/"}, 1},
    // One record per level, each written on its own.
    {"limits", "config.dat", legacy::config_layout::kSize, "limits.dat", {"limits", "old/"}, 11},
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
  ASSERT_EQ(RunTamup(kind.args).status, 0);
  const Bytes converted = ReadBytes(output);
  ASSERT_NE(converted, old);

  for (platform::faults::Kind stop : kStopKinds) {
    const unsigned points = ForEveryStopPoint(stop, restore, kind.args, [&](unsigned n) {
      SCOPED_TRACE("stopped at write " + std::to_string(n));
      EXPECT_EQ(ReadBytes(output), old);
      // The first write is the run's process id in its lock file, before
      // the temporary file is made.
      EXPECT_EQ(Exists(temporary), n > 1);
      const RunResult r = RunTamup(kind.args);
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

}  // namespace
}  // namespace tamup::test
