/*
 * Checks how EchoLinkStore turns lists of addresses into fixed-size link records and keeps them in
 * a file shared by many tags. Most tests select a tag, add links from text, save, and compare the
 * whole file byte for byte with records built here by hand, so a wrong offset, order or leftover
 * byte shows up. Others walk the list with the cursor and look at the store's public fields, which
 * hold the link the cursor stands on. SelectTag loads a tag's links into the list, and AddLinks
 * adds to what is there, so a test that wants to replace them calls Clear in between.
 */
#include "library/echo_link_store.h"

#include <filesystem>
#include <optional>

#include "library/checksum.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

// The size of one record in the file. Link fills bytes 0 to 49, and byte 50 keeps what a new
// RecordImage holds.
constexpr std::size_t kLinkSize = 51;
// A record holds the CRC-32 of its tag and not the tag itself. The keys are made from the
// upper-case spelling, and selecting "area.a" must lead to the same key.
const std::uint32_t kA = StringCrc32("AREA.A");
const std::uint32_t kB = StringCrc32("AREA.B");

// Every mark starts at 0, so a test names just the ones it sets, as in {.less = 1, .bang = 1}.
struct Marks {
  std::uint8_t less = 0, greater = 0, bang = 0, extra1 = 0;
};

// A link record built field by field at its offsets.
RecordImage Link(std::uint32_t key, std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point = 0,
                 const std::string& domain = "", Marks marks = {}) {
  RecordImage r(kLinkSize);
  // The first two bytes tell whether the slot is in use: 0 for a link, 1 for a free slot as
  // FreeSlot builds it.
  r.Put16(0, 0);
  r.Put32(2, key);
  r.Put16(6, zone);
  r.Put16(8, net);
  r.Put16(10, node);
  r.Put16(12, point);
  // The domain field takes 32 bytes but at most 31 characters of text, which is why the tests
  // expect longer domains to be cut to 31.
  r.PutText(14, 32, domain);
  r.Put8(46, marks.less);
  r.Put8(47, marks.greater);
  r.Put8(48, marks.bang);
  r.Put8(49, marks.extra1);
  return r;
}

// All but the flag is as in a new image. Since files are compared whole, a slot that Save frees
// must also lose its old key and address; setting the flag alone would fail the tests.
RecordImage FreeSlot() {
  RecordImage r(kLinkSize);
  r.Put16(0, 1);
  return r;
}

// Whether AddLinks added a link; it must not fail.
bool Added(EchoLinkStore& store, std::string_view text) {
  // Starts as true so that a call that adds nothing passes only if AddLinks itself writes false.
  bool added = true;
  EXPECT_TRUE(store.AddLinks(text, &added).ok());
  return added;
}

// The texts of what the store told, each of which must name its link file.
std::vector<std::string> TextsOf(EchoLinkStore& store) {
  std::vector<std::string> texts;
  for (const FileWarning& warning : store.TakeWarnings()) {
    EXPECT_EQ(warning.file, Native(store.path()));
    texts.push_back(warning.text);
  }
  return texts;
}

// The links of `texts` for `tag`, saved into a file of their own.
struct Saved {
  // The whole link file as it was after Save.
  Bytes file;
  std::vector<std::string> warnings;
};

Saved SaveLinks(platform::Env& env, EchoLinkVariant variant, const std::string& tag,
                const std::vector<std::string>& texts) {
  // A file left by an earlier case would offer its slots to this one, so it goes first. The store
  // made here serves only to give the path.
  std::filesystem::remove(EchoLinkStore(env, variant).path());
  EchoLinkStore store(env, variant);
  EXPECT_TRUE(store.SelectTag(tag).ok());
  store.Clear();
  // One store takes all the texts in turn, which is what lets zone and net carry over between
  // them. A token without an address must give a warning and still return ok.
  for (const std::string& text : texts) EXPECT_TRUE(store.AddLinks(text).ok());
  Saved saved;
  // Taken before Save, so these are the warnings of loading and adding; one that Save gave would
  // not be seen here.
  saved.warnings = TextsOf(store);
  EXPECT_TRUE(store.Save().ok());
  saved.file = ReadBytes(store.path());
  return saved;
}

class EchoLinkStoreTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // The tests that name the folder new write the link file straight into it.
    std::filesystem::create_directories("new");
  }
};

TEST_F(EchoLinkStoreTest, ThePathIsTheDirectoryABackslashAndTheFileName) {
  struct Case {
    EchoLinkVariant variant;
    const char* directory;
    const char* path;
  };
  // The variant chooses the file name. A backslash is put in between only when the directory is
  // not empty and does not already end in a slash or backslash, so "new/" keeps its own slash.
  const Case cases[] = {
      {EchoLinkVariant::MessageAreas, "", "echolink.dat"},
      {EchoLinkVariant::MessageAreas, "C:\\NEW", "C:\\NEW\\echolink.dat"},
      {EchoLinkVariant::MessageAreas, "C:\\NEW\\", "C:\\NEW\\echolink.dat"},
      {EchoLinkVariant::FileAreas, "new/", "new/fecholnk.dat"},
      {EchoLinkVariant::FileAreas, "", "fecholnk.dat"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EchoLinkStore(env(), c.variant, c.directory).path(), c.path);
  }
}

TEST_F(EchoLinkStoreTest, AFolderOfAnyLengthHoldsTheFile) {
  // The folder's path has 161 characters. The second store reads the file back, so both saving and
  // loading must cope with that length.
  const std::string folder = std::string(80, 'd') + "/" + std::string(80, 'e');
  std::filesystem::create_directories(folder);
  EchoLinkStore store(env(), EchoLinkVariant::MessageAreas, folder);
  ASSERT_TRUE(store.SelectTag("AREA.A").ok());
  ASSERT_TRUE(Added(store, "1:2/3"));
  ASSERT_TRUE(store.Save().ok());
  EXPECT_EQ(ReadBytes(folder + "/echolink.dat"), Concat({Link(kA, 1, 2, 3)}));
  EchoLinkStore again(env(), EchoLinkVariant::MessageAreas, folder);
  ASSERT_TRUE(again.SelectTag("AREA.A").ok());
  EXPECT_EQ(again.Links.Count(), 1u);
}

TEST_F(EchoLinkStoreTest, TheThreeTokenExampleInBothVariants) {
  struct Case {
    EchoLinkVariant variant;
    std::vector<RecordImage> links;
  };
  // The token ".1" gives only a point. For message areas the node is not carried over, so it
  // becomes 2:332/0.1 and sorts first; for file areas the node 403 is kept, which gives
  // 2:332/403.1 and sorts last.
  const Case cases[] = {
      {EchoLinkVariant::MessageAreas, {Link(kA, 2, 332, 0, 1), Link(kA, 2, 332, 402), Link(kA, 2, 332, 403)}},
      {EchoLinkVariant::FileAreas, {Link(kA, 2, 332, 402), Link(kA, 2, 332, 403), Link(kA, 2, 332, 403, 1)}},
  };
  for (const Case& c : cases) {
    const Saved saved = SaveLinks(env(), c.variant, "area.a", {"2:332/402 403 .1"});
    EXPECT_EQ(saved.file, Concat(c.links)) << "variant " << static_cast<int>(c.variant);
    EXPECT_TRUE(saved.warnings.empty());
  }
}

