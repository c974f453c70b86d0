// Every file a run opens, old or new, is a plain file: a fifo would hold the
// run forever, and a device such as /dev/zero never ends.

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "tests/support/run_inputs.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// The values index the texts in PrintTo, so the two must keep the same order.
enum class Planted { Fifo, Zero, Random };

struct NotPlainCase {
  const char* kind;
  // Serves both as the path where the fifo or link is put and as the name expected in the error,
  // so it is spelled as the run prints it.
  const char* name;
  Planted planted;
  // What the error adds: the old nodes.dat is first looked for where
  // config.dat names it, which the test's config.dat leaves empty.
  const char* more = "";
};

// Each row pairs a kind of run with one file it opens. A new row needs a kind that RunKindNamed
// knows; the last value may be left out when the error adds nothing.
const NotPlainCase kNotPlainCases[] = {
    // the old files
    {"msg", "run0/config.dat", Planted::Fifo},
    {"msg", "run0/sysmsg.dat", Planted::Fifo},
    {"msg", "run0/sysmsg.dat", Planted::Zero},
    {"msg", "run0/sysmsg.dat", Planted::Random},
    {"file", "run0/sysfile.dat", Planted::Fifo},
    {"file", "run0/sysfile.dat", Planted::Random},
    {"users", "run0/users.bbs", Planted::Fifo},
    {"users", "run0/users.bbs", Planted::Zero},
    {"echolink", "run0/sysmsg.dat", Planted::Fifo},
    {"echolink", "run0/sysmsg.dat", Planted::Zero},
    {"filelink", "run0/sysfile.dat", Planted::Zero},
    {"sched", "run0/sched.dat", Planted::Fifo},
    {"limits", "run0/config.dat", Planted::Fifo},
    {"packers", "run0/config.dat", Planted::Fifo},
    {"nodes", "run0/config.dat", Planted::Fifo},
    {"nodes", "run0/nodes.dat", Planted::Fifo, " (nor as nodes.dat)"},
    {"nodes", "run0/nodes.dat", Planted::Zero, " (nor as nodes.dat)"},
    // the files of the new release
    {"msg", "new/msg.dat", Planted::Fifo},
    {"msg", "new/msg.idx", Planted::Fifo},
    {"msg", "new/msg.dat", Planted::Zero},
    {"file", "new/file.dat", Planted::Fifo},
    {"file", "new/file.idx", Planted::Zero},
    {"users", "new/users.dat", Planted::Fifo},
    {"users", "new/users.idx", Planted::Fifo},
    {"users", "stats.dat", Planted::Fifo},
    {"users", "stats.dat", Planted::Zero},
    {"echolink", "new/echolink.dat", Planted::Fifo},
    {"echolink", "new/echolink.dat", Planted::Zero},
    {"filelink", "new/fecholnk.dat", Planted::Fifo},
    {"sched", "new/events.dat", Planted::Fifo},
    {"limits", "limits.dat", Planted::Fifo},
    {"packers", "new/packer.dat", Planted::Fifo},
    {"nodes", "new/nodes.dat", Planted::Fifo},
    {"nodes", "new/nodes.dat", Planted::Zero},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NotPlainCase.
void PrintTo(const NotPlainCase& c, std::ostream* out) {
  const char* what[] = {"a fifo", "a link to /dev/zero", "a link to /dev/urandom"};
  *out << c.kind << " with " << what[static_cast<int>(c.planted)] << " at " << c.name;
}

class NotPlainFileTest : public ScratchTest, public ::testing::WithParamInterface<NotPlainCase> {};

TEST_P(NotPlainFileTest, IsRefusedByNameAndNothingIsWritten) {
  const NotPlainCase& c = GetParam();
  const RunKind& kind = RunKindNamed(c.kind);
  // Two sets of inputs: run 1 is converted first to bring the new files into being, and run 0 is
  // the one that meets the planted file.
  for (int run = 0; run < 2; ++run) {
    fs::create_directories("run" + std::to_string(run));
    kind.write_inputs("run" + std::to_string(run) + "/", run);
  }
  fs::create_directories("new");
  // Has to succeed, so that the refusal later can be put down to the planted file and not to bad
  // inputs or a missing folder.
  ASSERT_EQ(RunTamup(RunArgs(kind, 1)).status, 0);
  // Frees the name, as neither mkfifo nor create_symlink replaces a file that exists.
  fs::remove(c.name);
  switch (c.planted) {
    case Planted::Fifo:
      ASSERT_EQ(::mkfifo(c.name, 0600), 0);
      break;
    case Planted::Zero:
      // A link needs no special rights, unlike making a device node. The expected error speaks of
      // no plain file, not of a link: what counts here is what the link leads to.
      fs::create_symlink("/dev/zero", c.name);
      break;
    case Planted::Random:
      fs::create_symlink("/dev/urandom", c.name);
      break;
  }
  // Taken after the planting, so that a difference can only come from run 0.
  const auto before = Snapshot();

  const RunResult r = RunTamup(RunArgs(kind, 0));
  EXPECT_EQ(r.status, 2);
  // The whole error output is compared, so a second message would fail too. For a fifo at
  // run0/nodes.dat it reads "tamup: run0/nodes.dat: is not a plain file; refused (nor as
  // nodes.dat)".
  EXPECT_EQ(r.err, "tamup: " + std::string(c.name) + ": is not a plain file; refused" + c.more + "\n");
  EXPECT_EQ(Snapshot(), before);
}

// Several rows share a kind, and test names must be unique, so the index goes in front: 0_msg,
// 1_msg. The kind becomes part of the name and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryKind, NotPlainFileTest, ::testing::ValuesIn(kNotPlainCases),
                         [](const auto& info) { return std::to_string(info.index) + "_" + info.param.kind; });
#endif

}  // namespace
}  // namespace tamup::test
