#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <set>

#include "library/checksum.h"
#include "library/echo_link_store.h"
#include "library/link_journal.h"
#include "tests/support/crash_states.h"
#include "tests/support/legacy_areas.h"
#include "tests/support/reference_files.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLinkSize = 51;
const std::uint32_t kA = StringCrc32("AREA.A");
const std::uint32_t kB = StringCrc32("AREA.B");
const std::uint32_t kC = StringCrc32("AREA.C");
const std::uint32_t kX = StringCrc32("NOT.NAMED");

struct LinkKind {
  const char* keyword;
  const char* areas_file;
  const char* link_file;
  RecordImage (*area)(const Area&);
  EchoLinkVariant variant;
  // Whether the conversion takes the area's links.
  bool (*linked)(const Area&);
};

void PrintTo(const LinkKind& kind, std::ostream* out) { *out << kind.keyword; }

const LinkKind kEchoLinks{
    "echolink", "sysmsg.dat", "echolink.dat", MsgArea, EchoLinkVariant::MessageAreas, [](const Area& a) {
      return a.echo_mail && !a.tag.empty();
    }};
const LinkKind kFileLinks{
    "filelink", "sysfile.dat", "fecholnk.dat", FileArea, EchoLinkVariant::FileAreas, [](const Area& a) {
      return !a.tag.empty();
    }};

RecordImage Link(std::uint32_t key, std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                 std::uint16_t point = 0) {
  RecordImage r(kLinkSize);
  r.Put32(2, key);
  r.Put16(6, zone);
  r.Put16(8, net);
  r.Put16(10, node);
  r.Put16(12, point);
  return r;
}

RecordImage FreeSlot() {
  RecordImage r(kLinkSize);
  r.Put16(0, 1);
  return r;
}

// The slot rule of a link file in its plainest form, for the tests to hold
// the store's bytes to: the tag's links take, in list order, the slots of
// the tag and the free slots, in file order; the tag's slots left over are
// freed, and so is a free slot that holds more than its status; the links
// that find no slot are appended. A partial record at the end goes first.
Bytes SavedPlainly(const Bytes& file, std::uint32_t key, const std::vector<Bytes>& links) {
  Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / kLinkSize * kLinkSize));
  const RecordImage free_slot = FreeSlot();
  std::size_t next = 0;
  for (std::size_t at = 0; at < out.size(); at += kLinkSize) {
    RecordImage slot(kLinkSize);
    std::copy_n(out.begin() + static_cast<std::ptrdiff_t>(at), kLinkSize, slot.data());
    const bool free = slot.Get16(0) == 1;
    const bool own = slot.Get32(2) == key;
    const std::uint8_t* goal = nullptr;
    if (next < links.size() && (own || free)) {
      goal = links[next++].data();
    } else if (own || free) {
      goal = free_slot.data();
    }
    if (goal != nullptr) std::copy_n(goal, kLinkSize, out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  for (; next < links.size(); ++next) out.insert(out.end(), links[next].begin(), links[next].end());
  return out;
}

// The links the store holds, in its order.
std::vector<Bytes> LinksHeld(EchoLinkStore& store) {
  std::vector<Bytes> links;
  for (const std::uint8_t* link = store.Links.First(); link != nullptr; link = store.Links.Next()) {
    links.emplace_back(link, link + kLinkSize);
  }
  return links;
}

std::vector<RecordImage> Records(const Bytes& file) {
  std::vector<RecordImage> records;
  for (std::size_t at = 0; at + kLinkSize <= file.size(); at += kLinkSize) {
    RecordImage r(kLinkSize);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), kLinkSize, r.data());
    records.push_back(r);
  }
  return records;
}

