/*
 * Runs `tamdump --check` over folders of converted sample files and compares its exit status and
 * report text with what is expected. The fixture converts a sample into good/; the tests then
 * remove files or patch bytes at offsets taken from the field tables, either there or in a copy,
 * and run the checker on the result. A report lists findings and notes first and the counts last,
 * so the tests cut or index it from that boundary. Damage that touches a data file often needs a
 * matching change in its index, or a second finding would show up beside the one under test.
 */
#include <filesystem>
#include <functional>
#include <sstream>

#include "library/area_files.h"
#include "library/checksum.h"
#include "library/echo_link_store.h"
#include "library/event_store.h"
#include "library/file_records.h"
#include "library/msg_area_store.h"
#include "library/node_store.h"
#include "library/stats_store.h"
#include "library/user_store.h"
#include "tests/support/sample_folder.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

// One line of counts per file of the new release ends every report.
constexpr std::size_t kCountLines = 13;

// A final newline adds no empty last line, and empty text gives no lines at all, so the sizes
// compared below are counts of printed lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A file of the folder, changed in place.
void Change(const std::string& path, const std::function<void(Bytes&)>& change) {
  // The whole file is read, changed in memory and written back, so a change may lengthen or
  // shorten it as well as patch bytes.
  Bytes bytes = ReadBytes(path);
  change(bytes);
  WriteBytes(path, bytes);
}

// Neither this nor Put32 checks bounds or grows the buffer: the bytes written must already lie
// inside it.
void Put16(Bytes& bytes, std::size_t at, std::uint16_t value) { EncodeFixed16(bytes.data() + at, value); }
void Put32(Bytes& bytes, std::size_t at, std::uint32_t value) { EncodeFixed32(bytes.data() + at, value); }

// Returns a copy, which lets a caller append a record to the very buffer it came from. The range
// from `at` to `at + size` must lie within the buffer.
Bytes Record(const Bytes& bytes, std::size_t at, std::size_t size) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
}

// `more` must be a different vector from `bytes`, because a vector may not insert a range of its
// own elements.
void Append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

// Appends a copy of the first area and an index entry pointing at it, as a
// conversion run a second time would.
void AddAreaAgain(const std::string& data, const std::string& index, std::size_t size) {
  // Taken before the append, the old file size is where the new record will start: nine message
  // areas of 755 bytes give 6795.
  const std::size_t offset = ReadBytes(data).size();
  Change(data, [&](Bytes& b) { Append(b, Record(b, 0, size)); });
  Change(index, [&](Bytes& b) {
    // The key stays that of the first entry and the offset alone changes, so the index agrees with
    // the appended record and the repeated key is all there is to report.
    Bytes entry = Record(b, 0, kAreaIndexFields.end());
    Put32(entry, OffsetOf(kAreaIndexFields, "Offset"), static_cast<std::uint32_t>(offset));
    Append(b, entry);
  });
}

// One row of the damage table: `what` labels a failure, `damage` edits the files in damaged/, and
// `finding` is the single line expected ahead of the counts. `status` is the exit status without
// --strict; with it, notes give 2 as well.
struct DamageCase {
  const char* what;
  std::function<void()> damage;
  const char* finding;
  int status = 2;  // 0 for a note
};

// The set-up runs anew before each test, so a test may damage good/ in place.
class CheckTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    ConvertSample("old", "good");
  }
};