TEST_F(EchoLinkStoreTest, TokensGiveLinksInAddressOrder) {
  const std::string long_domain(40, 'd');
  struct Case {
    std::vector<std::string> texts;
    std::vector<RecordImage> links;
    std::vector<std::string> warnings;
  };
  // The expected links stand in file order, sorted by zone, net, node and then point, so "3:1/1
  // 1:5/5 1:5/4.2 1:5/4" is saved as 1:5/4, 1:5/4.2, 1:5/5, 3:1/1. The list with a NUL is built
  // with its length of 12, because without it the string would already end at the NUL and the test
  // would prove nothing.
  const Case cases[] = {
      {{"2:332/402 2:332/402"}, {Link(kA, 2, 332, 402)}, {}},
      // A token that leaves out zone and net is not found, so it is added again.
      {{"2:332/402 402"}, {Link(kA, 2, 332, 402), Link(kA, 2, 332, 402)}, {}},
      {{"<!1:2/3"}, {Link(kA, 1, 2, 3, 0, "", {.less = 1, .bang = 1})}, {}},
      // A link found again keeps the marks it was first written with.
      {{">1:2/3 <1:2/3"}, {Link(kA, 1, 2, 3, 0, "", {.greater = 1})}, {}},
      {{"1:2/3@othernet"}, {Link(kA, 1, 2, 3, 0, "othernet")}, {}},
      // A domain is never carried over, also not from a link found again.
      {{"1:2/3@othernet 1:2/3 4"}, {Link(kA, 1, 2, 3, 0, "othernet"), Link(kA, 1, 2, 4)}, {}},
      // A list ends at its NUL.
      {{std::string("1:2/3\0 1:2/4", 12)}, {Link(kA, 1, 2, 3)}, {}},
      // An equal address goes after the ones already there.
      {{"2:332/402 <402"}, {Link(kA, 2, 332, 402), Link(kA, 2, 332, 402, 0, "", {.less = 1})}, {}},
      {{"3:1/1 1:5/5 1:5/4.2 1:5/4"},
       {Link(kA, 1, 5, 4), Link(kA, 1, 5, 4, 2), Link(kA, 1, 5, 5), Link(kA, 3, 1, 1)},
       {}},
      // Zone and net carry over from one list to the next.
      {{"2:332/100", "101", "  7:8/9   10  "},
       {Link(kA, 2, 332, 100), Link(kA, 2, 332, 101), Link(kA, 7, 8, 9), Link(kA, 7, 8, 10)},
       {}},
      {{"abc 1:2/3 <>!"},
       {Link(kA, 1, 2, 3)},
       {"a link holds no address and was skipped: was \"abc\", now \"\"",
        "a link holds no address and was skipped: was \"<>!\", now \"\""}},
      {{"1:2/3@" + long_domain},
       {Link(kA, 1, 2, 3, 0, std::string(31, 'd'))},
       {"the domain of link 1:2/3 was cut to 31 characters: was \"" + long_domain + "\", now \"" +
        std::string(31, 'd') + "\""}},
      // The link is named by its address as it is now, with what it carried over.
      {{"1:2/3 4.5@" + long_domain},
       {Link(kA, 1, 2, 3), Link(kA, 1, 2, 4, 5, std::string(31, 'd'))},
       {"the domain of link 1:2/4.5 was cut to 31 characters: was \"" + long_domain + "\", now \"" +
        std::string(31, 'd') + "\""}},
      {{"", "", ""}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts[0]);
    const Saved saved = SaveLinks(env(), EchoLinkVariant::MessageAreas, "AREA.A", c.texts);
    EXPECT_EQ(saved.file, Concat(c.links));
    EXPECT_EQ(saved.warnings, c.warnings);
  }
}

TEST_F(EchoLinkStoreTest, AddLinksTellsWhetherALinkWasAdded) {
  EchoLinkStore store(env(), EchoLinkVariant::MessageAreas);
  EXPECT_FALSE(Added(store, ""));
  // A skipped token is no failure: the call succeeds with a warning and tells that nothing was
  // added.
  EXPECT_FALSE(Added(store, "abc"));
  EXPECT_TRUE(Added(store, "1:2/3"));
  EXPECT_FALSE(Added(store, "1:2/3")) << "found, so not added";
  EXPECT_EQ(store.Links.Count(), 1);
}