class LinkConversionTest : public ScratchTest, public ::testing::WithParamInterface<LinkKind> {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("old");
    fs::create_directories("new");
  }

  const LinkKind& kind() const { return GetParam(); }
  std::string areas_path() const { return std::string("old/") + kind().areas_file; }
  std::string link_path() const { return std::string("new/") + kind().link_file; }
  // The journal a run leaves beside the link file when it is stopped.
  std::string journal_path() const { return LinksJournalPath(link_path()); }

  // What a run says of the journal a stopped run left: the start of a
  // change discarded, or a whole one finished.
  std::vector<std::string> JournalWarnings() const {
    if (!Exists(journal_path()) || fs::file_size(journal_path()) == 0) return {};
    const std::string prefix = "tamup: warning: " + journal_path() + ": held ";
    return {prefix + std::to_string(fs::file_size(journal_path())) + " bytes of a run that stopped before it changed " +
                link_path() + "; discarded, so that run changed no link",
            prefix + "the whole change of a run that did not finish; " + link_path() + " was completed from it first"};
  }

  void WriteAreas(const std::vector<Area>& areas) const {
    std::vector<RecordImage> records;
    for (const Area& a : areas) records.push_back(kind().area(a));
    WriteRecords(areas_path(), records);
  }

  RunResult Run(const std::string& to = "new/") const { return RunTamup(env(), {kind().keyword, "old/", to}); }

  // Converts `areas` into a link file that held `before`: it must hold the
  // bytes the plain rule gives when the areas are saved one by one.
  void ExpectTheBytesOfSavingAreaByArea(const Bytes& before, const std::vector<Area>& areas) const {
    PlaceFile(link_path(), before);
    WriteAreas(areas);
    Bytes expected = before;
    EchoLinkStore store(env(), kind().variant, "ref/");
    for (const Area& a : areas) {
      if (!kind().linked(a)) continue;
      store.SetTag(a.tag);
      store.Clear();
      for (const std::string& text : a.links) ASSERT_TRUE(store.AddLinks(text).ok());
      expected = SavedPlainly(expected, store.Key, LinksHeld(store));
    }
    ASSERT_EQ(Run().status, 0);
    EXPECT_TRUE(ReadBytes(link_path()) == expected) << "the link file differs from the plain rule's";
  }

  // Saves `areas` into an image of a link file that held `before`, written
  // `batch` records at a time, as the conversion saves them: the file must
  // hold the bytes the plain rule gives when the areas are saved one by one.
  void ExpectBatchesGiveTheBytesOfSavingAreaByArea(const Bytes& before, const std::vector<Area>& areas,
                                                   std::size_t batch) const {
    PlaceFile(link_path(), before);
    Bytes expected = before;
    EchoLinkStore store(env(), kind().variant, "new/");
    EchoLinkImage image(env(), store.path(), batch);
    for (const Area& a : areas) {
      if (!kind().linked(a)) continue;
      store.SetTag(a.tag);
      store.Clear();
      for (const std::string& text : a.links) ASSERT_TRUE(store.AddLinks(text).ok());
      ASSERT_TRUE(store.SaveTo(image).ok());
      expected = SavedPlainly(expected, store.Key, LinksHeld(store));
    }
    ASSERT_TRUE(image.Write().ok());
    EXPECT_TRUE(ReadBytes(link_path()) == expected) << "the link file differs from the plain rule's";
  }

  // The records of one tag, in address order whatever their slots.
  std::vector<Bytes> LinksOf(std::uint32_t key) const {
    std::vector<Bytes> links;
    for (const RecordImage& r : Records(ReadBytes(link_path()))) {
      if (r.Get16(0) == 0 && r.Get32(2) == key) links.emplace_back(r.data(), r.data() + r.size());
    }
    std::sort(links.begin(), links.end());
    return links;
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, LinkConversionTest, ::testing::Values(kEchoLinks, kFileLinks),
                         [](const auto& info) { return std::string(info.param.keyword); });

TEST_P(LinkConversionTest, EachTaggedAreaReplacesItsTagsLinksAndOtherTagsStay) {
  WriteRecords(link_path(), {Link(kX, 7, 7, 7), Link(kA, 9, 9, 9), FreeSlot()});
  WriteAreas({
      {1, "", {"1:1/1", "", ""}},
      {2, "area.a", {"2:2/3 2:2/2", "", ""}},
      {3, "AREA.C", {"", "", "3:3/3"}},
  });
  const RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadBytes(link_path()),
            Concat({Link(kX, 7, 7, 7), Link(kA, 2, 2, 2), Link(kA, 2, 2, 3), Link(kC, 3, 3, 3)}));
}

using EchoLinkConversionTest = ScratchTest;