TEST_F(CheckTest, AGoodFolderGivesNoFindingAndACountLinePerFile) {
  const RunResult r = RunTamdump({"--check", "good/"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // The order of these lines matters to later tests, which find a count line by its position:
  // users.dat is at 4, echolink.dat at 7. A missing file loses its line, but one closing "not
  // there" line is added, so with one file gone there are still thirteen.
  EXPECT_EQ(r.out,
            "good/msg.dat: 9 records, no findings\n"
            "good/msg.idx: 9 records, no findings\n"
            "good/file.dat: 4 records, no findings\n"
            "good/file.idx: 4 records, no findings\n"
            "good/users.dat: 12 records, no findings\n"
            "good/users.idx: 12 records, no findings\n"
            "good/stats.dat: header and 1 record, no findings\n"
            "good/echolink.dat: 12 records, no findings\n"
            "good/fecholnk.dat: 10 records, no findings\n"
            "good/events.dat: 4 records, no findings\n"
            "good/limits.dat: 11 records, no findings\n"
            "good/nodes.dat: 5 records, no findings\n"
            "good/packer.dat: 3 records, no findings\n");
}

// Each row must yield exactly one line before the counts, so a row fails on side findings as much
// as on a missed one.
TEST_F(CheckTest, EveryDamageIsFoundOnceInADamagedCopyOfAGoodFolder) {
  const std::string d = "damaged/";
  const DamageCase cases[] = {
      {"a partial record at the end", [&] { Change(d + "msg.dat", [](Bytes& b) { Append(b, Bytes(10, 0)); }); },
       "damaged/msg.dat: record 10: only 10 bytes of 755: a partial record at the end"},
      {"a partial header", [&] { Change(d + "stats.dat", [](Bytes& b) { b.resize(20); }); },
       "damaged/stats.dat: header: only 20 bytes of 60"},
      {"a wrong size word",
       [&] {
         // Skipping two whole records lands on the third, which the report numbers from 1.
         Change(d + "users.dat",
                [](Bytes& b) { Put16(b, 2 * kUserFields.end() + OffsetOf(kUserFields, "Size"), 700); });
       },
       "damaged/users.dat: record 3: its size word is 700, not 748"},
      {"an index entry pointing outside its data file",
       [&] {
         // The bad entry is added as a fifth and the four real ones stay, so no record of file.dat
         // loses its entry.
         Change(d + "file.idx", [](Bytes& b) {
           Bytes entry = Record(b, 0, kAreaIndexFields.end());
           Put32(entry, OffsetOf(kAreaIndexFields, "Offset"), 99999);
           Append(b, entry);
         });
       },
       "damaged/file.idx: record 5: points at offset 99999, where file.dat has no record"},
      {"an index entry pointing at a record of another key",
       [&] {
         // Changes the first character of the second entry's key. Its offset still leads to record
         // 2, so that record is not also reported as lacking an entry.
         Change(d + "msg.idx",
                [](Bytes& b) { b[kAreaIndexFields.end() + OffsetOf(kAreaIndexFields, &AreaFields::Key)] = '7'; });
       },
       "damaged/msg.idx: record 2: points at record 2 of msg.dat, of another key"},
      {"a user index entry of another name",
       [&] {
         Change(d + "users.idx",
                [](Bytes& b) { Put32(b, OffsetOf(kUserIndexFields, &UserIndexEntry::NameCrc), 12345); });
       },
       "damaged/users.idx: record 1: points at record 1 of users.dat, of another key"},
      {"a data file ahead of its index",
       [&] {
         // The appended user gets another first letter; an exact copy would also draw the note
         // about a repeated name.
         Change(d + "users.dat", [](Bytes& b) {
           Bytes user = Record(b, 0, kUserFields.end());
           user[OffsetOf(kUserFields, &UserRecord::Name)] = 'X';
           Append(b, user);
         });
       },
       "damaged/users.dat: record 13: no entry of users.idx points at it"},
      {"an index that lost its last entry",
       [&] { Change(d + "file.idx", [](Bytes& b) { b.resize(b.size() - kAreaIndexFields.end()); }); },
       "damaged/file.dat: record 4: no entry of file.idx points at it"},
      {"an echo link of unknown status",
       [&] {
         Change(d + "echolink.dat", [](Bytes& b) { Put16(b, OffsetOf(kEchoLinkFields, &EchoLinkRecord::Status), 7); });
       },
       "damaged/echolink.dat: record 1: its status is 7, neither in use (0) nor free (1)"},
      {"a link of a tag no area has",
       [&] {
         Change(d + "fecholnk.dat", [](Bytes& b) {
           Put32(b, kEchoLinkFields.end() + OffsetOf(kEchoLinkFields, &EchoLinkRecord::Key), 0x12345678);
         });
       },
       "damaged/fecholnk.dat: record 2: note: links a tag (key 0x12345678) that no area of file.dat has", 0},
      {"a link of zone 0",
       [&] {
         Change(d + "echolink.dat",
                [](Bytes& b) { Put16(b, kEchoLinkFields.end() + OffsetOf(kEchoLinkFields, &EchoLink::Zone), 0); });
       },
       "damaged/echolink.dat: record 2: note: links an address of zone 0 (0:331/102.0)", 0},
      {"nodes out of address order",
       [&] {
         // Exchanges the first two records, which are of equal size, so 1:120/5 now follows
         // 2:331/100.
         Change(d + "nodes.dat", [](Bytes& b) {
           const std::size_t size = kNodeFields.end();
           std::swap_ranges(b.begin(), b.begin() + size, b.begin() + size);
         });
       },
       "damaged/nodes.dat: record 2: address 1:120/5 sorts before 2:331/100 of record 1"},
      {"nodes out of order with a control byte in a domain",
       [&] {
         Change(d + "nodes.dat", [](Bytes& b) {
           // The 64 bytes are zeroed first so that nothing of the old address remains behind the
           // new text. The address sorts first because net 1 is below net 120, and the report must
           // show the escape byte as the four characters \x1B, not send it raw to a terminal.
           const std::string address = "1:1/1@\x1B[2J";
           std::fill_n(b.begin() + kNodeFields.end(), 64, 0);
           std::copy(address.begin(), address.end(), b.begin() + kNodeFields.end());
         });
       },
       "damaged/nodes.dat: record 2: address 1:1/1@\\x1B[2J sorts before 1:120/5 of record 1"},
      {"events out of end-time order",
       [&] {
         // Moves the last event to the front and shifts the others down by one. The order then
         // breaks at a single place, between minute 1380 and minute 300.
         Change(d + "events.dat", [](Bytes& b) {
           const std::size_t size = kEventFields.end();
           std::rotate(b.begin(), b.end() - size, b.end());
         });
       },
       "damaged/events.dat: record 2: ends at minute 300, before record 1 (minute 1380)"},
      {"no statistics of line 1",
       [&] {
         Change(d + "stats.dat",
                [](Bytes& b) { Put16(b, kStatsHeaderFields.end() + OffsetOf(kLineStatsFields, &LineStats::Line), 2); });
       },
       "damaged/stats.dat: header: no record of line 1 follows it"},
      {"the same area key twice", [&] { AddAreaAgain(d + "msg.dat", d + "msg.idx", kMsgAreaFields.end()); },
       "damaged/msg.dat: record 10: note: key \"1\" is also that of record 1", 0},
      {"the same user name twice",
       [&] {
         // As with a repeated area, the size before the append is the new record's offset: 12
         // users of 748 bytes give 8976.
         const std::size_t offset = ReadBytes(d + "users.dat").size();
         Change(d + "users.dat", [](Bytes& b) { Append(b, Record(b, 0, kUserFields.end())); });
         Change(d + "users.idx", [&](Bytes& b) {
           Bytes entry = Record(b, 0, kUserIndexFields.end());
           Put32(entry, OffsetOf(kUserIndexFields, &UserIndexEntry::Offset), static_cast<std::uint32_t>(offset));
           Append(b, entry);
         });
       },
       "damaged/users.dat: record 13: note: name \"Wilma Twitchell\" is also that of record 1", 0},
      {"a user without a name",
       [&] {
         Change(d + "users.dat",
                [](Bytes& b) { std::fill_n(b.begin() + OffsetOf(kUserFields, &UserRecord::Name), 36, 0); });
         // The index entry gets the checksum of the emptied name, or the pair would also be
         // reported as having different keys.
         Change(d + "users.idx",
                [](Bytes& b) { Put32(b, OffsetOf(kUserIndexFields, &UserIndexEntry::NameCrc), StringCrc32("")); });
       },
       "damaged/users.dat: record 1: note: has no name", 0},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from a new copy keeps the damage of one row out of the next. On the first pass
    // there is nothing to remove, which is not an error.
    fs::remove_all("damaged");
    fs::copy("good", "damaged", fs::copy_options::recursive);
    c.damage();
    const RunResult r = RunTamdump({"--check", d});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(RunTamdump({"--check", d, "--strict"}).status, 2);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines = Lines(r.out);
    // Guards the unsigned subtraction below, which would wrap round on a shorter report.
    ASSERT_GE(lines.size(), kCountLines);
    lines.resize(lines.size() - kCountLines);
    EXPECT_EQ(lines, std::vector<std::string>{c.finding});
  }
}

TEST_F(CheckTest, TheCountsTellFindingsPerFileAndFilesThatAreNotThere) {
  fs::remove("good/limits.dat");
  // One byte less turns the third record of 342 bytes into a partial one of 341, so the counts
  // speak of 2 records and 1 finding.
  Change("good/packer.dat", [](Bytes& b) { b.resize(b.size() - 1); });
  Change("good/echolink.dat", [](Bytes& b) {
    Put16(b, OffsetOf(kEchoLinkFields, &EchoLinkRecord::Status), 9);
    Put16(b, kEchoLinkFields.end() + OffsetOf(kEchoLinkFields, &EchoLinkRecord::Status), 9);
  });
  const RunResult r = RunTamdump({"--check", "good"});
  EXPECT_EQ(r.status, 2);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3 + kCountLines);
  EXPECT_EQ(lines[0], "good/echolink.dat: record 1: its status is 9, neither in use (0) nor free (1)");
  EXPECT_EQ(lines[2], "good/packer.dat: record 3: only 341 bytes of 342: a partial record at the end");
  EXPECT_EQ(lines[3 + 7], "good/echolink.dat: 12 records, 2 findings (2 links of unknown status)");
  // Normally at position 12, packer.dat moves up to 11 because limits.dat before it has no count
  // line.
  EXPECT_EQ(lines[3 + 11], "good/packer.dat: 2 records, 1 finding (1 partial record at the end)");
  EXPECT_EQ(lines[3 + 12], "good/: not there: limits.dat");
}

TEST_F(CheckTest, ADataFileWithoutItsIndexIsOutOfStepInEveryRecord) {
  fs::remove("good/users.idx");
  std::vector<std::string> every;
  for (int n = 1; n <= 12; ++n) {
    every.push_back("good/users.dat: record " + std::to_string(n) + ": no entry of users.idx points at it");
  }
  // The first ten, then how many more.
  std::vector<std::string> shown(every.begin(), every.begin() + 10);
  shown.push_back("\u2026 and 2 more of the same (`--all` shows every one)");
  // The limit of ten affects the listing but not the counts: both runs must report 12 findings.
  // The users.dat count line follows 11 lines in the short form and 12 with --all, hence the index
  // relative to `expected`.
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "--all" : "the first ten");
    const RunResult r = RunTamdump(all ? std::vector<std::string>{"--check", "good/", "--all"}
                                       : std::vector<std::string>{"--check", "good/"});
    EXPECT_EQ(r.status, 2);
    const std::vector<std::string>& expected = all ? every : shown;
    std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), expected.size() + kCountLines);
    EXPECT_EQ(lines[expected.size() + 4],
              "good/users.dat: 12 records, 12 findings (12 records without an index entry)");
    EXPECT_EQ(lines.back(), "good/: not there: users.idx");
    lines.resize(expected.size());
    EXPECT_EQ(lines, expected);
  }
}

