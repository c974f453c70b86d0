// tamdump's command line: what it refuses and why, --help, --version and
// the lists of fields, none of which reads a file.

#include "tests/support/sample_folder.h"

namespace tamup::test {
namespace {

using DumpUsageTest = ScratchTest;

// cause is only the middle of the expected message. The test puts "tamdump: " before it and the
// line pointing to --help after it, so a cause holds neither and has no newline at its end.
struct UsageCase {
  std::vector<std::string> args;
  const char* cause;
};

// Each command line must leave stdout empty, so a script that reads the output gets no half
// result, and must give exactly two lines on stderr. For -x these are "tamdump: -x: no such
// option" and "tamdump: try tamdump --help". The whole text is compared, so rewording a message in
// tamdump means changing its row here.
TEST_F(DumpUsageTest, BadUsageSaysWhyAndExitsWithStatusOne) {
  const UsageCase cases[] = {
      {{}, "no file named"},
      {{"new/msg.bak"}, "new/msg.bak: no kind of file of 3.00 has that name; give --kind"},
      {{"old/users.bbs"},
       "old/users.bbs: no kind of file of 3.00 has that name (it is one of the old release: give --old)"},
      {{"--old", "new/msg.dat"},
       "new/msg.dat: no kind of file of the old release has that name (it is one of 3.00: leave out --old)"},
      {{"--kind", "users.txt", "new/users.dat"},
       "users.txt: no kind of file of 3.00 has that name; tamdump --help lists them"},
      {{"--fields", "Name,Levle", "new/packer.dat"},
       "--fields: packer.dat has no field Levle; its fields are Key, Name, PackCommand, UnpackCommand, Id, IdOffset, "
       "Flags"},
      {{"--old=3.00", "old/users.bbs"}, "--old=3.00: the old release is 2.41 or 2.40"},
      {{"--check", "new", "new/msg.dat"}, "--check takes a folder and nothing else"},
      {{"--check"}, "--check: no such option without a value"},
      {{"--strict", "new/msg.dat"}, "--strict goes with --check"},
      {{"--all", "new/msg.dat"}, "--all goes with --check"},
      {{"-x", "new/msg.dat"}, "-x: no such option"},
  };
  for (const UsageCase& c : cases) {
    const RunResult r = RunTamdump(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("tamdump: ") + c.cause + "\ntamdump: try tamdump --help\n");
  }
}

TEST_F(DumpUsageTest, FieldsHelpAndListFieldsListTheFieldsOfEachFile) {
  // The first list spells out its type so that the loop can deduce it for the second, which is
  // only braces. Both spellings must print the same names, one to a line, with no heading for a
  // single file.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--fields", "help", "new/packer.dat"}, {"--list-fields", "new/packer.dat"}}) {
    const RunResult r = RunTamdump(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Key\nName\nPackCommand\nUnpackCommand\nId\nIdOffset\nFlags\n");
    EXPECT_EQ(r.err, "");
  }
  // With two files each list gets a heading, the path and a colon, and an empty line parts the
  // lists. The name x.dat tells no kind, so its fields come from the --kind before it.
  const RunResult two = RunTamdump({"--list-fields", "new/stats.dat", "--kind", "stats.dat", "new/x.dat"});
  EXPECT_EQ(two.status, 0);
  // rfind from position 0 can match only at the start, so this checks how the output begins and
  // leaves the rest open.
  EXPECT_EQ(two.out.rfind("new/stats.dat:\nLastCaller\nTotalMessages\n", 0), 0u) << two.out;
  EXPECT_NE(two.out.find("\n\nnew/x.dat:\nLastCaller\n"), std::string::npos) << two.out;
}

// Help that was asked for goes to stdout with status 0, unlike the hint after bad usage. Only the
// usage lines and a few pieces of the help are fixed here, so other wording may change freely.
TEST_F(DumpUsageTest, HelpAndVersionExitWithStatusZero) {
  const RunResult help = RunTamdump({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage:  tamdump [--old[=2.40]] [--kind NAME] [--fields A,B,...] [--json] [--raw] FILE...\n"
                           "        tamdump --list-fields FILE...\n"
                           "        tamdump --check DIR [--strict] [--all]\n",
                           0),
            0u);
  EXPECT_NE(help.out.find("  --json         JSON Lines: one JSON object per record and line (jq; jq -s\n"),
            std::string::npos);
  EXPECT_NE(help.out.find("--check reports damage: a partial record,"), std::string::npos);
  EXPECT_NE(help.out.find("It reports as notes: a key or user name more than once,"), std::string::npos);
  EXPECT_NE(help.out.find("  msg.dat msg.idx file.dat file.idx users.dat users.idx stats.dat echolink.dat"),
            std::string::npos);
  EXPECT_EQ(help.err, "");
  const RunResult version = RunTamdump({"--version"});
  EXPECT_EQ(version.status, 0);
  // The expected version comes from the macro TAMUP_VERSION, so a new version needs no change
  // here.
  EXPECT_EQ(version.out, std::string("tamdump ") + TAMUP_VERSION + "\n");
}

}  // namespace
}  // namespace tamup::test