TEST_F(EchoLinkConversionTest, AMessageAreaWithoutTheEchoMailFlagIsPassedOver) {
  fs::create_directories("old");
  const Bytes before = Concat({Link(kA, 9, 9, 9)});
  WriteBytes("echolink.dat", before);
  WriteRecords("old/sysmsg.dat", {MsgArea({1, "AREA.A", {"1:1/1", "", ""}, false})});
  const RunResult r = RunTamup(env(), {"echolink", "old/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes("echolink.dat"), before);
}

TEST_P(LinkConversionTest, EmptyListsFreeTheTagsSlots) {
  WriteRecords(link_path(), {Link(kA, 1, 1, 1), Link(kX, 7, 7, 7), Link(kA, 1, 1, 2)});
  WriteAreas({{1, "AREA.A", {"", "", ""}}});
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(ReadBytes(link_path()), Concat({FreeSlot(), Link(kX, 7, 7, 7), FreeSlot()}));
}

TEST_P(LinkConversionTest, ZoneAndNetCarryOverWithinAnAreaButNotAcrossAreas) {
  WriteAreas({
      {1, "AREA.A", {"2:332/100", "101", ""}},
      {2, "AREA.B", {"5 .1", "", ""}},
  });
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(LinksOf(kA), (std::vector<Bytes>{Concat({Link(kA, 2, 332, 100)}), Concat({Link(kA, 2, 332, 101)})}));
  // Message areas give a link without a node node 0, file areas the node before.
  const RecordImage point = kind().area == MsgArea ? Link(kB, 0, 0, 0, 1) : Link(kB, 0, 0, 5, 1);
  std::vector<Bytes> b = {Concat({Link(kB, 0, 0, 5)}), Concat({point})};
  std::sort(b.begin(), b.end());
  EXPECT_EQ(LinksOf(kB), b);
}

TEST_P(LinkConversionTest, TheLaterOfTwoTagsDifferingInCaseWins) {
  WriteAreas({
      {1, "area.a", {"1:1/1", "", ""}},
      {2, "AREA.A", {"2:2/2", "", ""}},
  });
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(ReadBytes(link_path()), Concat({Link(kA, 2, 2, 2)}));
}

TEST_P(LinkConversionTest, RunningTwiceLeavesEveryTagTheSameLinks) {
  WriteRecords(link_path(), {Link(kA, 1, 1, 1), FreeSlot(), Link(kX, 7, 7, 7), Link(kB, 3, 3, 3), Link(kA, 1, 1, 2)});
  WriteAreas({
      {1, "AREA.A", {"4:4/4 5 6", "<4:4/7", ""}},
      {2, "AREA.B", {"", "", ""}},
      {3, "AREA.C", {"1:2/3 1:2/3 4", "", ""}},
  });
  ASSERT_EQ(Run().status, 0);
  const std::array once = {LinksOf(kA), LinksOf(kB), LinksOf(kC), LinksOf(kX)};
  EXPECT_EQ(once[0].size(), 4u);
  EXPECT_EQ(once[1].size(), 0u);
  EXPECT_EQ(once[2].size(), 2u);
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ((std::array{LinksOf(kA), LinksOf(kB), LinksOf(kC), LinksOf(kX)}), once);
  EXPECT_EQ(RecordAt(link_path(), kLinkSize, 2), Link(kX, 7, 7, 7));
}

TEST_P(LinkConversionTest, SkippedAndCutLinksAndAPartialRecordAreWarnedOf) {
  const std::string domain(40, 'd');
  Bytes before = Concat({Link(kX, 7, 7, 7)});
  before.insert(before.end(), 10, 0x55);
  WriteBytes(link_path(), before);
  WriteAreas({{7, "AREA.A", {"junk 1:2/3@" + domain, "", ""}}});
  const RunResult r = Run("new");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string area = "tamup: warning: " + areas_path() + " area 7 (Area 7): ";
  EXPECT_EQ(r.ErrorLines(), (std::vector<std::string>{
                                area + "a link holds no address and was skipped: was \"junk\", now \"\"",
                                area + "the domain of link 1:2/3 was cut to 31 characters: was \"" + domain +
                                    "\", now \"" + domain.substr(0, 31) + "\"",
                                "tamup: warning: " + Native("new/" + std::string(kind().link_file)) +
                                    ": the last 10 bytes were not a whole link record and were dropped",
                            }));
  RecordImage link = Link(kA, 1, 2, 3);
  link.PutText(14, 32, domain);
  EXPECT_EQ(ReadBytes(link_path()), Concat({Link(kX, 7, 7, 7), link}));
}

TEST_P(LinkConversionTest, AMissingAreasFileIsAnErrorAndTheLinkFileIsUntouched) {
  const Bytes before = Concat({Link(kA, 1, 1, 1)});
  WriteBytes(link_path(), before);
  RunResult r = Run();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamup: " + Native(areas_path()) + ": No such file or directory\n");
  EXPECT_EQ(ReadBytes(link_path()), before);
  fs::remove(link_path());
  EXPECT_EQ(Run().status, 2);
  EXPECT_TRUE(fs::is_empty("new"));
}

TEST_P(LinkConversionTest, ALongFolderGetsTheLinkFile) {
  const std::string folder = std::string(80, 'd') + "/" + std::string(80, 'e') + "/";
  fs::create_directories(folder);
  WriteAreas({{1, "AREA.A", {"1:1/1", "", ""}}});
  const RunResult r = Run(folder);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadBytes(folder + kind().link_file), Concat({Link(kA, 1, 1, 1)}));
}

// 40 records, so that the tags' slots lie in two chunks: every fourth is a
// link of a tag no area names, the others belong to tags A and B or are free.
// Tag A gets more links than it has slots, B loses all of its links and C is
// new, so a run writes in place, frees slots and appends.
struct MixedTags {
  std::vector<RecordImage> before;
  std::vector<Area> areas;
};

// The old links of A and B end in a mark, which a record written over them
// in part would keep.
MixedTags MixedTagsFixture() {
  MixedTags mixed;
  for (std::uint16_t i = 0; i < 40; ++i) {
    RecordImage records[] = {Link(kX, 7, 7, i), Link(kA, 9, 9, i), FreeSlot(), Link(kB, 8, 8, i)};
    records[1].Put8(50, 1);
    records[3].Put8(50, 1);
    mixed.before.push_back(records[i % 4]);
  }
  std::string first = "1:2/100", second = "116";
  for (int node = 101; node < 116; ++node) first += " " + std::to_string(node);
  for (int node = 117; node < 132; ++node) second += " " + std::to_string(node);
  mixed.areas = {
      {1, "AREA.A", {first, second, ""}},
      {2, "AREA.B", {"", "", ""}},
      {3, "AREA.C", {"3:3/3 3:3/4", "", ""}},
  };
  return mixed;
}

// The links of one tag in file order.
std::vector<RecordImage> InFileOrder(const Bytes& file, std::uint32_t key) {
  std::vector<RecordImage> links;
  for (const RecordImage& r : Records(file)) {
    if (r.Get16(0) == 0 && r.Get32(2) == key) links.push_back(r);
  }
  return links;
}

TEST_P(LinkConversionTest, AFailureAtAnyPointLeavesEveryOtherTagsRecordsAsTheyWere) {
  const MixedTags mixed = MixedTagsFixture();
  const std::vector<RecordImage>& before = mixed.before;
  const std::vector<Area>& areas = mixed.areas;
  const auto restore = [&] {
    WriteRecords(link_path(), before);
    WriteAreas(areas);
    fs::remove(journal_path());
  };
  restore();
  ASSERT_EQ(Run().status, 0);
  const Bytes converted = ReadBytes(link_path());
  ASSERT_GT(converted.size(), Concat(before).size()) << "the fixture must make the run append";
  const Bytes legacy = ReadBytes(areas_path());

  for (faults::Kind fault : kFaultKinds) {
    const unsigned points = ForEveryFailurePoint(
        env(), fault, restore, [&] { Run(); },
        [&](unsigned n) {
          SCOPED_TRACE("failure point " + std::to_string(n));
          const RunResult r = ForgetLeftLocks(Run());
          const Bytes after = ReadBytes(link_path());
          EXPECT_EQ(ReadBytes(areas_path()), legacy);
          const bool journal_left = Exists(journal_path());
          EXPECT_EQ(std::distance(fs::directory_iterator("new"), fs::directory_iterator{}), journal_left ? 2 : 1);
          // A journal stays when the change could not be written whole (the
          // failure says so) or could not be removed: the next run puts
          // every tag right from it.
          if (journal_left) {
            const bool whole_change = r.err.find(journal_path() + " holds the whole change") != std::string::npos;
            EXPECT_TRUE(whole_change || r.err.find(journal_path()) != std::string::npos || after == converted) << r.err;
            const RunResult again = Run();
            EXPECT_EQ(again.status, 0) << again.err;
            const Bytes finished = ReadBytes(link_path());
            for (const std::uint32_t key : {kA, kB, kC}) {
              EXPECT_EQ(InFileOrder(finished, key), InFileOrder(converted, key)) << key;
            }
            EXPECT_FALSE(Exists(journal_path()));
          }
          if (r.status == 0) {
            // Only closing the old file, which was only read, may fail unseen.
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(after, converted);
            return;
          }
          EXPECT_EQ(r.status, 2);
          EXPECT_EQ(r.ErrorLines().size(), 1u) << r.err;
          // A change cut short in the link file is finished from the journal.
          if (!journal_left) {
            ASSERT_EQ(after.size() % kLinkSize, 0u);
          }
          ASSERT_GE(after.size(), Concat(before).size());
          const std::vector<RecordImage> records = Records(after);
          for (std::size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i));
            if (i < before.size() && i % 4 == 0) {
              EXPECT_EQ(records[i], before[i]);
            } else {
              const std::uint32_t key = records[i].Get32(2);
              EXPECT_TRUE(records[i].Get16(0) == 1 || key == kA || key == kB || key == kC);
            }
          }
        });
    EXPECT_GE(points, 4u);
  }
}

