// The journal beside a link file (echolink.new, fecholnk.new) as the next
// run finds it: laid out here byte by byte, as a stopped run leaves it, so
// that the tests hold the program to the layout rather than to itself.

#include "library/link_journal.h"

#include <filesystem>
#include <sstream>

#include "library/checksum.h"
#include "library/echo_link_image.h"
#include "platform/file.h"
#include "tests/support/legacy_areas.h"
#include "tests/support/sample_folder.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLinkSize = 51;
const std::uint32_t kA = StringCrc32("AREA.A");
const std::uint32_t kX = StringCrc32("NOT.NAMED");

Bytes Link(std::uint32_t key, std::uint16_t node) {
  Bytes r(kLinkSize, 0);
  EncodeFixed32(&r[2], key);
  EncodeFixed16(&r[6], 1);
  EncodeFixed16(&r[8], 1);
  EncodeFixed16(&r[10], node);
  return r;
}

Bytes FreeSlot() {
  Bytes r(kLinkSize, 0);
  EncodeFixed16(&r[0], 1);
  return r;
}

// `text` with {J} for the journal and {D} for the link file, named as the
// program names them: as they are on disk.
std::string Named(std::string text) {
  for (const auto& [mark, path] : {std::pair<std::string, std::string>{"{J}", Native("new/echolink.new")},
                                   std::pair<std::string, std::string>{"{D}", Native("new/echolink.dat")}}) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + path.size())) {
      text.replace(at, mark.size(), path);
    }
  }
  return text;
}

void Put64(Bytes& bytes, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

struct JournalEntry {
  Bytes record;
  std::uint32_t slot;
  std::uint8_t steps;  // 1: the slot changes owner; 2: the file held a link there
};

class LinkJournalTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("old");
    fs::create_directories("new");
    // Slot 0 and 2 of a tag no area names, slot 1 a link of AREA.A, slot 3
    // free; the area gives AREA.A two links.
    before_ = Concat({Link(kX, 10), Link(kA, 1), Link(kX, 12), FreeSlot()});
    WriteBytes("new/echolink.dat", before_);
    WriteRecords("old/sysmsg.dat", {MsgArea({1, "AREA.A", {"1:1/5 6", "", ""}})});
  }

  static Bytes Concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }

  // A journal as a run leaves it once it is whole, made for the link file
  // at `path` when it was `old_length` bytes long: the head (the mark, the
  // volume and index of the link file, its length) and its checksum, the
  // seal (the bytes of the entries, their checksum, and a checksum of those
  // two), then the entries, each a link record, its slot and its steps.
  // 64-bit values are two 32-bit words, the low one first.
  Bytes WholeJournal(const std::string& path, std::uint64_t old_length, const std::vector<JournalEntry>& entries,
                     const std::string& mark = "tamup echolink.new") const {
    platform::File file;
    platform::FileIdentity identity;
    EXPECT_TRUE(file.Open(env(), path, platform::kReadOnly).ok());
    EXPECT_TRUE(file.Identity(identity).ok());
    Bytes head(mark.begin(), mark.end());
    head.resize(24, 0);
    Put64(head, identity.volume);
    Put64(head, identity.index);
    Put64(head, old_length);
    Bytes body;
    for (const JournalEntry& e : entries) {
      body.insert(body.end(), e.record.begin(), e.record.end());
      for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(e.slot >> (8 * i)));
      body.push_back(e.steps);
    }
    Bytes seal;
    Put64(seal, Checksum64(head));
    Put64(seal, body.size());
    Put64(seal, CombineChecksums(0, Checksum64(body)));
    Put64(seal, Checksum64(std::span(seal).subspan(8, 16)));
    Bytes journal = head;
    journal.insert(journal.end(), seal.begin(), seal.end());
    journal.insert(journal.end(), body.begin(), body.end());
    return journal;
  }

  // What the run that wrote this journal was to make of before_: AREA.A's
  // links 1:1/5 and 1:1/6 in its own slot and the free one.
  std::vector<JournalEntry> Change() const { return {{Link(kA, 5), 1, 0}, {Link(kX, 12), 2, 0}, {Link(kA, 6), 3, 1}}; }
  Bytes Changed() const { return Concat({Link(kX, 10), Link(kA, 5), Link(kX, 12), Link(kA, 6)}); }

  RunResult Run() const { return RunTamup(env(), {"echolink", "old/", "new/"}); }

  void ExpectRefused(const RunResult& r, const Bytes& link_file, const Bytes& journal, const std::string& why) const {
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, Named("tamup: {J}: " + why + "\n"));
    EXPECT_EQ(ReadBytes("new/echolink.dat"), link_file);
    EXPECT_EQ(ReadBytes("new/echolink.new"), journal);
  }

  Bytes before_;
};

