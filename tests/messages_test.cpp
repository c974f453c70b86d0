// What a run tells the sysop: the line that ends it, the warnings of data
// that comes over quietly wrong, usual mistakes on the command line, and
// messages that name the right thing.

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <streambuf>

#include "legacy/config.h"
#include "legacy/msg_area.h"
#include "legacy/user.h"
#include "library/diagnostics.h"
#include "library/msg_area_store.h"
#include "tests/support/legacy_areas.h"
#include "tests/support/run_inputs.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

// Heads standard output on a refused run too. A refused option prints nothing else there, so its
// test compares the whole of r.out, while an unknown kind adds the usage text and is compared by
// the banner's length only.
std::string Banner() {
  return "\nTAMUP; TamrinBBS 2.41 -> 3.00 File Conversion Utility\n"
         "Free to use and to pass on; it comes with no warranty of any kind.\n";
}

// Every file under the current folder, with its size, so that a refused run
// is seen to have written nothing anywhere.
std::set<std::string> Listing() {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    // Only regular files have a size to ask for; a folder is listed by its name alone, which still
    // shows one that a run created. With the size in the string, a file that grew or was cut
    // counts as a change as well as a new one.
    const std::string size = entry.is_regular_file() ? " " + std::to_string(entry.file_size()) : "";
    files.insert(entry.path().generic_string() + size);
  }
  return files;
}

// Puts the inputs of run 0 where RunArgs(kind, 0) looks for them. Folders that exist already are
// kept with what is in them, so a test that loops over the kinds removes them itself where files
// of an earlier round would matter.
void PrepareRun(const RunKind& kind) {
  fs::create_directories("run0");
  fs::create_directories("new");
  kind.write_inputs("run0/", 0);
}

// ---- standard error is written a few lines at a time ----

// Counts the writes that reach it, as the system's stderr would.
class CountingBuffer : public std::streambuf {
 public:
  // Counts calls and not bytes. The class sets up no put area, so nothing is gathered here: each
  // block the stream hands over is one call of xsputn, and a character put singly is one call of
  // overflow.
  unsigned writes = 0;
  std::string text;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    ++writes;
    text.append(s, static_cast<std::size_t>(n));
    // Reports every character as taken; a smaller number would make the stream set its bad bit and
    // drop all later output.
    return n;
  }
  int_type overflow(int_type c) override {
    // An overflow with eof carries no character to store, so it is neither counted nor added to
    // the text.
    if (c != traits_type::eof()) {
      ++writes;
      text += traits_type::to_char_type(c);
    }
    return c;
  }
};

TEST(DiagnosticsTest, WarningsAreWrittenManyLinesAtATimeInOrderAndAllBeforeAnErrorOrTheEnd) {
  CountingBuffer buffer;
  std::ostream err(&buffer);
  std::string expected;
  {
    // Lives in a block of its own, since its end writes out what is still held back: the warning
    // that follows the error is sure to be in the buffer only once this object is gone.
    Diagnostics diag(err, "tamup");
    // Enough text to fill a 64 KiB buffer once but not twice: a line has 58 characters and the
    // digits of i, so 2000 lines come to 116000 + 6890 = 122890 bytes, against 65536 for one
    // buffer. Writing line by line would make 2000 writes.
    for (int i = 0; i < 2000; ++i) {
      diag.Warning("old/users.bbs user " + std::to_string(i), "the location was cut");
      expected += "tamup: warning: old/users.bbs user " + std::to_string(i) + ": the location was cut\n";
    }
    EXPECT_LE(buffer.writes, 2u) << "a write for every 64 KiB at most";
    diag.Error("new/users.dat", "No space left on device");
    expected += "tamup: new/users.dat: No space left on device\n";
    // The error must push out the warnings held back before it, or the sysop would read them in
    // the wrong order. Comparing the whole text checks the order of all 2001 lines.
    EXPECT_EQ(buffer.text, expected) << "every warning is out before the error";
    diag.Warning("new/users.dat", "one more");
    expected += "tamup: warning: new/users.dat: one more\n";
    EXPECT_EQ(diag.warnings(), 2001u);
    EXPECT_EQ(diag.errors(), 1u);
  }
  EXPECT_EQ(buffer.text, expected) << "the last warning is out when the report ends";
  EXPECT_LE(buffer.writes, 4u);
}