// A stopped run may leave the tags it names with a mix of old and new links,
// a torn record among them and a partial one at the end; every other tag's
// records stay in place. Running it again gives every tag the links of a run
// that was not stopped, and leaves whole records only.
TEST_P(LinkConversionTest, ARunStoppedAtAnyWriteIsPutRightByRunningItAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "runs are stopped in a child process, which needs fork";
#endif
  const MixedTags mixed = MixedTagsFixture();
  const auto restore = [&] {
    WriteRecords(link_path(), mixed.before);
    WriteAreas(mixed.areas);
    fs::remove(journal_path());
  };
  restore();
  ASSERT_EQ(Run().status, 0);
  const Bytes converted = ReadBytes(link_path());
  const std::uint32_t named[] = {kA, kB, kC};

  for (faults::Kind stop : kStopKinds) {
    const unsigned points = ForEveryStopPoint(env(), stop, restore, {kind().keyword, "old/", "new/"}, [&](unsigned n) {
      SCOPED_TRACE("stopped at write " + std::to_string(n));
      const auto others_in_place = [&](const Bytes& file) {
        ASSERT_GE(file.size(), Concat(mixed.before).size());
        const std::vector<RecordImage> records = Records(file);
        for (std::size_t i = 0; i < mixed.before.size(); i += 4) EXPECT_EQ(records[i], mixed.before[i]) << i;
      };
      const Bytes stopped = ReadBytes(link_path());
      others_in_place(stopped);
      const std::vector<std::string> journal_warnings = JournalWarnings();
      std::vector<std::string> warnings;
      if (stopped.size() % kLinkSize != 0) {
        warnings.push_back("tamup: warning: " + link_path() + ": the last " +
                           std::to_string(stopped.size() % kLinkSize) +
                           " bytes were not a whole link record and were dropped");
      }

      const RunResult r = Run();
      EXPECT_EQ(r.status, 0);
      // A journal left is discarded or finished first, and says which.
      std::vector<std::string> said = r.ErrorLines();
      if (!journal_warnings.empty()) {
        ASSERT_FALSE(said.empty());
        EXPECT_TRUE(said.front() == journal_warnings[0] || said.front() == journal_warnings[1]) << said.front();
        // A whole journal gives the file its whole length again.
        if (said.front() == journal_warnings[1]) warnings.clear();
        said.erase(said.begin());
      }
      EXPECT_EQ(said, warnings);
      EXPECT_FALSE(Exists(journal_path()));
      const Bytes after = ReadBytes(link_path());
      others_in_place(after);
      EXPECT_EQ(after.size() % kLinkSize, 0u);
      for (std::uint32_t key : named) EXPECT_EQ(InFileOrder(after, key), InFileOrder(converted, key)) << key;
      for (const RecordImage& r : Records(after)) {
        EXPECT_TRUE(r.Get16(0) == 0 || r == FreeSlot()) << "a free slot is all zero but its status";
      }
    });
    EXPECT_GE(points, 3u);
  }
}

