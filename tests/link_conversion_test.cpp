#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <set>

#include "library/checksum.h"
#include "library/echo_link_store.h"
#include "tests/support/legacy_areas.h"
#include "tests/support/link_files.h"
#include "tests/support/reference_files.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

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