class MessagesTest : public ScratchTest {};

TEST_F(MessagesTest, AnUnknownOptionIsAUsageErrorNamingItAndNothingIsWritten) {
  PrepareRun(RunKindNamed("msg"));
  const std::set<std::string> before = Listing();
  // The option stands once after the folders and once before the kind: its place on the line
  // changes neither the message nor the status.
  const std::vector<std::string> lines[] = {{"msg", "run0/", "new/", "--frob"}, {"--frob", "msg", "run0/", "new/"}};
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult r = RunTamup(args);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.err, "tamup: --frob: no such option (tamup --help lists what it takes)\n");
    EXPECT_EQ(r.out, Banner());
    EXPECT_EQ(Listing(), before);
  }
  // An option of another kind, whole or shortened, is named as given with
  // the kind that does not take it.
  for (const char* option : {"--dry-run", "--dry"}) {
    const RunResult other = RunTamup({"msg", "run0/", "new/", option});
    EXPECT_EQ(other.status, kExitUsage);
    EXPECT_EQ(other.err,
              "tamup: " + std::string(option) + ": msg takes no such option (tamup --help lists what it takes)\n");
    EXPECT_EQ(Listing(), before);
  }
}

TEST_F(MessagesTest, AnUnknownKindGetsTheUsageTextAndALineNamingTheWord) {
  // A word near no kind's is told to look at the list; one near a kind's
  // keyword, or the name of a file only that kind reads or writes, is
  // answered with the kind.
  const std::pair<const char*, const char*> words[] = {
      {"message", "the kinds are listed above"},
      {"user", "did you mean users?"},
      {"node", "did you mean nodes?"},
      {"echolinks", "did you mean echolink?"},
      {"sched.dat", "did you mean sched?"},
      {"SYSMGS", "did you mean sysmsg?"},
      {"fecholnk.dat", "did you mean filelink?"},
      {"users.bbs", "did you mean users?"},
      {"migrat", "did you mean migrate?"},
      {"config.dat", "the kinds are listed above"},
  };
  // Letter case and swapped letters do not hide a near keyword: SYSMGS is answered with sysmsg. A
  // file name leads to a kind only if it belongs to that one alone: fecholnk.dat is filelink's,
  // while config.dat is read by limits and packers both and so gets the pointer to the list.
  for (const auto& [word, answer] : words) {
    const RunResult r = RunTamup({word, "old/", "new/"});
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.out.substr(0, Banner().size()), Banner());
    EXPECT_NE(r.out.find("Usage:  tamup [what] [from] [to] [-N]"), std::string::npos);
    EXPECT_EQ(r.err, "tamup: " + std::string(word) + ": no such kind of data; " + answer + "\n");
  }
  EXPECT_EQ(RunTamup({}).err, "") << "a missing kind gets the usage text alone";
}

// ---- folders ----

const char kNotEnded[] =
    ": is a folder, but does not end in / or \\; end it with one, since tamup puts the folder text directly in "
    "front of each file name\n";