// Five pages of records: every fourth a link of a tag no area names, the
// others links of six tags (marked, so that a record written over in part
// shows it) or now and then free. Two tags lose their links, four gain some
// and two are new, so that links go, links of one tag take the slots of
// another and links are appended.
MixedTags PagesOfTagsFixture() {
  const auto tag = [](unsigned i) { return "TAG." + std::to_string(i); };
  MixedTags pages;
  for (std::uint16_t i = 0; i < 400; ++i) {
    RecordImage r = Link(StringCrc32(tag(i / 4 % 6)), 9, 9, i);
    r.Put8(50, 1);
    if (i % 4 == 0) r = Link(kX, 7, 7, i);
    if (i % 23 == 5) r = FreeSlot();
    pages.before.push_back(r);
  }
  // 57 links: three lists of 19 nodes of one net.
  const auto links = [](unsigned net) {
    std::array<std::string, 3> lists;
    for (unsigned node = 100; node < 157; ++node) {
      std::string& list = lists[(node - 100) / 19];
      list += list.empty() ? std::to_string(net) + ":" + std::to_string(net) + "/" + std::to_string(node)
                           : " " + std::to_string(node);
    }
    return lists;
  };
  for (unsigned i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
    pages.areas.push_back(
        {static_cast<std::int16_t>(i + 1), tag(i), i == 0 || i == 2 ? std::array<std::string, 3>{} : links(i + 1)});
  }
  return pages;
}

