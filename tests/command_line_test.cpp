/*
 * Checks how command lines are read and what the two programs answer to them. The CommandLineTest
 * cases call the parser and the near-word search directly and compare the fields they return with
 * tables of expected values. The ProgramTest and DumpLineTest cases run tamup and tamdump on real
 * folders and compare exit status, standard output and standard error. Relative names such as old/
 * and new/ are looked up from the scratch folder the fixture sets up, so fixture set-up must come
 * before any run. Expected texts are spelled out in full, so a change of wording in a program has
 * to be made here too.
 */
#include "library/command_line.h"

#include "library/exit_status.h"
#include "tests/support/sample_folder.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace fs = std::filesystem;
namespace {

// One line and the fields it must give. Without a folder, from is ".\" while to stays empty, so
// code that uses to has to treat empty as a case of its own.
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

// ---- the grammar both programs read their lines by ----

std::string OptionsText(const ParsedLine& line) {
  std::string text;
  for (const GivenOption& option : line.options) {
    // The separator is added only once text holds an option, so there is no leading space.
    // has_value rather than an empty value decides on the equals sign: --nodes= prints as
    // "--nodes=", while --add prints bare.
    text += (text.empty() ? "" : " ") + option.name + (option.has_value ? "=" + option.value : "");
  }
  return text;
}

// Options are listed by their full names even when the line shortens them: --dry is expected as
// --dry-run, and -n as -N. An empty fault means that the grammar takes the line.
struct GrammarCase {
  std::vector<std::string> args;
  std::string what;
  std::vector<std::string> folders;
  std::string options;  // each given, as name=value
  std::string fault;    // "word: cause"
};

// A required value is the next word whatever it looks like, so --nodes --add gives --nodes the
// value "--add". After two dashes even -N is a folder. Reading goes on past a fault: msg --frob
// --help reports --frob and still lists --help. An option that is itself at fault, such as --nodes
// at the end of the line or --add=yes, is not listed.
TEST(CommandLineTest, OptionsStandAnywhereTakeTheirValuesEitherWayAndEndAtTwoDashes) {
  const GrammarCase cases[] = {
      {{"--nodes", "n/", "migrate", "a/", "b/"}, "migrate", {"a/", "b/"}, "--nodes=n/", ""},
      {{"migrate", "--nodes=n/", "a/", "b/"}, "migrate", {"a/", "b/"}, "--nodes=n/", ""},
      {{"migrate", "a/", "--nodes", "--add", "b/"}, "migrate", {"a/", "b/"}, "--nodes=--add", ""},
      {{"migrate", "a/", "--skip", "nodes", "b/", "--skip=users", "-n"},
       "migrate",
       {"a/", "b/"},
       "--skip=nodes --skip=users -N",
       ""},
      {{"migrate", "a/", "b/", "--dry", "--rep", "--k=x/"},
       "migrate",
       {"a/", "b/"},
       "--dry-run --replace --keep=x/",
       ""},
      {{"migrate", "--nodes=", "a/", "b/"}, "migrate", {"a/", "b/"}, "--nodes=", ""},
      {{"--", "--help"}, "--help", {}, "", ""},
      {{"msg", "-n", "a\\", "--", "-N", "--add"}, "msg", {"a\\", "-N", "--add"}, "-N", ""},
      {{"msg", "a\\", "b\\", "c\\", "d\\"}, "msg", {"a\\", "b\\", "c\\", "d\\"}, "", ""},
      {{"-NN", "users"}, "-NN", {"users"}, "", ""},
      {{"-x", "users"}, "-x", {"users"}, "", ""},
      {{"users", "old/", "--nodes"}, "users", {"old/"}, "", "--nodes: needs a value after it"},
      {{"--frob=1", "msg"}, "msg", {}, "", "--frob=1: no such option"},
      {{"msg", "--add=yes"}, "msg", {}, "", "--add=yes: --add takes no value"},
      {{"msg", "--frob", "--help"}, "msg", {}, "--help", "--frob: no such option"},
      {{"msg", "--"}, "msg", {}, "", ""},
  };
  for (const GrammarCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.what, c.what);
    // folders keeps every word after what, four in one case, where from and to hold two at most.
    // That lets a program name the word that is one too many.
    EXPECT_EQ(line.folders, c.folders);
    EXPECT_EQ(OptionsText(line.parsed), c.options);
    const UsageFault& fault = line.parsed.fault;
    // Word and cause are joined only when there is a fault; otherwise a taken line would give ": "
    // and not match the empty text in the table.
    EXPECT_EQ(fault.empty() ? "" : fault.word + ": " + fault.cause, c.fault);
  }
}

