// tamdump --check in proportion: of each kind of finding in each file the
// first ten are shown and the rest counted, --all shows every one, memory
// holds no more than those first ten, and files are read, and the output
// written, in large blocks.

#include <filesystem>
#include <sstream>
#include <streambuf>

#include "dump/program.h"
#include "library/echo_link_store.h"
#include "library/file_records.h"
#include "library/folder_check.h"
#include "library/msg_area_store.h"
#include "library/user_store.h"
#include "tests/support/sample_folder.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMore = "\u2026 and ";
constexpr const char* kOfTheSame = " more of the same (`--all` shows every one)";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string More(std::size_t n) { return kMore + std::to_string(n) + kOfTheSame; }

// `count` copies of the first record of `from`, each changed by `change`
// with its number, from 0.
Bytes Copies(const std::string& from, std::size_t size, std::size_t count,
             const std::function<void(Bytes&, std::size_t)>& change) {
  const Bytes bytes = ReadBytes(from);
  const Bytes first(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
  Bytes copies;
  for (std::size_t n = 0; n < count; ++n) {
    Bytes copy = first;
    change(copy, n);
    copies.insert(copies.end(), copy.begin(), copy.end());
  }
  return copies;
}

void PutZone(Bytes& link, std::uint16_t zone) {
  EncodeFixed16(link.data() + OffsetOf(kEchoLinkFields, &EchoLink::Zone), zone);
}

class FindingsTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    ConvertSample("old", "good");
    fs::create_directory("links");
  }

  // links/echolink.dat alone: `count` links of the sample's first, of zone
  // 0, as converting the links of a system without its areas can leave.
  void ZoneZeroLinks(std::size_t count) {
    WriteBytes("links/echolink.dat", Copies("good/echolink.dat", kEchoLinkFields.end(), count,
                                            [](Bytes& link, std::size_t) { PutZone(link, 0); }));
  }
};

const char* const kNotThereButLinks =
    "links/: not there: msg.dat msg.idx file.dat file.idx users.dat users.idx stats.dat fecholnk.dat events.dat "
    "limits.dat nodes.dat packer.dat";