// A kill during a write of many pages cuts it at a page of the file, and a
// write can be cut at any byte: inside the status or key of a record too.
// Wherever a write is cut, no record is left that links a tag no area names
// (bar the links of other tags that were there), and running again gives
// every tag the links of a run that was not stopped and leaves whole records
// and clear free slots only.
TEST_P(LinkConversionTest, ARunCutAtAnyByteOfAWriteIsPutRightByRunningItAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "runs are stopped in a child process, which needs fork";
#endif
  const MixedTags pages = PagesOfTagsFixture();
  const auto restore = [&] {
    WriteRecords(link_path(), pages.before);
    WriteAreas(pages.areas);
    fs::remove(journal_path());
  };
  restore();
  ASSERT_EQ(Run().status, 0);
  const Bytes converted = ReadBytes(link_path());
  ASSERT_GT(converted.size(), Concat(pages.before).size()) << "the fixture must make the run append";
  std::set<std::uint32_t> named;
  for (const Area& a : pages.areas) named.insert(StringCrc32(a.tag));

  const auto cuts = [&](const faults::WriteNote& write) {
    std::vector<std::size_t> at;
    if (write.name != link_path() && write.name != journal_path()) return at;
    for (std::uint64_t page = (write.offset / 4096 + 1) * 4096; page < write.offset + write.size; page += 4096) {
      at.push_back(static_cast<std::size_t>(page - write.offset));
    }
    for (std::size_t in_record : {1u, 2u, 3u, 4u, 5u, 6u, 30u}) {
      if (in_record < write.size) at.push_back(in_record);
    }
    if (write.size > kLinkSize) {
      const std::size_t last = write.size - kLinkSize;
      at.insert(at.end(), {last + 1, last + 3, last + 5});
    }
    return at;
  };
  // Whole records only: each a link of a named tag, a free slot or a record
  // of another tag in its old place.
  const auto no_stray_links = [&](const Bytes& file) {
    const std::vector<RecordImage> records = Records(file);
    ASSERT_GE(records.size(), pages.before.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (i < pages.before.size() && i % 4 == 0 && i % 23 != 5) {
        EXPECT_EQ(records[i], pages.before[i]) << "record " << i;
      } else if (records[i].Get16(0) != 1) {
        EXPECT_TRUE(named.contains(records[i].Get32(2))) << "record " << i << " links a tag no area names";
      }
    }
  };
  const unsigned points =
      ForEveryCutWrite(env(), cuts, restore, {kind().keyword, "old/", "new/"}, [&](unsigned n, std::size_t kept) {
        SCOPED_TRACE("write " + std::to_string(n) + " cut after " + std::to_string(kept) + " bytes");
        const Bytes stopped = ReadBytes(link_path());
        no_stray_links(stopped);
        const RunResult r = Run();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(Exists(journal_path()));
        const Bytes after = ReadBytes(link_path());
        EXPECT_EQ(after.size() % kLinkSize, 0u);
        no_stray_links(after);
        for (std::uint32_t key : named) EXPECT_EQ(InFileOrder(after, key), InFileOrder(converted, key)) << key;
        for (const RecordImage& record : Records(after)) {
          EXPECT_TRUE(record.Get16(0) == 0 || record == FreeSlot()) << "a free slot is all zero but its status";
        }
      });
  EXPECT_GE(points, 50u);
}