TEST(CommandLineTest, ALongOptionIsKnownByAnyStartOfItThatIsNoOthersAndAnOptionalValueOnlyAfterAnEqualsSign) {
  // --add and --all share the start --a, which makes that ambiguous, and part at the next letter,
  // so --al is enough for --all. No other option here starts like --check or --kind.
  const OptionRule options[] = {
      {"--add"}, {"--all"}, {"--check", OptionValue::Optional}, {"--kind", OptionValue::Required}};
  const Grammar grammar{.options = options};
  const ParsedLine ambiguous = ParseLine({"--a", "x"}, grammar);
  EXPECT_EQ(ambiguous.fault.word, "--a");
  EXPECT_EQ(ambiguous.fault.cause, "could be --add or --all; give more of it");
  // The two kinds of value differ here: --ki must have one and takes the next word, k, while
  // --check may go without and leaves dir/ as an operand.
  const ParsedLine shortened = ParseLine({"--al", "--ki", "k", "--check", "dir/"}, grammar);
  EXPECT_TRUE(shortened.fault.empty());
  EXPECT_EQ(OptionsText(shortened), "--all --kind=k --check");
  EXPECT_EQ(shortened.operands, std::vector<std::string>{"dir/"});
  // The value starts after the first equals sign and may hold more of them, so --kind=a=b gives
  // --kind the value "a=b".
  const ParsedLine valued = ParseLine({"--check=dir/", "--kind=a=b"}, grammar);
  EXPECT_EQ(OptionsText(valued), "--check=dir/ --kind=a=b");
  EXPECT_TRUE(valued.operands.empty());
  // Without dash words as operands, a word of one dash is an option the
  // program does not have; "-" alone is a word.
  const ParsedLine dash = ParseLine({"-", "-x"}, grammar);
  // The refused -x is reported as the fault and does not also turn up among the operands.
  EXPECT_EQ(dash.operands, std::vector<std::string>{"-"});
  EXPECT_EQ(dash.fault.word, "-x");
  EXPECT_EQ(dash.fault.cause, "no such option");
}

// Two neighbouring letters swapped count as one slip, and case does not matter: USRES finds users.
// The eight letters of echolink allow two slips, so ecolinks, with the h lost and an s added,
// still finds it. The five of users do not, so usersss finds nothing, and neither does m, two
// letters short of msg. No near word gives an empty answer.
TEST(CommandLineTest, AWordIsNearAnotherByOneSlipOrTwoInALongOne) {
  const NearWord words[] = {{"users", "users"}, {"echolink", "echolink"}, {"msg", "msg"}, {"filelink", "filelink"}};
  const std::pair<const char*, const char*> cases[] = {
      {"user", "users"}, {"USRES", "users"}, {"echolinks", "echolink"}, {"ecolinks", "echolink"}, {"mgs", "msg"},
      {"ms", "msg"},     {"msgs", "msg"},    {"filelnk", "filelink"},   {"usersss", ""},          {"message", ""},
      {"m", ""},         {"eclinkss", ""},
  };
  for (const auto& [word, answer] : cases) EXPECT_EQ(NearestWord(word, words), answer) << word;
}

// The text ends in a newline and the usage text starts with one, so the two joined have an empty
// line between them. Only the version differs between the editions.
std::string Banner(const char* version) {
  return std::string("\nTAMUP; TamrinBBS ") + version +
         " -> 3.00 File Conversion Utility\n"
         "Free to use and to pass on; it comes with no warranty of any kind.\n";
}

// The adjacent literals are joined into one before the version is added, so the text is split only
// where the version goes in.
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

// Adds nothing to the scratch fixture but a suite name. GoogleTest does not allow TEST and TEST_F
// in one suite, so these tests cannot be part of CommandLineTest.
class ProgramTest : public ScratchTest {};

