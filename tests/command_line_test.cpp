#include "library/exit_status.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace fs = std::filesystem;
namespace {

struct LineCase {
  std::vector<std::string> args;
  std::string what, from, to;
  bool short_names;
};

TEST(CommandLineTest, ArgumentsAreScannedAsTheSysopTypesThem) {
  const LineCase cases[] = {
      {{}, "", ".\\", "", false},
      {{"-n", "users"}, "users", ".\\", "", true},
      {{"USERS", "C:\\OLD\\", "C:\\NEW\\"}, "USERS", "C:\\OLD\\", "C:\\NEW\\", false},
      {{"users", "C:\\OLD"}, "users", "C:\\OLD", "", false},
      {{"limits", "C:\\OLD\\", "C:\\NEW\\"}, "limits", "C:\\OLD\\", "C:\\NEW\\", false},
      {{"msg", "a\\", "b\\", "c\\", "d\\"}, "msg", "a\\", "b\\", false},
      {{"-N"}, "", ".\\", "", true},
      {{"msg", "-N", "a\\", "b\\"}, "msg", "a\\", "b\\", true},
      {{"file", "a\\", "b\\", "-n"}, "file", "a\\", "b\\", true},
      {{"-NN", "users"}, "-NN", "users", "", false},
  };
  for (const LineCase& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(line.what, c.what);
    EXPECT_EQ(line.from, c.from);
    EXPECT_EQ(line.to, c.to);
    EXPECT_EQ(line.short_names, c.short_names);
  }
}

std::string Banner(const char* version) {
  return std::string("\nTAMUP; TamrinBBS ") + version +
         " -> 3.00 File Conversion Utility\n"
         "Free to use and to pass on; it comes with no warranty of any kind.\n";
}

std::string Usage(const char* version) {
  return std::string(
             "\nUsage:  tamup [what] [from] [to] [-N]\n\n"
             "        what - What to convert: msg, file, sched, users, limits\n"
             "               nodes, echolink, packers, filelink\n"
             "        from - Location of the Tamrin ") +
         version +
         " files (default current directory)\n"
         "        to   - Location where to write the new files (default current dir)\n"
         "        -N   - Use short names instead of the area number for the message\n"
         "               and file areas\n"
         "\n";
}

class ProgramTest : public ScratchTest {};

TEST_F(ProgramTest, BothEditionsPrintTheirBannerAndUsageAndExitWithStatusOne) {
  const RunResult r241 = RunTamup({});
  EXPECT_EQ(r241.status, kExitUsage);
  EXPECT_EQ(r241.out, Banner("2.41") + Usage("2.41"));
  EXPECT_EQ(r241.err, "");
  const RunResult r240 = RunTamup({}, Edition::Release240);
  EXPECT_EQ(r240.status, kExitUsage);
  EXPECT_EQ(r240.out, Banner("2.40") + Usage("2.40"));
}

TEST_F(ProgramTest, HelpAndVersionWorkAnywhereOnTheLineBothExitingWithStatusZeroAndConvertingNothing) {
  const std::vector<std::string> lines[] = {
      {"--help"}, {"msg", "--help"}, {"msg", "old/", "new/", "--help"}, {"--dry-run", "users", "--help"}};
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult help = RunTamup(args);
    EXPECT_EQ(help.status, kExitConverted);
    EXPECT_EQ(help.out.substr(0, Banner("2.41").size()), Banner("2.41"));
    EXPECT_NE(help.out.find("Usage:  tamup what [from] [to] [-N]\n"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"users", "old/", "--version"}}) {
    const RunResult version = RunTamup(args, Edition::Release240);
    EXPECT_EQ(version.status, kExitConverted);
    EXPECT_EQ(version.out, std::string("tamup240 ") + TAMUP_VERSION + ", TamrinBBS 2.40 -> 3.00\n");
    EXPECT_EQ(version.err, "");
  }
  EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(ProgramTest, HelpListsEveryKeywordWithItsAliasesTheExitStatusesAndTheFilesOfTheCurrentFolder) {
  const std::string help = RunTamup({"--help"}).out;
  for (const char* line : {
           "               msg, sysmsg     message areas: msg.dat and msg.idx in to\n",
           "               echolink        links of echomail areas: echolink.dat in to\n",
           "               file, sysfile   file areas: file.dat and file.idx in to\n",
           "               filelink        links of file echoes: fecholnk.dat in to\n",
           "               sched, events   the event schedule: events.dat in to\n",
           "               users           users: users.dat and users.idx in to,\n"
           "                               stats.dat in the current folder\n",
           "               limits          per-level limits: limits.dat in the current folder\n",
           "               nodes           node definitions: nodes.dat in to\n",
           "               packers         packer definitions: packer.dat in to\n",
           "               migrate         every kind above, as one step: see below\n",
           "Usage:  tamup migrate from to [--add] [--dry-run] [--nodes dir] [-N]\n",
           "limits.dat and stats.dat are written to the current folder, whatever to is:\n",
           "  0  the kind was converted, or the system migrated (warnings may have\n",
           "  1  no kind, an unknown kind or an unknown option was given\n",
           "  2  the conversion failed; standard error says why\n",
       }) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
  EXPECT_NE(RunTamup({"--help"}, Edition::Release240).out.find("a TamrinBBS 2.40 system"), std::string::npos);
}

TEST_F(ProgramTest, AKeywordMustMatchWholeButInAnyCase) {
  for (const char* word : {"lim", "limitsx", "-N", "limits."}) {
    const RunResult r = RunTamup({word});
    EXPECT_EQ(r.status, kExitUsage) << word;
    EXPECT_EQ(r.out, Banner("2.41") + Usage("2.41")) << word;
  }
  WriteBytes("config.dat", Bytes(8192, 0));
  const RunResult r = RunTamup({"LiMiTs"});
  EXPECT_EQ(r.status, kExitConverted) << r.err;
  EXPECT_EQ(r.out, Banner("2.41"));
}

TEST_F(ProgramTest, AFailedConversionExitsWithStatusTwoAndSaysWhyOnStandardError) {
  const RunResult r = RunTamup({"limits", "old/"});
  EXPECT_EQ(r.status, kExitFailed);
  EXPECT_EQ(r.out, Banner("2.41"));
  EXPECT_EQ(r.err, "tamup: " + Native("old/config.dat") + ": No such file or directory\n");
  const RunResult r240 = RunTamup({"limits", "C:\\OLD"}, Edition::Release240);
  EXPECT_EQ(r240.err, "tamup240: " + Native("C:\\OLDconfig.dat") +
                          ": No such file or directory (the folder \"C:\\OLD\" must end in \\ or /)\n");
}

}  // namespace
}  // namespace tamup::test
