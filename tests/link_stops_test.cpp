// The link conversions stopped, failed or cut at every point: every other
// tag's records stay where they were, and the next run puts every tag right.

#include <algorithm>
#include <filesystem>
#include <set>

#include "library/link_journal.h"
#include "tests/support/crash_states.h"
#include "tests/support/legacy_areas.h"
#include "tests/support/link_files.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

// The same fixture, its own suite, so that each file instantiates its own.
class LinkStopsTest : public LinkConversionTest {};

INSTANTIATE_TEST_SUITE_P(Kinds, LinkStopsTest, ::testing::Values(kEchoLinks, kFileLinks),
                         [](const auto& info) { return std::string(info.param.keyword); });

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

TEST_P(LinkStopsTest, AFailureAtAnyPointLeavesEveryOtherTagsRecordsAsTheyWere) {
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
            const std::string journal = Native(journal_path());
            const bool whole_change = r.err.find(journal + " holds the whole change") != std::string::npos;
            EXPECT_TRUE(whole_change || r.err.find(journal) != std::string::npos || after == converted) << r.err;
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
TEST_P(LinkStopsTest, ARunStoppedAtAnyWriteIsPutRightByRunningItAgain) {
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
TEST_P(LinkStopsTest, ARunCutAtAnyByteOfAWriteIsPutRightByRunningItAgain) {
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
TEST_P(LinkStopsTest, APowerCutAtAnyPageOfASlotsRewriteLeavesNoLinkOfATagNoAreaNames) {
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

}  // namespace
}  // namespace tamup::test