TEST_F(CheckTest, AnIndexWithoutItsDataFilePointsNowhereInEveryEntry) {
  fs::remove("good/msg.dat");
  const RunResult r = RunTamdump({"--check", "good/"});
  EXPECT_EQ(r.status, 2);
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 9 + kCountLines);
  // The entries give the offsets of consecutive 755-byte records: 0 for the first, 755 for the
  // second, 6040 for the ninth. Nine lines stay under the limit of ten, so none is folded away.
  for (std::size_t n = 0; n < 9; ++n) {
    EXPECT_EQ(lines[n], "good/msg.idx: record " + std::to_string(n + 1) + ": points at offset " +
                            std::to_string(n * kMsgAreaFields.end()) + ", where msg.dat has no record");
  }
  // With msg.dat gone, msg.idx has the first count line.
  EXPECT_EQ(lines[9], "good/msg.idx: 9 records, 9 findings (9 entries pointing at no record)");
  EXPECT_EQ(lines.back(), "good/: not there: msg.dat");
}

TEST_F(CheckTest, EveryKindConvertedAloneGivesNoFindingAndExitZero) {
  // Made absolute because the converter runs from inside another folder, where the relative path
  // would no longer lead to the sample.
  const std::string from = fs::absolute("old").string() + "/";
  for (const std::string& kind : kSysopOrder) {
    SCOPED_TRACE(kind);
    const std::string folder = "alone_" + kind;
    fs::create_directory(folder);
    const fs::path here = fs::current_path();
    fs::current_path(folder);
    // An EXPECT and not an ASSERT, so that a failure still reaches the line that restores the
    // working folder; the relative paths after it depend on that.
    EXPECT_EQ(RunTamup({kind, from}).status, 0);
    fs::current_path(here);
    const RunResult r = RunTamdump({"--check", folder});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    // Notes leave the exit status at 0, so the text is searched as well for any line about a
    // record.
    EXPECT_EQ(r.out.find(": record "), std::string::npos) << r.out;
  }
}