TEST_F(LinkJournalTest, AWholeJournalIsFinishedFirstWhereverTheStoppedRunLeftTheFile) {
  // The file as the run found it, with the change in part (a slot written
  // with its status still free), and with it all.
  Bytes part = before_;
  const Bytes link = Link(kA, 6);
  std::copy(link.begin(), link.end(), part.begin() + 3 * kLinkSize);
  EncodeFixed16(&part[3 * kLinkSize], 1);
  for (const Bytes& found : {before_, part, Changed()}) {
    WriteBytes("new/echolink.dat", found);
    WriteBytes("new/echolink.new", WholeJournal("new/echolink.dat", before_.size(), Change()));
    // The areas give no tag: the journal is finished all the same.
    WriteRecords("old/sysmsg.dat", {MsgArea({1, "", {"1:1/5 6", "", ""}})});
    const RunResult r = Run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.ErrorLines(), std::vector<std::string>{Named("tamup: warning: {J}: held the whole change of a "
                                                             "run that did not finish; {D} was completed "
                                                             "from it first")});
    EXPECT_EQ(ReadBytes("new/echolink.dat"), Changed());
    EXPECT_FALSE(Exists("new/echolink.new"));
  }
}

TEST_F(LinkJournalTest, AJournalThatIsNotWholeIsDiscardedAndTheFileKept) {
  const Bytes whole = WholeJournal("new/echolink.dat", before_.size(), Change());
  // Cut in its head, before its seal, and with its seal but not all of its
  // entries.
  for (const std::size_t kept : {std::size_t{10}, std::size_t{60}, whole.size() - 3}) {
    WriteBytes("new/echolink.dat", before_);
    const Bytes left(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(kept));
    WriteBytes("new/echolink.new", left);
    const RunResult r = Run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.ErrorLines(), std::vector<std::string>{Named("tamup: warning: {J}: held " + std::to_string(kept) +
                                                             " bytes of a run that stopped before it changed "
                                                             "{D}; discarded, so that run changed no link")});
    // This run's own change, from the file as it was.
    EXPECT_EQ(ReadBytes("new/echolink.dat"), Changed());
    EXPECT_FALSE(Exists("new/echolink.new"));
  }
}

TEST_F(LinkJournalTest, AJournalTheFileDoesNotFitIsRefusedAndNothingIsChanged) {
  const std::string keep =
      "; nothing was changed. Keep {J} (do not delete it): put back the link file that run wrote "
      "to and run again, or move {J} out of the folder to go on with {D} as it is";
  const std::string whole_but = "holds the whole change of a run that did not finish, but {D} ";
  {
    // Made for another file: the link file put back from a copy since.
    WriteBytes("other.dat", before_);
    const Bytes journal = WholeJournal("other.dat", before_.size(), Change());
    WriteBytes("new/echolink.new", journal);
    ExpectRefused(Run(), before_, journal,
                  whole_but +
                      "is not the file that run wrote to (the journal comes from another folder, or "
                      "{D} was put in place since)" +
                      keep);
  }
  {
    // The file grown beyond any slot of the change.
    const Bytes grown = Concat({before_, Link(kX, 99)});
    WriteBytes("new/echolink.dat", grown);
    const Bytes journal = WholeJournal("new/echolink.dat", before_.size(), Change());
    WriteBytes("new/echolink.new", journal);
    ExpectRefused(Run(), grown, journal, whole_but + "is no longer of a length that run can have left" + keep);
  }
  {
    // Not whole, beside a file no longer of the length that run found.
    WriteBytes("new/echolink.dat", before_);
    Bytes journal = WholeJournal("new/echolink.dat", before_.size() - kLinkSize, Change());
    journal.resize(journal.size() - 1);
    WriteBytes("new/echolink.new", journal);
    ExpectRefused(Run(), before_, journal,
                  "holds the start of the change of a run that stopped before it changed {D}, but "
                  "{D} is no longer as that run found it; nothing was changed. Keep "
                  "{J} (do not delete it): move it out of the folder to go on with "
                  "{D} as it is");
  }
  {
    // Not a journal of this program.
    WriteBytes("new/echolink.dat", before_);
    const Bytes journal(200, 'x');
    WriteBytes("new/echolink.new", journal);
    ExpectRefused(Run(), before_, journal,
                  "does not hold what a tamup link run leaves; neither it nor {D} was changed. It "
                  "may be a file of yours: move it out of the folder (do not delete it), then run again");
  }
}

// tamdump shows what a stopped run left: the head and seal, and each entry
// with its slot and steps.
TEST_F(LinkJournalTest, TamdumpShowsTheHeadAndEveryEntryOfBothJournals) {
  for (const std::string name : {"echolink", "fecholnk"}) {
    SCOPED_TRACE(name);
    const std::string path = "new/" + name + ".new";
    WriteBytes(path, WholeJournal("new/echolink.dat", before_.size(), Change(), "tamup " + name + ".new"));
    const RunResult r = RunTamdump({"--fields=Mark,OldLength,EntryBytes,Key,Address,Slot,Steps", path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u + 3u) << r.out;
    EXPECT_NE(lines[1].find("\"tamup " + name + ".new\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("204"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("168"), std::string::npos) << lines[1];
    EXPECT_NE(lines[4].find("1:1/6"), std::string::npos) << lines[4];
    EXPECT_NE(lines[4].find(" 3 "), std::string::npos) << lines[4];
    EXPECT_NE(lines[4].find("0x01"), std::string::npos) << lines[4];
  }
}

}  // namespace
}  // namespace tamup::test