// A line without words is a usage error by its status, yet the usage text goes to standard output
// and standard error stays empty. Without an edition argument, RunTamup runs the 2.41 one.
TEST_F(ProgramTest, BothEditionsPrintTheirBannerAndUsageAndExitWithStatusOne) {
  const RunResult r241 = RunTamup({});
  EXPECT_EQ(r241.status, kExitUsage);
  EXPECT_EQ(r241.out, Banner("2.41") + Usage("2.41"));
  EXPECT_EQ(r241.err, "");
  const RunResult r240 = RunTamup({}, Edition::Release240);
  EXPECT_EQ(r240.status, kExitUsage);
  EXPECT_EQ(r240.out, Banner("2.40") + Usage("2.40"));
}

// Help wins over a conversion on the same line: msg old/ new/ --help exits with 0, although
// neither folder exists.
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
  // A loop over a braced list has to deduce one element type, so the first line names it and the
  // second is converted to it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"users", "old/", "--version"}}) {
    const RunResult version = RunTamup(args, Edition::Release240);
    EXPECT_EQ(version.status, kExitConverted);
    // The whole output is compared, so --version prints its one line without the banner that
    // --help starts with.
    EXPECT_EQ(version.out, std::string("tamup240 ") + TAMUP_VERSION + ", TamrinBBS 2.40 -> 3.00\n");
    EXPECT_EQ(version.err, "");
  }
  // Checked after all the runs above, so a file or folder made by any one of them fails the test.
  EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(ProgramTest, HelpListsEveryKeywordWithItsAliasesTheExitStatusesAndTheFilesOfTheCurrentFolder) {
  const std::string help = RunTamup({"--help"}).out;
  // Each text is looked for as it stands, spacing and line ends included. Entries that run over
  // two lines are one text, so that their lines must also follow each other.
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
           "Usage:  tamup migrate from to [--add | --replace] [--dry-run [--keep dir]]\n"
           "                [--nodes dir] [--skip kind]... [-N]\n"
           "        tamup migrate --undo to\n",
           "limits.dat and stats.dat are written to the current folder, whatever to is:\n",
           "  0    the kind was converted, or the system migrated (warnings may have\n"
           "       been given); also after --help and --version\n",
           "  1    no kind, an unknown kind or option, or a word too many was given\n",
           "  2    the conversion or the migrate failed; standard error says why\n",
           "  130  a migrate was stopped by Ctrl-C (SIGINT) before it moved a file in\n",
       }) {
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
  EXPECT_NE(RunTamup({"--help"}, Edition::Release240).out.find("a TamrinBBS 2.40 system"), std::string::npos);
}

// Long options may be shortened but keywords may not: lim is refused. -N alone is taken as the
// switch and leaves what empty, which is a usage error too.
TEST_F(ProgramTest, AKeywordMustMatchWholeButInAnyCase) {
  for (const char* word : {"lim", "limitsx", "-N", "limits."}) {
    const RunResult r = RunTamup({word});
    EXPECT_EQ(r.status, kExitUsage) << word;
    EXPECT_EQ(r.out, Banner("2.41") + Usage("2.41")) << word;
  }
  // The line gives no folder, so the input is read from the current one and has to lie there. A
  // config.dat of zeros is enough for limits to convert without a word beyond the banner.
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
  // The folder is put before the file name as it was typed, with no separator added, so C:\OLD and
  // config.dat become C:\OLDconfig.dat. The message therefore carries a hint about the ending, and
  // starts with the name of the 2.40 program.
  const RunResult r240 = RunTamup({"limits", "C:\\OLD"}, Edition::Release240);
  EXPECT_EQ(r240.err, "tamup240: " + Native("C:\\OLDconfig.dat") +
                          ": No such file or directory (the folder \"C:\\OLD\" must end in \\ or /)\n");
}

// ---- usage errors, the same grammar in both programs ----

struct UsageCase {
  std::vector<std::string> args;
  int status;
  std::string err_first;  // the first line of standard error
};