TEST_F(MessagesTest, AnExistingFolderWithoutItsSeparatorIsRefusedWhereItIsPutInFrontOfTheNames) {
  for (const RunKind& kind : RunKinds()) {
    SCOPED_TRACE(kind.kind);
    // Both folders start empty for each kind, so that the check of its outputs further down cannot
    // be met by files of the kind before it.
    fs::remove_all("run0");
    fs::remove_all("new");
    PrepareRun(kind);
    const std::set<std::string> before = Listing();
    std::vector<std::string> args = RunArgs(kind, 0);
    // The text is put in front of the file names as it stands, so "run0" with config.dat would ask
    // for run0config.dat. Since a folder run0 exists, the run takes this for a forgotten separator
    // and refuses before it reads or writes.
    args[1] = "run0";
    RunResult r = RunTamup(args);
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_EQ(r.err, std::string("tamup: run0") + kNotEnded);
    EXPECT_EQ(Listing(), before);
    if (args.size() < 3) continue;  // limits takes no destination

    // Built afresh, so that the source has its separator back and only the destination lacks one.
    // The listing taken above still holds, as the refused run left the folders as they were.
    args = RunArgs(kind, 0);
    args[2] = "new";
    r = RunTamup(args);
    // Five kinds put `to` in front of their names; the others put a
    // separator between, and write into the folder.
    const std::set<std::string> prefixed = {"msg", "file", "users", "sched"};
    if (prefixed.contains(kind.kind)) {
      EXPECT_EQ(r.status, kExitFailed);
      EXPECT_EQ(r.err, std::string("tamup: new") + kNotEnded);
      EXPECT_EQ(Listing(), before);
    } else {
      EXPECT_EQ(r.status, kExitConverted) << r.err;
      for (const std::string& output : kind.outputs) EXPECT_TRUE(Exists(output)) << output;
    }
  }
  // A prefix that is no folder still works as the old release had it.
  PrepareRun(RunKindNamed("msg"));
  // Turns the inputs into files of the current folder that share a prefix: "run0_" and config.dat
  // give run0_config.dat. No folder is called run0_ or new_, so neither argument is taken for a
  // folder lacking its separator, and the output is new_msg.dat beside new/, not inside it.
  fs::rename("run0/config.dat", "run0_config.dat");
  fs::rename("run0/sysmsg.dat", "run0_sysmsg.dat");
  EXPECT_EQ(RunTamup({"msg", "run0_", "new_"}).status, kExitConverted);
  EXPECT_TRUE(Exists("new_msg.dat"));
}