// A list holds 65535 records at most; a link beyond them is a failure, not
// a link silently left out.
TEST_F(EchoLinkStoreTest, ALinkBeyondWhatTheListHoldsFailsAddLinks) {
  EchoLinkStore store(env(), EchoLinkVariant::MessageAreas);
  std::string text;
  for (int node = 0; node < 65535; ++node) {
    // The nets run from 1 to 256 and the nodes from 0 to 255, so all 65535 addresses differ. An
    // address given twice with its zone and net would be found instead of added, and the list
    // would not fill up.
    text += "1:" + std::to_string(node / 256 + 1) + "/" + std::to_string(node % 256) + " ";
  }
  EXPECT_TRUE(Added(store, text));
  ASSERT_EQ(store.Links.Count(), 65535);
  bool added = true;
  // The list is full, so already the first address fails. added goes in as true and must come back
  // false, and the count must stay as it was.
  const platform::Status s = store.AddLinks("9:9/9 9:9/10", &added);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.path(), "echolink.dat");
  EXPECT_EQ(s.cause(), "cannot hold the links of one area at once (65535 at most)");
  EXPECT_FALSE(added);
  EXPECT_EQ(store.Links.Count(), 65535);
}

TEST_F(EchoLinkStoreTest, ATagWithMoreLinksThanTheListHoldsFailsSelectTag) {
  std::vector<RecordImage> links;
  // 65536 records of one tag, one more than the list can hold. The load must fail and leave the
  // list empty; keeping the first 65535 would let a later Save lose the last link.
  for (int node = 0; node < 65536; ++node) {
    links.push_back(Link(kA, 1, static_cast<std::uint16_t>(node / 256 + 1), static_cast<std::uint16_t>(node % 256)));
  }
  WriteRecords("echolink.dat", links);
  EchoLinkStore store(env(), EchoLinkVariant::MessageAreas);
  const platform::Status s = store.SelectTag("AREA.A");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.path(), "echolink.dat");
  EXPECT_EQ(s.cause(), "holds more links of one tag than can be held at once (65535 at most)");
  EXPECT_EQ(store.Links.Count(), 0);
}