// A power cut keeps what was synced and, of what was written since, any
// 4 KiB page of the file. Slots whose key or status lies across two pages
// change owner here: slot 1044, free, whose key straddles pages 12 and 13,
// and slot 1285, a link of a tag that loses its links and then goes to
// another, whose status straddles pages 15 and 16. Whatever pages a cut at
// any call keeps, the file holds no link of a tag that no area names (bar
// those of the tag that was there), and running again gives every tag the
// links of a run that was not cut.
TEST_P(LinkConversionTest, APowerCutAtAnyPageOfASlotsRewriteLeavesNoLinkOfATagNoAreaNames) {
  std::vector<RecordImage> before;
  for (std::uint16_t i = 0; i < 1300; ++i) before.push_back(Link(kX, 7, 7, i));
  before[1044] = FreeSlot();
  before[1285] = Link(kB, 9, 9, 9);
  const std::vector<Area> areas = {{1, "AREA.B", {}}, {2, "AREA.A", {"1:1/1 2 3", "", ""}}};
  const auto restore = [&] {
    WriteRecords(link_path(), before);
    WriteAreas(areas);
    fs::remove(journal_path());
  };
  restore();
  ASSERT_EQ(Run().status, 0);
  const Bytes converted = ReadBytes(link_path());
  const auto stray_free = [&](const Bytes& file) {
    const std::vector<RecordImage> records = Records(file);
    for (std::size_t i = 0; i < records.size(); ++i) {
      // Nothing but zeros, where the file grew and the pages were lost, is
      // taken for a free slot.
      if (records[i].Get16(0) == 1 || records[i] == RecordImage(kLinkSize)) continue;
      const std::uint32_t key = records[i].Get32(2);
      if (i < before.size() && before[i].Get32(2) == kX && before[i].Get16(0) == 0) {
        EXPECT_EQ(records[i], before[i]) << "record " << i;
      } else {
        EXPECT_TRUE(key == kA || key == kB) << "record " << i << " links a tag no area names";
      }
    }
  };

  restore();
  unsigned states = 0, finished = 0;
  const RunResult first = crash::ForEachCrashState(
      {kind().keyword, "old/", "new/"},
      [&](const crash::CrashState& state, const crash::FolderImage& image, platform::Env& next) {
        SCOPED_TRACE(state.how);
        ++states;
        if (const auto cut = image.files.find(link_path()); cut != image.files.end()) stray_free(cut->second.bytes);
        const RunResult r = RunTamup(next, {kind().keyword, "old/", "new/"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(Exists(journal_path()));
        finished += r.err.find("was completed from it first") != std::string::npos ? 1 : 0;
        const Bytes after = ReadBytes(link_path());
        stray_free(after);
        for (const std::uint32_t key : {kA, kB}) {
          EXPECT_EQ(InFileOrder(after, key), InFileOrder(converted, key)) << key;
        }
      });
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_GT(states, 10u);
  EXPECT_GT(finished, 10u) << "cuts while the link file is written are finished from the journal";
}

// Random link files and areas, seeded so that a failure can be replayed.
class RandomLinks {
 public:
  explicit RandomLinks(unsigned seed) : random_(seed) {}

  // Up to 80 records, so that they span more than one chunk of 32: links of
  // the areas' tags and of one no area names, free slots, free slots and
  // other statuses still holding a key, and now and then a partial record.
  Bytes LinkFile() {
    const std::uint32_t keys[] = {kA, kB, kC, kX};
    Bytes file;
    for (unsigned i = Pick(81); i > 0; --i) {
      const std::uint32_t key = keys[Pick(4)];
      RecordImage r = Link(key, Number(), Number(), Number(), Number());
      switch (Pick(20)) {
        case 0:
          r.Put16(0, 1);
          break;
        case 1:
          r.Put16(0, 2);
          break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
          r = FreeSlot();
          break;
        default:
          break;
      }
      file.insert(file.end(), r.data(), r.data() + r.size());
    }
    if (Pick(5) == 0) file.insert(file.end(), 1 + Pick(kLinkSize - 1), 0x5A);
    return file;
  }

  // Up to 40 areas whose tags repeat, also in other letter cases.
  std::vector<Area> Areas() {
    const char* tags[] = {"AREA.A", "area.a", "Area.A", "AREA.B", "area.b", "AREA.C", ""};
    std::vector<Area> areas;
    for (unsigned i = Pick(41); i > 0; --i) {
      Area a{static_cast<std::int16_t>(areas.size() + 1), tags[Pick(7)], {}, Pick(8) != 0};
      for (std::string& text : a.links) text = LinkText();
      areas.push_back(a);
    }
    return areas;
  }

 private:
  unsigned Pick(unsigned n) { return static_cast<unsigned>(random_() % n); }
  std::uint16_t Number() { return static_cast<std::uint16_t>(Pick(4)); }

  // Few distinct numbers, so that addresses repeat; addresses in full and in
  // part, with marks and domains.
  std::string Token() {
    const char* marks[] = {"", "", "<", ">", "!", "<!"};
    std::string address;
    switch (Pick(5)) {
      case 0:
        address = std::to_string(Number());
        break;
      case 1:
        address = "." + std::to_string(Number());
        break;
      case 2:
        address = std::to_string(Number()) + "/" + std::to_string(Number());
        break;
      default:
        address = std::to_string(Number()) + ":" + std::to_string(Number()) + "/" + std::to_string(Number());
        if (Pick(3) == 0) address += "." + std::to_string(Number());
    }
    if (Pick(8) == 0) address += "@othernet";
    return marks[Pick(6)] + address;
  }

  // What the legacy record holds: at most 79 characters.
  std::string LinkText() {
    std::string text;
    for (unsigned i = Pick(8); i > 0; --i) {
      const std::string token = Token();
      if (text.size() + 1 + token.size() > 79) break;
      text += (Pick(4) == 0 ? "  " : " ") + token;
    }
    return text.substr(0, 79);
  }

  std::mt19937 random_;
};

// The conversion saves all areas into one image of the link file; saving
// them one by one through the store, each reading and rewriting the file,
// must give the same bytes.
TEST_P(LinkConversionTest, SavingAllAreasAtOnceGivesTheBytesOfSavingThemOneByOne) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomLinks random(seed);
    const Bytes before = random.LinkFile();
    ExpectTheBytesOfSavingAreaByArea(before, random.Areas());
    if (HasFatalFailure()) return;
  }
}