TEST_F(MessagesTest, AMissingDestinationFolderIsNamedWithTheSeparatorHintOnlyWhereItApplies) {
  struct Case {
    const char* kind;
    const char* to;
    std::string err;
  };
  // With sched the text is a bare prefix: "nothere/x" and events.dat give xevents.dat in nothere/,
  // so the message names that folder and hints at the separator. Nodes and echolink add the
  // separator themselves, giving "nothere/x\", where a hint would be of no use. Paths that end in
  // a separator get no hint either.
  const Case cases[] = {
      {"msg", "nothere/x/", "tamup: nothere/x/: no such folder, so msg.dat cannot be written there\n"},
      {"users", "nothere/x/", "tamup: nothere/x/: no such folder, so users.dat cannot be written there\n"},
      {"sched", "nothere/x",
       "tamup: nothere/: no such folder, so xevents.dat cannot be written there (the folder "
       "\"nothere/x\" must end in \\ or /)\n"},
      {"nodes", "nothere/x", "tamup: nothere/x\\: no such folder, so nodes.dat cannot be written there\n"},
      {"packers", "nothere/x/", "tamup: nothere/x/: no such folder, so packer.dat cannot be written there\n"},
      {"echolink", "nothere/x", "tamup: nothere/x\\: no such folder, so echolink.dat cannot be written there\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    PrepareRun(RunKindNamed(c.kind));
    const RunResult r = RunTamup({c.kind, "run0/", c.to});
    EXPECT_EQ(r.status, kExitFailed);
    EXPECT_EQ(r.err, c.err);
    // The missing folder is only reported: a run creates neither it nor its parent.
    EXPECT_FALSE(fs::exists("nothere"));
  }
}

// ---- what a run says when it is done ----

// stats.dat and limits.dat, written to the current folder, which the sysop
// named no folder for, are named in full.
TEST_F(MessagesTest, EachConversionEndsWithALineOfWhatItReadAndWroteWhereAndItsWarnings) {
  // The folder's path gets a separator at its end, except for the root, whose path is the
  // separator already and would otherwise end in two.
  const std::string here = fs::current_path().string() + (fs::current_path().string().back() == '/' ? "" : "/");
  const std::map<std::string, std::string> expected = {
      {"msg", "tamup: msg: 150 areas from run0/sysmsg.dat added to new/msg.dat and new/msg.idx (now 150); no warnings"},
      {"file",
       "tamup: file: 150 areas from run0/sysfile.dat added to new/file.dat and new/file.idx (now 150); no warnings"},
      {"users",
       "tamup: users: 400 users from run0/users.bbs added to new/users.dat and new/users.idx (now 400), "
       "each with the time of this run as its first and last call, and the total of calls to " +
           Native(here + "stats.dat") + "; no warnings"},
      {"echolink", "tamup: echolink: 40 areas from run0/sysmsg.dat: 40 links saved in new/echolink.dat; no warnings"},
      {"filelink", "tamup: filelink: 40 areas from run0/sysfile.dat: 40 links saved in new/fecholnk.dat; no warnings"},
      {"sched", "tamup: sched: 40 events from run0/sched.dat written to new/events.dat; no warnings"},
      {"limits",
       "tamup: limits: 11 levels from run0/config.dat written to " + Native(here + "limits.dat") + "; no warnings"},
      {"packers",
       "tamup: packers: 10 packers from run0/config.dat added to new/packer.dat (now 10), each switched "
       "off: switch on those the BBS is to recognise archives by; no warnings"},
      {"nodes", "tamup: nodes: 150 nodes from run0/nodes.dat added to new/nodes.dat (now 150); no warnings"},
  };
  for (const RunKind& kind : RunKinds()) {
    SCOPED_TRACE(kind.kind);
    fs::remove_all("run0");
    // With an empty destination, the "now" count of the summary is that of this run alone: 150 and
    // not more.
    fs::remove_all("new");
    PrepareRun(kind);
    const RunResult r = RunTamup(RunArgs(kind, 0));
    EXPECT_EQ(r.status, kExitConverted) << r.err;
    EXPECT_EQ(r.err, "");
    // The lookup throws for a kind without an entry in the table, so a kind added to RunKinds()
    // fails here until its closing line is written down.
    EXPECT_EQ(r.summary, expected.at(kind.kind));
  }
}

TEST_F(MessagesTest, ASecondRunIntoTheSameFolderWarnsOnceOfTheKeysTheFileHeld) {
  struct Case {
    const char* kind;
    std::string warning;
    std::string summary_end;
  };
  // The totals come from three runs: run 0, run 1 with other keys and run 0 again, so 3 x 150 =
  // 450 areas. The warning counts the keys being added that the file holds, not the records
  // holding them: nodes has 300 records with these addresses before the last run, but the count is
  // 150 of 150.
  const Case cases[] = {
      {"msg", "new/msg.dat: already held 150 of the 150 area keys added", "(now 450); 1 warning"},
      {"file", "new/file.dat: already held 150 of the 150 area keys added", "(now 450); 1 warning"},
      {"users", "new/users.dat: already held 400 of the 400 user names added", "stats.dat; 1 warning"},
      {"nodes", "new/nodes.dat: already held 150 of the 150 node addresses added", "(now 450); 1 warning"},
      {"packers", "new/packer.dat: already held 10 of the 10 packer keys added", "archives by; 1 warning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const RunKind& kind = RunKindNamed(c.kind);
    PrepareRun(kind);
    ASSERT_EQ(RunTamup(RunArgs(kind, 0)).status, kExitConverted);
    // Other keys are not counted.
    fs::create_directories("run1");
    kind.write_inputs("run1/", 1);
    const RunResult other = RunTamup(RunArgs(kind, 1));
    ASSERT_EQ(other.status, kExitConverted);
    // Nodes and packers of every run share their addresses and keys.
    const std::string kind_name = c.kind;
    // For these two the second run already meets keys that the file holds, so its standard error
    // is not expected to be empty.
    if (kind_name != "nodes" && kind_name != "packers") {
      EXPECT_EQ(other.err, "");
    }

    const RunResult again = RunTamup(RunArgs(kind, 0));
    EXPECT_EQ(again.status, kExitConverted);
    EXPECT_EQ(again.err, "tamup: warning: " + c.warning + "; an earlier run may have converted them\n");
    // Only the end is compared, as the start of the line is checked by the test of the closing
    // lines.
    EXPECT_EQ(again.summary.substr(again.summary.size() - c.summary_end.size()), c.summary_end) << again.summary;
    fs::remove_all("new");
    // The users kind writes stats.dat to the current folder, so removing new/ does not take it
    // away.
    fs::remove("stats.dat");
  }
}

// A run after a stopped one counts the files as they are once in step: the
// records the stopped run wrote before it could write their entries (its
// last write to the index cut short) count as held, and the entries a power
// cut left pointing past the records it lost do not.
TEST_F(MessagesTest, ARunAfterAStoppedOneCountsTheFilesAsTheyAreOnceInStep) {
  struct Case {
    const char* kind;
    std::string data;
    std::string index;
    std::size_t entry_size;
    std::size_t records;
    const char* keys;
  };
  const Case cases[] = {
      {"msg", "new/msg.dat", "new/msg.idx", 32, 150, "area keys"},
      {"file", "new/file.dat", "new/file.idx", 32, 150, "area keys"},
      {"users", "new/users.dat", "new/users.idx", 14, 400, "user names"},
  };
  constexpr std::size_t kLost = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const RunKind& kind = RunKindNamed(c.kind);
    // Takes the number held apart from the number added: after the cut index all records still
    // count as held, after the cut data file only those that are left.
    const auto held = [&](std::size_t n) {
      return "tamup: warning: " + c.data + ": already held " + std::to_string(n) + " of the " +
             std::to_string(c.records) + " " + c.keys + " added; an earlier run may have converted them\n";
    };
    // Runs the kind to its end, lets cut shorten one of its two files as a stop would have left
    // it, and returns the result of a second run over the same input. Checks in here use EXPECT,
    // since a failed ASSERT returns without a value and this returns a RunResult.
    const auto stopped_run = [&](const std::function<void(std::size_t record_size)>& cut) {
      fs::remove_all("new");
      fs::remove("stats.dat");
      PrepareRun(kind);
      EXPECT_EQ(RunTamup(RunArgs(kind, 0)).status, kExitConverted);
      // The size of a record is worked out from the file: the folder was empty before, so the data
      // file holds exactly c.records records and the division leaves nothing over.
      cut(fs::file_size(c.data) / c.records);
      return RunTamup(RunArgs(kind, 0));
    };

    // For msg the index is cut to 50 x 32 + 2 = 1602 bytes: 50 whole entries and 2 bytes of the
    // next. The second run drops the 2 bytes, adds entries for the 100 records without one, and
    // then finds all 150 keys held; with its own 150 the file has 300.
    const RunResult after_stop =
        stopped_run([&](std::size_t) { fs::resize_file(c.index, (c.records - kLost) * c.entry_size + 2); });
    EXPECT_EQ(after_stop.status, kExitConverted);
    EXPECT_EQ(after_stop.err,
              "tamup: warning: " + Native(c.index) + ": the last 2 bytes were not a whole entry and were cut " +
                  "off\ntamup: warning: " + Native(c.index) + ": the last " + std::to_string(kLost) + " records of " +
                  Native(c.data) + " had no entry; their entries were added\n" + held(c.records));
    EXPECT_NE(after_stop.summary.find("(now " + std::to_string(2 * c.records) + ")"), std::string::npos)
        << after_stop.summary;

    // Here the data file shrinks to 50 records while the index keeps 150 entries. The 100 that
    // point past the end must go before keys are counted, or 150 would seem to be held. So 50 of
    // 150 are held, and the total is 2 x 150 - 100 = 200.
    const RunResult after_power_cut =
        stopped_run([&](std::size_t record_size) { fs::resize_file(c.data, (c.records - kLost) * record_size); });
    EXPECT_EQ(after_power_cut.status, kExitConverted);
    EXPECT_EQ(after_power_cut.err, "tamup: warning: " + Native(c.index) + ": the last " + std::to_string(kLost) +
                                       " entries pointed past the end of " + Native(c.data) + " and were cut off\n" +
                                       held(c.records - kLost));
    EXPECT_NE(after_power_cut.summary.find("(now " + std::to_string(2 * c.records - kLost) + ")"), std::string::npos)
        << after_power_cut.summary;
  }
}

// ---- data that comes over quietly wrong ----

RecordImage ShortNamed(std::int16_t number, const std::string& short_name, std::uint8_t address_index = 0) {
  // Starts from an area with neither tag nor links, so that the short name and the address number
  // are all that a test varies besides the area number.
  legacy::LegacyMsgArea area = MsgAreaRecord({number, "", {}});
  area.ShortName = short_name;
  area.AddressIndex = address_index;
  return ImageOf<legacy::kMsgAreaFields>(area);
}

TEST_F(MessagesTest, AreasOfOneRunGivenOneKeyAreWarnedOfByName) {
  fs::create_directories("old");
  fs::create_directories("new");
  WriteRecords("old/config.dat", {ImageOf<legacy::kConfigFields>(legacy::ConfigBlock())});
  // Spaces at the end make no difference to a key: areas 1 and 2 both have "GENERAL". A name of
  // nothing but spaces comes down to a single one, so areas 3 and 4 share the key " ". OTHER has
  // no twin and gets no warning.
  WriteRecords("old/sysmsg.dat", {ShortNamed(1, "GENERAL"), ShortNamed(2, "GENERAL  "), ShortNamed(3, "   "),
                                  ShortNamed(4, " "), ShortNamed(5, "OTHER")});
  const RunResult r = RunTamup({"msg", "old/", "new/", "-N"});
  EXPECT_EQ(r.status, kExitConverted);
  EXPECT_EQ(r.err,
            "tamup: warning: old/sysmsg.dat area 2 (Area 2): has the key \"GENERAL\" of area 1 before it in this run; "
            "the BBS cannot tell the two apart by their key\n"
            "tamup: warning: old/sysmsg.dat area 4 (Area 4): has the key \" \" of area 3 before it in this run; the "
            "BBS cannot tell the two apart by their key\n");
  EXPECT_EQ(r.summary,
            "tamup: msg: 5 areas from old/sysmsg.dat added to new/msg.dat and new/msg.idx (now 5); 2 "
            "warnings");
  // A second folder keeps the keys just written out of the count. Without -N the keys come from
  // the area numbers 1 to 5 instead of the short names, so the same input gives no warning.
  fs::create_directories("other");
  EXPECT_EQ(RunTamup({"msg", "old/", "other/"}).err, "") << "area numbers are all different";
}

TEST_F(MessagesTest, AnAddressNumberPastTheTableIsConvertedAsTheOldReleaseDidWithAWarning) {
  fs::create_directories("old");
  fs::create_directories("new");
  RecordImage config = ImageOf<legacy::kConfigFields>(legacy::ConfigBlock());
  // The bytes after the 35th entry: the level limits.
  EncodeFields<legacy::kAddressFields>(legacy::AddressEntry{10, 11, 12, 13}, config, legacy::kAddressTable.EntryAt(40));
  WriteRecords("old/config.dat", {config});
  // Address numbers count from 0, so 34 is the last of the 35 entries and passes without a
  // warning, while 40 reaches the bytes that were filled in above.
  WriteRecords("old/sysmsg.dat", {ShortNamed(1, "", 34), ShortNamed(2, "", 40)});
  const RunResult r = RunTamup({"msg", "old/", "new/"});
  EXPECT_EQ(r.status, kExitConverted);
  EXPECT_EQ(r.err,
            "tamup: warning: old/sysmsg.dat area 2 (Area 2): the network address number 40 is past the 35 addresses "
            "of config.dat; the address was read from the bytes after them, as the old release read it: "
            "\"10:11/12.13\"\n");
  // The record at 1 is area 2, as records count from 0. The address 10, 11, 12, 13 read from
  // beyond the table is stored like any other, so the warning alone tells of it.
  EXPECT_EQ(RecordAt("new/msg.dat", 755, 1).GetText(OffsetOf(kMsgAreaFields, &MsgAreaRecord::Address), 48),
            "10:11/12.13");
}

TEST_F(MessagesTest, EchoLinksLeftWithZoneZeroAreWarnedOfByAreaAndLink) {
  fs::create_directories("old");
  fs::create_directories("new");
  // A link takes what it lacks from the one before: "12" gets net 250 from "250/5". ".1" gets the
  // net but not the node, and becomes 250/0.1. No link of area 7 gives a zone, so each is warned
  // of; in area 8 the 2 of "2:250/5" carries over to "12", and neither is.
  WriteRecords("old/sysmsg.dat",
               {MsgArea({7, "ZONELESS", {"250/5 12 .1", "", ""}}), MsgArea({8, "ZONED", {"2:250/5 12", "", ""}})});
  const RunResult r = RunTamup({"echolink", "old/", "new/"});
  EXPECT_EQ(r.status, kExitConverted);
  const std::string area =
      "tamup: warning: old/sysmsg.dat area 7 (Area 7): a link has zone 0, as no address before "
      "it in the area gave a zone: ";
  EXPECT_EQ(r.err, area + "was \"250/5\", now \"0:250/5\"\n" + area + "was \"12\", now \"0:250/12\"\n" + area +
                       "was \".1\", now \"0:250/0.1\"\n");
}

RecordImage LegacyUser(const std::string& name, const std::string& location = "") {
  legacy::LegacyUser user;
  user.Name = name;
  user.Location = location;
  return ImageOf<legacy::kUserFields>(user);
}

TEST_F(MessagesTest, AUserWithoutANameIsWarnedOfAndTextsOfTheDataAreShownEscaped) {
  fs::create_directories("old");
  fs::create_directories("new");
  // Terminal control sequences of 14 characters, which would set a window title and clear the
  // screen, then 50 x: 64 characters in all. The cut to 47 counts the characters of the data, not
  // their escaped form, so 47 - 14 = 33 x are left.
  const std::string hostile = "\x1B]2;pwned\x07\x1B[2J" + std::string(50, 'x');
  // Ann is the user with nothing to report: the two warnings expected are for users 2 and 3 alone.
  // User 3 has a control sequence in the name too, which the message prints in its heading.
  WriteRecords("old/users.bbs", {LegacyUser("Ann"), LegacyUser(""), LegacyUser("Bo\x1B[2J", hostile)});
  const RunResult r = RunTamup({"users", "old/", "new/"});
  EXPECT_EQ(r.status, kExitConverted);
  EXPECT_EQ(r.err,
            "tamup: warning: old/users.bbs user 2 (): has no name, as an empty slot of users.bbs has; it is converted "
            "all the same, as a user with no name\n"
            "tamup: warning: old/users.bbs user 3 (Bo\\x1B[2J): the location was cut to 47 characters: was "
            "\"\\x1B]2;pwned\\x07\\x1B[2J" +
                std::string(50, 'x') + "\", now \"\\x1B]2;pwned\\x07\\x1B[2J" + std::string(47 - 14, 'x') + "\"\n");
  // No raw escape character may reach the terminal, wherever in a message the text of the data is
  // shown.
  EXPECT_EQ(r.err.find('\x1B'), std::string::npos);
}

}  // namespace
}  // namespace tamup::test