TEST_F(EchoLinkStoreTest, SaveReplacesTheTagsLinksAndKeepsOtherTags) {
  const RecordImage a1 = Link(kA, 9, 9, 1), a2 = Link(kA, 9, 9, 2), a3 = Link(kA, 9, 9, 3);
  const RecordImage b1 = Link(kB, 5, 5, 1), b2 = Link(kB, 5, 5, 2);
  const RecordImage l1 = Link(kA, 1, 1, 1), l2 = Link(kA, 1, 1, 2), l3 = Link(kA, 1, 1, 3);
  struct Case {
    const char* name;
    std::optional<Bytes> before;  // none: the file does not exist
    const char* links;
    Bytes after;
    std::vector<std::string> warnings;
  };
  // One whole record of 51 bytes followed by 20 stray bytes. Save must put the new link at offset
  // 51, over the stray bytes, or every later record would be out of step.
  Bytes partial = Concat({b1});
  partial.insert(partial.end(), 20, 0x77);
  // Save puts the new links, in sorted order, into slots that are free or belong to the tag, frees
  // the tag's slots left over and appends what does not fit. In the third case 1:1/1 takes the
  // free slot 0, 1:1/2 takes slot 2 that a1 had, and 1:1/3 goes to the end, while b1 stays in slot
  // 1.
  const Case cases[] = {
      {"three A then two B", Concat({a1, a2, a3, b1, b2}), "1:1/1 1:1/2", Concat({l1, l2, FreeSlot(), b1, b2}), {}},
      {"empty lists free the tag's slots", Concat({a1, b1, a2}), "", Concat({FreeSlot(), b1, FreeSlot()}), {}},
      {"free slots are taken in file order",
       Concat({FreeSlot(), b1, a1}),
       "1:1/1 1:1/2 1:1/3",
       Concat({l1, b1, l2, l3}),
       {}},
      {"a missing file is created", std::nullopt, "1:1/2 1:1/1", Concat({l1, l2}), {}},
      {"a partial record is dropped",
       partial,
       "1:1/1",
       Concat({b1, l1}),
       {"the last 20 bytes were not a whole link record and were dropped"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the file of the one before; the case with no earlier contents
    // depends on it.
    std::filesystem::remove("new/echolink.dat");
    if (c.before) WriteBytes("new/echolink.dat", *c.before);
    EchoLinkStore store(env(), EchoLinkVariant::MessageAreas, "new\\");
    ASSERT_TRUE(store.SelectTag("area.a").ok());
    store.Clear();
    ASSERT_TRUE(store.AddLinks(c.links).ok());
    ASSERT_TRUE(store.Save().ok());
    EXPECT_EQ(ReadBytes("new/echolink.dat"), c.after);
    // Taken after Save, so this covers the warnings of loading, adding and saving together.
    EXPECT_EQ(TextsOf(store), c.warnings);
  }
}

TEST_F(EchoLinkStoreTest, SelectTagLoadsTheTagsWholeRecordsInFileOrderWhateverTheCase) {
  // The links of tag A stand in the file as 3:1/1 and then 1:1/1. Loading must keep that order;
  // sorting is done when links are added.
  Bytes file = Concat({Link(kA, 3, 1, 1), Link(kB, 1, 1, 1), FreeSlot(), Link(kA, 1, 1, 1, 0, "", {.bang = 1})});
  const RecordImage cut = Link(kA, 2, 2, 2);
  // 50 of the 51 bytes, and its key is that of tag A, so only the missing last byte keeps it out.
  file.insert(file.end(), cut.data(), cut.data() + 50);  // a partial record is never a link
  WriteBytes("echolink.dat", file);
  EchoLinkStore store(env(), EchoLinkVariant::MessageAreas);
  // The same store selects the tag three times. The count stays 2 and the cursor is back on the
  // first link, so SelectTag replaces the list and does not add to it.
  for (const char* tag : {"AREA.A", "area.a", "Area.A"}) {
    ASSERT_TRUE(store.SelectTag(tag).ok());
    EXPECT_EQ(store.Key, kA);
    EXPECT_EQ(store.Links.Count(), 2);
    EXPECT_EQ(store.Text.str(), "3:1/1");
    EXPECT_EQ(store.DisplayText.str(), "3:1/1");
    ASSERT_TRUE(store.NextLink());
    EXPECT_EQ(store.Text.str(), "1:1/1");
    EXPECT_EQ(store.BangMark, 1);
    EXPECT_FALSE(store.NextLink());
  }
  EXPECT_EQ(ReadBytes("echolink.dat"), file) << "loading changes nothing";
  ASSERT_TRUE(store.SelectTag("NO.SUCH.TAG").ok());
  EXPECT_EQ(store.Links.Count(), 0);
  std::filesystem::remove("echolink.dat");
  ASSERT_TRUE(store.SelectTag("AREA.A").ok()) << "a missing file holds no links";
  EXPECT_EQ(store.Links.Count(), 0);
}

// More records than one chunk holds: record i is a link of tag A when i % 3
// is 0, of tag B when it is 1, and a free slot when it is 2.
TEST_F(EchoLinkStoreTest, SlotsAreTakenAndFreedAcrossChunks) {
  // The three cases cover leftover slots, too few slots and no links at all. Of 64 records 43 can
  // be taken, so 10 links fit and A's other slots become free. Of 70 records 47 can be taken, so 3
  // of the 50 links are appended. With 33 records and no links all 11 slots of A are freed.
  struct Case {
    std::size_t records;
    std::size_t links;
  };
  for (const Case c : {Case{64, 10}, Case{70, 50}, Case{33, 0}}) {
    SCOPED_TRACE(std::to_string(c.records) + " records, " + std::to_string(c.links) + " links");
    std::vector<RecordImage> before;
    for (std::size_t i = 0; i < c.records; ++i) {
      const auto n = static_cast<std::uint16_t>(i);
      before.push_back(i % 3 == 0 ? Link(kA, 9, 9, n) : i % 3 == 1 ? Link(kB, 8, 8, n) : FreeSlot());
    }
    WriteRecords("echolink.dat", before);
    std::string text;
    std::vector<RecordImage> links;
    for (std::size_t i = 0; i < c.links; ++i) {
      // The nodes rise from 100, so the order in which the links are written here is also the
      // sorted order in which Save must place them.
      text += "1:2/" + std::to_string(100 + i) + " ";
      links.push_back(Link(kA, 1, 2, static_cast<std::uint16_t>(100 + i)));
    }
    // The links fill the slots of tag A and the free slots in file order,
    // A's slots left over become free, and the rest is appended.
    std::vector<RecordImage> after;
    std::size_t next = 0;
    for (std::size_t i = 0; i < c.records; ++i) {
      // Every record not of tag B is a slot to take, whether it was A's or free. Once the links
      // run out, A's slots turn into free slots and the others stay as they were.
      if (i % 3 != 1 && next < links.size()) {
        after.push_back(links[next++]);
      } else {
        after.push_back(i % 3 == 0 ? FreeSlot() : before[i]);
      }
    }
    after.insert(after.end(), links.begin() + static_cast<std::ptrdiff_t>(next), links.end());

    EchoLinkStore store(env(), EchoLinkVariant::MessageAreas);
    ASSERT_TRUE(store.SelectTag("AREA.A").ok());
    // Rounded up, because record 0 is already one of A's: 64 records hold 22 links of tag A.
    EXPECT_EQ(store.Links.Count(), (c.records + 2) / 3) << "every chunk is read";
    store.Clear();
    ASSERT_TRUE(store.AddLinks(text).ok());
    ASSERT_TRUE(store.Save().ok());
    EXPECT_EQ(ReadBytes("echolink.dat"), Concat(after));
    ASSERT_TRUE(store.SelectTag("AREA.A").ok());
    EXPECT_EQ(store.Links.Count(), c.links);
  }
}

TEST_F(EchoLinkStoreTest, WalkingShowsEachLinkShortRelativeToTheOneBefore) {
  struct Step {
    const char* op;
    bool moved;
    const char* text;
    const char* display;
  };
  // DisplayText leaves out the leading parts that equal the link before, but from the first part
  // that differs it shows all that follow: from 1:1/3.4 to 1:2/3 it is "2/3", although the node is
  // 3 in both. A point of 0 is left out, except that an equal address shows ".0" so that the text
  // is not empty. A step past the end returns false and leaves the cursor and both texts alone.
  const Step steps[] = {
      {"First", true, "1:1/1", "1:1/1"},      {"Next", true, "1:1/1", ".0"},  // the same address once more, with a mark
      {"Next", true, "1:1/1.5", ".5"},        {"Next", true, "1:1/2", "2"},
      {"Next", true, "1:1/3.4", "3.4"},       {"Next", true, "1:2/3", "2/3"},
      {"Next", true, "1:3/3.1", "3/3.1"},     {"Next", true, "2:1/1", "2:1/1"},
      {"Next", true, "3:5/6.7", "3:5/6.7"},   {"Next", false, "3:5/6.7", "3:5/6.7"},
      {"Previous", true, "2:1/1", "3:5/6.7"},  // stepping back leaves DisplayText alone
  };
  EchoLinkStore store(env(), EchoLinkVariant::MessageAreas);
  // Given in falling order, so the walk also shows the sorting. "<1/1" takes its zone from the
  // token before; as it leaves out the zone it is not found but added again, after the equal
  // 1:1/1.
  ASSERT_TRUE(store.AddLinks("3:5/6.7 2:1/1 1:3/3.1 1:2/3 1:1/3.4 1:1/2 1:1/1.5 1:1/1 <1/1").ok());
  for (const Step& s : steps) {
    const std::string op = s.op;
    SCOPED_TRACE(op + " to " + s.text);
    const bool moved = op == "First" ? store.FirstLink() : op == "Next" ? store.NextLink() : store.PreviousLink();
    EXPECT_EQ(moved, s.moved);
    EXPECT_EQ(store.Text.str(), s.text);
    EXPECT_EQ(store.DisplayText.str(), s.display);
  }
}

TEST_F(EchoLinkStoreTest, InModeOneAPointShowsNothing) {
  EchoLinkStore store(env(), EchoLinkVariant::MessageAreas);
  // Mode changes DisplayText alone; Text still gives the full address with its point. The link
  // before still counts even if it showed nothing, so 1:1/3 after 1:1/1.2 is "3" and not "1:1/3".
  store.Mode = 1;
  ASSERT_TRUE(store.AddLinks("1:1/1.2 1:1/3 1:1/3.4").ok());
  ASSERT_TRUE(store.FirstLink());
  EXPECT_EQ(store.DisplayText.str(), "");
  ASSERT_TRUE(store.NextLink());
  EXPECT_EQ(store.DisplayText.str(), "3");
  ASSERT_TRUE(store.NextLink());
  EXPECT_EQ(store.Text.str(), "1:1/3.4");
  EXPECT_EQ(store.DisplayText.str(), "");
}

TEST_F(EchoLinkStoreTest, UpdateAndRemoveChangeTheLinkUnderTheCursor) {
  EchoLinkStore store(env(), EchoLinkVariant::MessageAreas);
  ASSERT_TRUE(store.SelectTag("AREA.A").ok());
  ASSERT_TRUE(store.AddLinks("1:1/1 1:1/2 1:1/3").ok());
  ASSERT_TRUE(store.FirstLink());
  ASSERT_TRUE(store.NextLink());
  // The fields are a working copy of the link under the cursor. The list, and with it the next
  // Save, sees the change only after UpdateCurrent.
  store.Node = 9;
  store.BangMark = 1;
  ASSERT_TRUE(store.UpdateCurrent());  // in place: the list is not sorted again
  ASSERT_TRUE(store.Save().ok());
  const RecordImage l1 = Link(kA, 1, 1, 1), l9 = Link(kA, 1, 1, 9, 0, "", {.bang = 1}), l3 = Link(kA, 1, 1, 3);
  EXPECT_EQ(ReadBytes("echolink.dat"), Concat({l1, l9, l3}));
  ASSERT_TRUE(store.FirstLink());
  store.RemoveCurrent();
  ASSERT_TRUE(store.Save().ok());
  // The second Save works without selecting the tag again. Two links go into the three slots of
  // the first Save, so both move up by one and the last slot becomes free.
  EXPECT_EQ(ReadBytes("echolink.dat"), Concat({l9, l3, FreeSlot()}));
  // Empties the list behind the cursor's back. UpdateCurrent must then return false, and
  // RemoveCurrent must cope with having nothing to remove.
  store.Links.Clear();
  EXPECT_FALSE(store.UpdateCurrent());
  store.RemoveCurrent();
  EXPECT_FALSE(store.FirstLink());
}

TEST_F(EchoLinkStoreTest, ClearKeepsKeyModeAndDisplayTextAndExtraMarkOneCarriesOver) {
  WriteRecords("echolink.dat", {Link(kA, 1, 2, 3, 0, "net", {.less = 1, .extra1 = 1})});
  EchoLinkStore store(env(), EchoLinkVariant::MessageAreas);
  store.Mode = 1;
  ASSERT_TRUE(store.SelectTag("AREA.A").ok());
  // Without Clear the loaded link is found, and the next link takes its
  // first further mark.
  EXPECT_TRUE(Added(store, "1:2/3 1:2/4"));
  EXPECT_EQ(store.Links.Count(), 2);
  ASSERT_TRUE(store.Save().ok());
  EXPECT_EQ(ReadBytes("echolink.dat"),
            Concat({Link(kA, 1, 2, 3, 0, "net", {.less = 1, .extra1 = 1}), Link(kA, 1, 2, 4, 0, "", {.extra1 = 1})}));
  // Puts the cursor on 1:2/3@net, so that Clear has filled fields to empty and a DisplayText to
  // keep.
  ASSERT_TRUE(store.FirstLink());
  store.Clear();
  EXPECT_EQ(store.Links.Count(), 0);
  EXPECT_EQ(store.Key, kA);
  EXPECT_EQ(store.Mode, 1);
  EXPECT_EQ(store.DisplayText.str(), "1:2/3@net");
  EXPECT_EQ(store.Zone + store.Net + store.Node + store.Point, 0);
  EXPECT_EQ(store.Domain.str(), "");
  EXPECT_EQ(store.Text.str(), "");
  EXPECT_EQ(store.LessMark + store.GreaterMark + store.BangMark + store.ExtraMark1 + store.ExtraMark2, 0);
}

}  // namespace
}  // namespace tamup::test