// Missing files alone do not raise the exit status, and all twelve are named on one line.
TEST_F(CheckTest, LinksWithoutTheirAreaFileAreNotMatchedAndOneLineSaysSo) {
  fs::create_directory("links");
  fs::copy_file("good/echolink.dat", "links/echolink.dat");
  const RunResult r = RunTamdump({"--check", "links"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "links/echolink.dat: 12 records, no findings; tags not matched to areas: no msg.dat\n"
            "links/: not there: msg.dat msg.idx file.dat file.idx users.dat users.idx stats.dat fecholnk.dat "
            "events.dat limits.dat nodes.dat packer.dat\n");
}

// Files are read a batch at a time; a file of many batches is checked and
// shown record by record across their bounds as one read whole would be.
TEST_F(CheckTest, AFileOfManyBatchesIsCheckedAndShownRecordByRecord) {
  constexpr std::size_t kUsers = 2000;  // some 1.5 MB
  Change("good/users.dat", [](Bytes& b) {
    // The copy is taken before the buffer is cut down to one record, and then appended 1999 times.
    // The index is left as it was, with 12 entries.
    const Bytes first = Record(b, 0, kUserFields.end());
    b.resize(kUserFields.end());
    for (std::size_t n = 1; n < kUsers; ++n) Append(b, first);
  });
  // Each check of a file reports in the order of the records; the records
  // no entry points at are found once the index has been read.
  std::vector<std::string> twice, elsewhere, unpointed;
  for (std::size_t n = 2; n <= kUsers; ++n) {
    twice.push_back("good/users.dat: record " + std::to_string(n) +
                    ": note: name \"Wilma Twitchell\" is also that of record 1");
  }
  // Records 2 to 12 have entries, of other names.
  for (std::size_t n = 2; n <= 12; ++n) {
    elsewhere.push_back("good/users.idx: record " + std::to_string(n) + ": points at record " + std::to_string(n) +
                        " of users.dat, of another key");
  }
  // Records 2 to 12 are not listed here: an entry of another key still counts as pointing at them.
  // That leaves 2000 - 12 = 1988.
  for (std::size_t n = 13; n <= kUsers; ++n) {
    unpointed.push_back("good/users.dat: record " + std::to_string(n) + ": no entry of users.idx points at it");
  }
  std::vector<std::string> every;
  for (const auto* found : {&twice, &elsewhere, &unpointed}) every.insert(every.end(), found->begin(), found->end());
  const RunResult all = RunTamdump({"--check", "good/", "--all"});
  EXPECT_EQ(all.status, 2);
  std::vector<std::string> lines = Lines(all.out);
  ASSERT_EQ(lines.size(), every.size() + kCountLines);
  EXPECT_EQ(lines[every.size() + 4],
            "good/users.dat: 2000 records, 1988 findings (1988 records without an index entry), 1999 notes (1999 "
            "names given before)");
  EXPECT_EQ(lines[every.size() + 5], "good/users.idx: 12 records, 11 findings (11 entries pointing at another key)");
  lines.resize(every.size());
  EXPECT_EQ(lines, every);

  // No read takes more than a batch: a file of 1.5 MB takes twelve reads a
  // pass (a table takes two passes).
  static_assert(RecordReader::kBatchBytes == 128 * 1024);
  FaultEnv env;
  const RunResult shown = RunTamdump(env, {"--fields", "Size,Name", "good/users.dat"});
  // 2000 records of 748 bytes are 1,496,000 bytes, a little over eleven batches of 131,072, so
  // twelve reads a pass and 24 for two.
  EXPECT_EQ(env.Calls(faults::Op::Read), 24u);
  EXPECT_EQ(shown.status, 0);
  const std::vector<std::string> rows = Lines(shown.out);
  ASSERT_EQ(rows.size(), kUsers + 1);
  for (std::size_t n = 1; n <= kUsers; ++n) {
    // The record number is padded to seven characters, so the columns line up from 1 to 2000. Row
    // 0 stands before the first record and is not compared.
    EXPECT_EQ(rows[n],
              std::to_string(n) + std::string(7 - std::to_string(n).size(), ' ') + " 748   \"Wilma Twitchell\"");
  }
}

// Unlike a folder that lacks some files, one that has none gets no report or counts at all, just a
// message on the error stream.
TEST_F(CheckTest, AFolderWithoutFilesOfTheNewReleaseIsAnError) {
  fs::create_directory("empty");
  const RunResult r = RunTamdump({"--check", "empty/"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "tamdump: empty/: holds no file of the new release\n");
}

}  // namespace
}  // namespace tamup::test