// Without a newline, find gives npos and substr returns the whole text, so an empty standard error
// gives an empty line.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Runs each line where old/ holds nothing: a line the grammar takes goes on
// to fail on the missing files (status 2), one it refuses is a usage error
// (status 1) that names the word.
TEST_F(ProgramTest, EveryUsageErrorOfTamupNamesTheWordAndAnAcceptedLineGoesOnToTheFiles) {
  // Usage errors end in this pointer to the help, and failures of the run itself do not, so the
  // expected text also tells the two apart.
  const std::string help = " (tamup --help lists what it takes)";
  // Neither folder exists, and for msg it is the lacking new folder that is reported. The migrate
  // line at the end of the table reports the old one instead.
  const std::string missing = "tamup: new/: no such folder, so msg.dat cannot be written there";
  // An option of another keyword is refused with the word as typed, so --no=n/ is not written out
  // as --nodes. An unknown option wins over --help. The --skip value is checked against the kinds:
  // user gets the suggestion users, while SYSMSG passes as an alias in capitals, and that line
  // gets as far as the missing old folder.
  const UsageCase cases[] = {
      {{"msg", "old/", "new/", "extra/"}, kExitUsage, "tamup: extra/: one word too many" + help},
      {{"limits", "old/", "new/", "more/"}, kExitUsage, "tamup: more/: one word too many" + help},
      {{"msg", "old/", "new/", "-N"}, kExitFailed, missing},
      {{"-N", "msg", "--", "old/", "new/"}, kExitFailed, missing},
      {{"--", "msg", "old/", "new/"}, kExitFailed, missing},
      {{"msg", "old/", "--", "new/", "-N"}, kExitUsage, "tamup: -N: one word too many" + help},
      {{"msg", "old/", "new/", "--frob"}, kExitUsage, "tamup: --frob: no such option" + help},
      {{"--frob", "--help"}, kExitUsage, "tamup: --frob: no such option" + help},
      {{"users", "old/", "--nodes", "n/"}, kExitUsage, "tamup: --nodes: users takes no such option" + help},
      {{"users", "old/", "--no=n/"}, kExitUsage, "tamup: --no=n/: users takes no such option" + help},
      {{"migrate", "old/"}, kExitUsage, "tamup: migrate: needs two folders, the old system's and the new one's" + help},
      {{"migrate", "old/", "new/", "third/"}, kExitUsage, "tamup: third/: one word too many" + help},
      {{"migrate", "--undo", "new/", "old/"}, kExitUsage, "tamup: old/: one word too many" + help},
      {{"migrate", "--undo"}, kExitUsage, "tamup: migrate: --undo needs the new system's folder" + help},
      {{"migrate", "new/", "--undo", "--add"},
       kExitUsage,
       "tamup: --add: does not go with --undo, which puts the new folder back as it was" + help},
      {{"migrate", "old/", "new/", "--add", "--replace"},
       kExitUsage,
       "tamup: --replace: does not go with --add: one adds to the system there, the other replaces it" + help},
      {{"migrate", "old/", "new/", "--keep=k/"}, kExitUsage, "tamup: --keep: goes with --dry-run" + help},
      {{"migrate", "old/", "new/", "--skip", "user"},
       kExitUsage,
       "tamup: user: no such kind of data to skip; did you mean users?" + help},
      {{"migrate", "old/", "new/", "--skip"}, kExitUsage, "tamup: --skip: needs a value after it" + help},
      {{"migrate", "old/", "new/", "--dry-run=yes"},
       kExitUsage,
       "tamup: --dry-run=yes: --dry-run takes no value" + help},
      {{"--nodes=n/", "--dry", "migrate", "old/", "new/", "--skip=SYSMSG", "--keep", "k/"},
       kExitFailed,
       "tamup: old/: does not exist"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult r = RunTamup(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(FirstLine(r.err), c.err_first);
    EXPECT_EQ(r.out.substr(0, Banner("2.41").size()), Banner("2.41"));
  }
  EXPECT_FALSE(fs::exists("new")) << "no line made the new folder";
}

// n/ and k/ belong to --nodes and --keep, so from and to are old/ and new/ although other words
// stand between them. A repeated --skip keeps its values in line order and as typed: Nodes keeps
// its capital here.
TEST_F(ProgramTest, MigratesOptionsReachItsRequestAsGivenWhereverTheyStand) {
  const CommandLine line = ParseCommandLine(
      {"--skip", "Nodes", "migrate", "-n", "old/", "--nodes=n/", "new/", "--dry-run", "--keep", "k/", "--skip=users"});
  EXPECT_EQ(line.what, "migrate");
  EXPECT_EQ(line.from, "old/");
  EXPECT_EQ(line.to, "new/");
  EXPECT_EQ(line.parsed.Values("--skip"), (std::vector<std::string>{"Nodes", "users"}));
  EXPECT_EQ(*line.parsed.Value("--nodes"), "n/");
  EXPECT_EQ(*line.parsed.Value("--keep"), "k/");
  EXPECT_TRUE(line.short_names);
}

class DumpLineTest : public ScratchTest {
 protected:
  // The base set-up goes first, so that old and new are made in the scratch folder. The tests then
  // read old/sysmsg.dat and new/msg.dat from them.
  void SetUp() override {
    ScratchTest::SetUp();
    ConvertSample("old", "new");
  }
};

// Lines that differ only in where their options stand, or how a value is
// given, do the same.
TEST_F(DumpLineTest, TamdumpsOptionsStandAnywhereAndTakeTheirValuesEitherWay) {
  // Each group holds lines that must do the same, and its first line is the measure for the
  // others. In the first group the folder reaches --check right after it, as a separate word later
  // or earlier, and after an equals sign.
  const std::vector<std::vector<std::string>> same[] = {
      {{"--check", "new/", "--strict"},
       {"--check", "--strict", "new/"},
       {"--strict", "--check=new/"},
       {"new/", "--stri", "--check"}},
      {{"--kind", "msg.dat", "new/msg.dat"},
       {"new/msg.dat", "--kind=msg.dat"},
       {"--kind=msg.dat", "--", "new/msg.dat"}},
      {{"--fields", "Key,Name", "new/msg.dat"},
       {"new/msg.dat", "--fields=Key,Name"},
       {"new/msg.dat", "--fie", "Key,Name"}},
      {{"--old", "old/sysmsg.dat"}, {"old/sysmsg.dat", "--old=2.40"}, {"old/sysmsg.dat", "--o"}},
  };
  for (const auto& lines : same) {
    const RunResult first = RunTamdump(lines.front());
    // Without this, a group whose lines all failed in the same way and printed nothing would pass.
    EXPECT_NE(first.out, "") << testing::PrintToString(lines.front()) << first.err;
    for (const std::vector<std::string>& args : lines) {
      SCOPED_TRACE(testing::PrintToString(args));
      const RunResult r = RunTamdump(args);
      EXPECT_EQ(r.status, first.status);
      EXPECT_EQ(r.out, first.out);
      EXPECT_EQ(r.err, first.err);
    }
  }
}

// The colon shows who refuses. --kind must have a value, so the grammar reports "--kind: needs a
// value after it". --check may stand alone for the grammar, and tamdump itself then says that it
// needs a folder. After two dashes --json is a file name, and fails because no kind of file goes
// by it.
TEST_F(DumpLineTest, EveryUsageErrorOfTamdumpNamesTheWord) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--check", "new/", "old/"}, "old/: one word too many"},
      {{"--check=new/", "old/"}, "old/: one word too many"},
      {{"--check"}, "--check needs a folder"},
      {{"--check", "new/", "--json"}, "--check takes a folder and nothing else"},
      {{"--kind"}, "--kind: needs a value after it"},
      {{"--json=1", "new/msg.dat"}, "--json=1: --json takes no value"},
      {{"-x", "new/msg.dat"}, "-x: no such option"},
      {{"new/msg.dat", "--frob", "--help"}, "--frob: no such option"},
      {{"--old=3.00", "old/sysmsg.dat"}, "--old=3.00: the old release is 2.41 or 2.40"},
      {{"--", "--json"}, "--json: no kind of file of 3.00 has that name; give --kind"},
      {{"--strict", "new/msg.dat"}, "--strict goes with --check"},
  };
  for (const auto& [args, cause] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult r = RunTamdump(args);
    EXPECT_EQ(r.status, kExitUsage);
    // Standard error is compared whole, the pointer to --help on its second line included.
    // Standard output stays empty, as tamdump prints no banner before a usage error, unlike tamup.
    EXPECT_EQ(r.err, "tamdump: " + cause + "\ntamdump: try tamdump --help\n");
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace tamup::test