// At the size of a large board the image holds thousands of slots and
// keys and writes what was saved several times over: tags met in the order
// in which they lie in the file, tags of their own and tags whose records
// lie apart, links that grow, shrink or go, and free slots taken lowest
// first. Saving area by area through the store must give the same bytes.
TEST_P(LinkConversionTest, ALargeBoardSavedAllAtOnceGivesTheBytesOfSavingItAreaByArea) {
  std::mt19937 random(29);
  const auto pick = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
  const auto tag = [](unsigned i) { return "ECHO." + std::to_string(10000 + i); };
  Bytes before;
  const auto put = [&before](const RecordImage& r) { before.insert(before.end(), r.data(), r.data() + r.size()); };
  for (unsigned i = 0; i < 1500; ++i) {
    const std::uint32_t key = StringCrc32(tag(i));
    for (unsigned n = 1 + pick(10); n > 0; --n) put(Link(key, 2, static_cast<std::uint16_t>(i), pick(900) + 1));
    if (pick(20) == 0) put(FreeSlot());
    if (pick(50) == 0) put(Link(StringCrc32(tag(pick(i + 1))), 1, 1, 1));  // a tag whose records lie apart
  }
  std::vector<Area> areas;
  for (unsigned i = 750; i < 2250; ++i) {
    Area a{static_cast<std::int16_t>(areas.size() + 1), tag(pick(30) == 0 ? pick(2250) : i), {}};
    for (std::string& text : a.links) {
      for (unsigned n = pick(5); n > 0; --n) text += (text.empty() ? "" : " ") + std::to_string(pick(900) + 1);
    }
    if (!a.links[0].empty()) a.links[0] = "2:" + std::to_string(i) + "/" + a.links[0];
    areas.push_back(a);
  }
  ExpectTheBytesOfSavingAreaByArea(before, areas);
}

}  // namespace
}  // namespace tamup::test

namespace tamup::test {
namespace {

// Link files whose slots do not lie as a run of the conversion leaves them:
// every other slot free, the slots in a random order, and one tag given by
// many areas, its lists alternately long and short. Each is saved by the
// conversion, and in batches of a few records (so that batches are written
// while tags are still being saved: close together, spread over the file,
// appended), and must give the bytes of saving area by area.
struct SlotShape {
  const char* name;
  Bytes (*before)(const Bytes& links);
  bool one_tag;
};

Bytes Scattered(const Bytes& links) {
  Bytes file;
  for (const Bytes& r : SplitRecords(links, kLinkSize)) {
    file.insert(file.end(), r.begin(), r.end());
    const RecordImage free_slot = FreeSlot();
    file.insert(file.end(), free_slot.data(), free_slot.data() + kLinkSize);
  }
  return file;
}

Bytes Shuffled(const Bytes& links) {
  std::vector<Bytes> records = SplitRecords(links, kLinkSize);
  std::shuffle(records.begin(), records.end(), std::mt19937(11));
  Bytes file;
  for (const Bytes& r : records) file.insert(file.end(), r.begin(), r.end());
  return file;
}

Bytes AsLeft(const Bytes& links) { return links; }

const SlotShape kShapes[] = {
    {"scattered", Scattered, false}, {"shuffled", Shuffled, false}, {"one tag given many times", AsLeft, true}};

TEST_P(LinkConversionTest, SlotsScatteredShuffledOrGivenManyTimesGiveTheBytesOfSavingAreaByArea) {
  std::mt19937 random(41);
  const auto pick = [&random](unsigned n) { return static_cast<unsigned>(random() % n); };
  const auto tag = [](unsigned i) { return "ECHO." + std::to_string(10000 + i); };
  // 300 tags of up to eight links each, and the areas of half of them and
  // of as many new ones, each with a list that grows, shrinks or goes.
  Bytes links;
  for (unsigned i = 0; i < 300; ++i) {
    const std::uint32_t key = StringCrc32(tag(i));
    for (unsigned n = 1 + pick(8); n > 0; --n) {
      const RecordImage r = Link(key, 2, static_cast<std::uint16_t>(i), pick(900) + 1);
      links.insert(links.end(), r.data(), r.data() + r.size());
    }
  }
  const auto lists = [&](unsigned i, unsigned most) {
    std::array<std::string, 3> texts;
    for (std::string& text : texts) {
      for (unsigned n = pick(most + 1); n > 0; --n) text += (text.empty() ? "" : " ") + std::to_string(pick(900) + 1);
    }
    if (!texts[0].empty()) texts[0] = "2:" + std::to_string(i) + "/" + texts[0];
    return texts;
  };
  for (const SlotShape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    std::vector<Area> areas;
    for (unsigned i = 150; i < 450; ++i) {
      const unsigned given = shape.one_tag ? 7 : i;
      const unsigned most = shape.one_tag ? (i % 2 == 0 ? 15 : 1) : 5;
      areas.push_back({static_cast<std::int16_t>(areas.size() + 1), tag(given), lists(given, most)});
    }
    const Bytes before = shape.before(links);
    ExpectTheBytesOfSavingAreaByArea(before, areas);
    for (std::size_t batch : {1u, 7u, 64u}) {
      SCOPED_TRACE("batches of " + std::to_string(batch));
      ExpectBatchesGiveTheBytesOfSavingAreaByArea(before, areas, batch);
    }
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tamup::test
