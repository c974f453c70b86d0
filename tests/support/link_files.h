#pragma once

// Test support: the link kinds, link records as the tests write them, the
// plain rule of the slots and the fixture of the link conversions' tests.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "library/checksum.h"
#include "library/echo_link_store.h"
#include "library/link_journal.h"
#include "tests/support/legacy_areas.h"
#include "tests/support/reference_files.h"
#include "tests/support/scratch.h"

namespace tamup::test {

inline constexpr std::size_t kLinkSize = 51;
inline const std::uint32_t kA = StringCrc32("AREA.A");
inline const std::uint32_t kB = StringCrc32("AREA.B");
inline const std::uint32_t kC = StringCrc32("AREA.C");
inline const std::uint32_t kX = StringCrc32("NOT.NAMED");

struct LinkKind {
  const char* keyword;
  const char* areas_file;
  const char* link_file;
  RecordImage (*area)(const Area&);
  EchoLinkVariant variant;
  // Whether the conversion takes the area's links.
  bool (*linked)(const Area&);
};

inline void PrintTo(const LinkKind& kind, std::ostream* out) { *out << kind.keyword; }

inline const LinkKind kEchoLinks{
    "echolink", "sysmsg.dat", "echolink.dat", MsgArea, EchoLinkVariant::MessageAreas, [](const Area& a) {
      return a.echo_mail && !a.tag.empty();
    }};
inline const LinkKind kFileLinks{
    "filelink", "sysfile.dat", "fecholnk.dat", FileArea, EchoLinkVariant::FileAreas, [](const Area& a) {
      return !a.tag.empty();
    }};

inline RecordImage Link(std::uint32_t key, std::uint16_t zone, std::uint16_t net, std::uint16_t node,
                        std::uint16_t point = 0) {
  RecordImage r(kLinkSize);
  r.Put32(2, key);
  r.Put16(6, zone);
  r.Put16(8, net);
  r.Put16(10, node);
  r.Put16(12, point);
  return r;
}

inline RecordImage FreeSlot() {
  RecordImage r(kLinkSize);
  r.Put16(0, 1);
  return r;
}

// The slot rule of a link file in its plainest form, for the tests to hold
// the store's bytes to: the tag's links take, in list order, the slots of
// the tag and the free slots, in file order; the tag's slots left over are
// freed, and so is a free slot that holds more than its status; the links
// that find no slot are appended. A partial record at the end goes first.
inline Bytes SavedPlainly(const Bytes& file, std::uint32_t key, const std::vector<Bytes>& links) {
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
inline std::vector<Bytes> LinksHeld(EchoLinkStore& store) {
  std::vector<Bytes> links;
  for (const std::uint8_t* link = store.Links.First(); link != nullptr; link = store.Links.Next()) {
    links.emplace_back(link, link + kLinkSize);
  }
  return links;
}

inline std::vector<RecordImage> Records(const Bytes& file) {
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
    std::filesystem::create_directories("old");
    std::filesystem::create_directories("new");
  }

  const LinkKind& kind() const { return GetParam(); }
  std::string areas_path() const { return std::string("old/") + kind().areas_file; }
  std::string link_path() const { return std::string("new/") + kind().link_file; }
  // The journal a run leaves beside the link file when it is stopped.
  std::string journal_path() const { return LinksJournalPath(link_path()); }

  // What a run says of the journal a stopped run left: the start of a
  // change discarded, or a whole one finished.
  std::vector<std::string> JournalWarnings() const {
    if (!Exists(journal_path()) || std::filesystem::file_size(journal_path()) == 0) return {};
    const std::string prefix = "tamup: warning: " + Native(journal_path()) + ": held ";
    return {prefix + std::to_string(std::filesystem::file_size(journal_path())) +
                " bytes of a run that stopped before it changed " + Native(link_path()) +
                "; discarded, so that run changed no link",
            prefix + "the whole change of a run that did not finish; " + Native(link_path()) +
                " was completed from it first"};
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

}  // namespace tamup::test