TEST_F(FindingsTest, OfOneKindTheFirstTenAreShownThenHowManyMoreAndTheCountsHoldThemAll) {
  for (const std::size_t count : {9u, 10u, 11u, 42u}) {
    SCOPED_TRACE(count);
    ZoneZeroLinks(count);
    std::vector<std::string> every;
    for (std::size_t n = 1; n <= count; ++n) {
      every.push_back("links/echolink.dat: record " + std::to_string(n) +
                      ": note: links an address of zone 0 (0:331/101.0)");
    }
    const std::string counts = "links/echolink.dat: " + std::to_string(count) + " records, no findings, " +
                               std::to_string(count) + " notes (" + std::to_string(count) +
                               " links of zone 0); tags not matched to areas: no msg.dat";
    std::vector<std::string> shown(every.begin(),
                                   every.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(count, 10)));
    if (count > 10) shown.push_back(More(count - 10));
    shown.push_back(counts);
    shown.push_back(kNotThereButLinks);
    every.push_back(counts);
    every.push_back(kNotThereButLinks);

    const RunResult r = RunTamdump({"--check", "links"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Lines(r.out), shown);
    const RunResult all = RunTamdump({"--check", "links", "--all"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(Lines(all.out), every);
    // Up to ten, --all shows just what the check shows without it.
    if (count <= 10) {
      EXPECT_EQ(all.out, r.out);
    }
    // Notes that are not shown still count as damage with --strict.
    EXPECT_EQ(RunTamdump({"--check", "links", "--strict"}).status, 2);
  }
}

// Each kind is capped by itself, and its "more" line follows the last of
// it shown, in the order the findings were made.
TEST_F(FindingsTest, EachKindOfAFileIsCappedApartAndCountedApart) {
  // Odd records of unknown status, even ones of zone 0.
  WriteBytes("links/echolink.dat",
             Copies("good/echolink.dat", kEchoLinkFields.end(), 30, [](Bytes& link, std::size_t n) {
               if (n % 2 == 0) {
                 EncodeFixed16(link.data() + OffsetOf(kEchoLinkFields, &EchoLinkRecord::Status), 9);
               } else {
                 PutZone(link, 0);
               }
             }));
  std::vector<std::string> expected;
  for (std::size_t n = 1; n <= 20; ++n) {
    const std::string record = "links/echolink.dat: record " + std::to_string(n) + ": ";
    expected.push_back(record + (n % 2 == 1 ? "its status is 9, neither in use (0) nor free (1)"
                                            : "note: links an address of zone 0 (0:331/101.0)"));
    if (n >= 19) expected.push_back(More(5));
  }
  expected.push_back(
      "links/echolink.dat: 30 records, 15 findings (15 links of unknown status), 15 notes (15 links of zone 0); tags "
      "not matched to areas: no msg.dat");
  expected.push_back(kNotThereButLinks);
  const RunResult r = RunTamdump({"--check", "links"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Lines(r.out), expected);
}

// Counts the findings handed to it, keeping none.
class CountingSink : public FindingSink {
 public:
  void Found(const std::string& folder, const Finding& finding) override {
    EXPECT_EQ(folder, "zeros/");
    if (found < 3) first.push_back(finding.file + ": " + finding.record + ": " + finding.text);
    ++found;
  }
  std::size_t found = 0;
  std::vector<std::string> first;
};

// A msg.dat of zeros is wrong in every record three times over; what the
// check keeps of its findings is ten of each kind, however large the file.
TEST_F(FindingsTest, AFileOfZerosKeepsTenFindingsOfEachKindAndCountsTheRest) {
  constexpr std::size_t kSize = 8 << 20;
  constexpr std::size_t kRecords = kSize / kMsgAreaFields.end();  // 11,110, and 558 bytes over
  fs::create_directory("zeros");
  WriteBytes("zeros/msg.dat", Bytes(kSize, 0));
  CountingSink every;
  const FolderCheck check = CheckFolder(env(), "zeros", &every);

  const CheckedFile& msg = check.Checked("msg.dat");
  EXPECT_EQ(msg.records, kRecords);
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const KindCount& count : msg.kinds) counts.emplace_back(count.kind->many, count.count);
  EXPECT_EQ(counts, (std::vector<std::pair<std::string, std::size_t>>{{"partial records at the end", 1},
                                                                      {"wrong size words", kRecords},
                                                                      {"keys given before", kRecords - 1},
                                                                      {"records without an index entry", kRecords}}));
  EXPECT_EQ(msg.findings, 2 * kRecords + 1);
  EXPECT_EQ(msg.notes, kRecords - 1);
  EXPECT_EQ(check.Counted(false), 2 * kRecords + 1);
  EXPECT_EQ(check.Counted(true), 3 * kRecords);

  // Kept: the partial record and ten of each of the rest, in the order found.
  ASSERT_EQ(check.findings.size(), 31u);
  std::map<const FindingKind*, std::size_t> kept;
  for (const Finding& finding : check.findings) ++kept[finding.kind];
  for (const auto& [kind, n] : kept) EXPECT_LE(n, kFindingsKept) << kind->many;
  EXPECT_EQ(check.findings[0].text, "only 558 bytes of 755: a partial record at the end");
  EXPECT_EQ(check.findings[1].text, "its size word is 0, not 755");
  EXPECT_EQ(check.findings[11].text, "key \"\" is also that of record 1");
  EXPECT_EQ(check.findings[21].text, "no entry of msg.idx points at it");
  // Every one was handed on as it was made, in the same order.
  EXPECT_EQ(every.found, 3 * kRecords);
  EXPECT_EQ(every.first, (std::vector<std::string>{"msg.dat: record 11111: only 558 bytes of 755: a partial record at "
                                                   "the end",
                                                   "msg.dat: record 1: its size word is 0, not 755",
                                                   "msg.dat: record 2: its size word is 0, not 755"}));

  const RunResult r = RunTamdump({"--check", "zeros/"});
  EXPECT_EQ(r.status, 2);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 31u + 3 + 2);
  EXPECT_EQ(lines[11], More(kRecords - 10));
  EXPECT_EQ(lines[22], More(kRecords - 11));
  EXPECT_EQ(lines[33], More(kRecords - 10));
  EXPECT_EQ(lines[34],
            "zeros/msg.dat: 11110 records, 22221 findings (1 partial record at the end, 11110 wrong size "
            "words, 11110 records without an index entry), 11109 notes (11109 keys given before)");
}

// The reads of a whole pass over a file of `size`-byte records, a batch at
// a time.
unsigned Batches(const std::string& path, std::size_t size, std::size_t header = 0) {
  const std::size_t records = (fs::file_size(path) - header) / size;
  const std::size_t per_batch = RecordReader::kBatchBytes / size;
  return static_cast<unsigned>((records + per_batch - 1) / per_batch);
}

// 2,000 users of one name: on a check they are compared by their names
// in a second pass of users.dat, not record by record.
TEST_F(FindingsTest, RecordsAreReadABatchAtATimeByTheCheckAndBehindAnIndex) {
  constexpr std::size_t kUsers = 2000;
  WriteBytes("good/users.dat", Copies("good/users.dat", kUserFields.end(), kUsers, [](Bytes&, std::size_t) {}));
  WriteBytes("good/users.idx",
             Copies("good/users.idx", kUserIndexFields.end(), kUsers, [](Bytes& entry, std::size_t n) {
               EncodeFixed32(entry.data() + OffsetOf(kUserIndexFields, &UserIndexEntry::Offset),
                             static_cast<std::uint32_t>(n * kUserFields.end()));
             }));
  unsigned reads = Batches("good/users.dat", kUserFields.end());  // the second pass
  ASSERT_EQ(reads, 12u);
  for (const FileKind& kind : NewKinds()) {
    reads += Batches("good/" + kind.name, kind.record_size, kind.header_size) + (kind.header_size > 0);
  }
  env().Reset();
  const RunResult check = RunTamdump(env(), {"--check", "good/"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(env().Calls(faults::Op::Read), reads);

  // Showing an index reads the records its entries point at, in order, a
  // batch at a time too.
  env().Reset();
  const RunResult shown = RunTamdump(env(), {"good/users.idx"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(env().Calls(faults::Op::Read),
            Batches("good/users.idx", kUserIndexFields.end()) + Batches("good/users.dat", kUserFields.end()));
  EXPECT_NE(shown.out.find("good/users.idx record 2000 at offset 27986\n"), std::string::npos);
  EXPECT_NE(shown.out.find("  points at   record 2000 of users.dat, same key\n"), std::string::npos);
}

// A read that fails is reported, names its file and ends in status 2; it
// is never taken for damage of the records it did not read, not even in a
// file whose check compares what a second pass reads.
TEST_F(FindingsTest, AReadThatFailsIsReportedAndFindsNothing) {
  WriteBytes("good/users.dat", Copies("good/users.dat", kUserFields.end(), 400, [](Bytes&, std::size_t) {}));
  WriteBytes("good/users.idx", Copies("good/users.idx", kUserIndexFields.end(), 400, [](Bytes& entry, std::size_t n) {
               EncodeFixed32(entry.data() + OffsetOf(kUserIndexFields, &UserIndexEntry::Offset),
                             static_cast<std::uint32_t>(n * kUserFields.end()));
             }));
  env().Reset();
  const RunResult whole = RunTamdump(env(), {"--check", "good/"});
  ASSERT_EQ(whole.status, 0);
  const unsigned reads = env().Calls(faults::Op::Read);
  ASSERT_GT(reads, 14u);
  for (unsigned n = 1; n <= reads; ++n) {
    SCOPED_TRACE(n);
    env().Reset();
    env().FailNth(faults::Bit(faults::Op::Read), n);
    const RunResult r = RunTamdump(env(), {"--check", "good/"});
    EXPECT_EQ(r.status, 2);
    const std::vector<std::string> errors = Lines(r.err);
    ASSERT_EQ(errors.size(), 1u) << r.err;
    // The file's name as found on disk, with the system's separator.
    EXPECT_EQ(errors[0].rfind("tamdump: good", 0), 0u) << errors[0];
    const bool names_a_file =
        errors[0].find(".dat: ") != std::string::npos || errors[0].find(".idx: ") != std::string::npos;
    EXPECT_TRUE(names_a_file) << errors[0];
    // The notes of the users' one name, at most: no damage.
    for (const std::string& line : Lines(r.out)) {
      if (line.find(": record ") != std::string::npos) {
        EXPECT_NE(line.find(": note: name \"Wilma Twitchell\" is also that of record 1"), std::string::npos) << line;
      }
    }
  }
  // What is checked against a file that cannot be read is not, and its
  // line says so.
  const std::pair<const char*, std::vector<std::string>> unread[] = {
      {"msg.dat",
       {"good/msg.idx: 9 records, no findings; entries not followed: msg.dat could not be read",
        "good/echolink.dat: 12 records, no findings; tags not matched to areas: msg.dat could not be read"}},
      {"users.dat", {"good/users.idx: 400 records, no findings; entries not followed: users.dat could not be read"}},
  };
  for (const auto& [file, expected] : unread) {
    SCOPED_TRACE(file);
    env().Reset();
    env().FailOpensOf(file);
    const RunResult r = RunTamdump(env(), {"--check", "good/"});
    EXPECT_EQ(r.status, 2);
    const std::vector<std::string> lines = Lines(r.out);
    // A file there is never said not to be.
    EXPECT_EQ(lines.back().rfind("good/: not there", 0), std::string::npos) << lines.back();
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("good/") + file + ": could not be read"), lines.end());
    for (const std::string& line : expected)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

// Keeps what is written to it, noting the size of every write: it has no
// buffer, so each goes through one of its calls.
class WriteSizes : public std::streambuf {
 public:
  std::string text;
  std::vector<std::size_t> sizes;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    sizes.push_back(static_cast<std::size_t>(n));
    text.append(s, static_cast<std::size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    sizes.push_back(1);
    text += traits_type::to_char_type(c);
    return c;
  }
};

TEST_F(FindingsTest, ALongOutputIsWrittenInBlocksOfAMegabyte) {
  constexpr std::size_t kBlock = std::size_t{1} << 20;
  // Some 11 MB of users, whose names are given again, and again.
  WriteBytes("good/users.dat", Copies("good/users.dat", kUserFields.end(), 15000, [](Bytes&, std::size_t) {}));
  const std::vector<std::vector<std::string>> runs = {
      {"--json", "good/users.dat"}, {"good/users.dat"}, {"--check", "good/", "--all"}};
  for (const auto& args : runs) {
    SCOPED_TRACE(testing::PrintToString(args));
    WriteSizes sizes;
    std::ostream out(&sizes);
    std::ostringstream err;
    dump::RunDump(args, out, err, env());
    ASSERT_GE(sizes.sizes.size(), 2u);
    for (std::size_t i = 0; i + 1 < sizes.sizes.size(); ++i) EXPECT_EQ(sizes.sizes[i], kBlock) << i;
    EXPECT_EQ(sizes.text, RunTamdump(args).out);
  }
}

}  // namespace
}  // namespace tamup::test
