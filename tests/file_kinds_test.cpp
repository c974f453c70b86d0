#include "library/file_kinds.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "driver/kind_table.h"
#include "dump/kinds.h"
#include "library/checksum.h"
#include "library/echo_link_store.h"
#include "library/event_store.h"
#include "library/file_area_store.h"
#include "library/folder_check.h"
#include "library/limits_store.h"
#include "library/msg_area_store.h"
#include "library/node_store.h"
#include "library/packer_store.h"
#include "library/stats_store.h"
#include "library/user_store.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

class FileKindsTest : public ScratchTest {};

// The files of the release, by the names the sysop knows them by.
constexpr const char* kKnown[] = {"msg.dat",    "msg.idx",   "file.dat",     "file.idx",     "users.dat",
                                  "users.idx",  "stats.dat", "echolink.dat", "fecholnk.dat", "events.dat",
                                  "limits.dat", "nodes.dat", "packer.dat"};

TEST_F(FileKindsTest, EachFileOfTheReleaseHasOneKindInTheOrderACheckReportsThem) {
  // An assertion that stops the test, because the loop indexes NewKinds() by the positions of the
  // known names.
  ASSERT_EQ(NewKinds().size(), std::size(kKnown));
  for (std::size_t i = 0; i < std::size(kKnown); ++i) {
    EXPECT_EQ(NewKinds()[i].name, kKnown[i]);
    // The addresses are compared, so a lookup by name must return the table's own entry and not an
    // equal copy.
    EXPECT_EQ(&NewKind(kKnown[i]), &NewKinds()[i]);
  }
}

TEST_F(FileKindsTest, EveryFieldTheTableNamesIsAFieldOfItsKind) {
  for (const FileKind& kind : NewKinds()) {
    SCOPED_TRACE(kind.name);
    for (const std::string& name : kind.NamedFields()) EXPECT_NE(FindField(kind.fields, name), nullptr) << name;
    if (kind.is_index()) {
      // The lookup gives a null pointer for a name the table lacks, so the result is asserted
      // before it is used.
      const FileKind* data = NewKindNamed(kind.data_name);
      ASSERT_NE(data, nullptr);
      // An index must lead straight to records; one that named another index would have no data
      // file behind it.
      EXPECT_FALSE(data->is_index());
      for (const KeyPair& key : kind.keys) EXPECT_NE(FindField(data->fields, key.record_field), nullptr);
    }
    if (!kind.areas_name.empty()) {
      const FileKind* areas = NewKindNamed(kind.areas_name);
      ASSERT_NE(areas, nullptr);
      // The links of such a file are matched by tag, so the area file it names must itself have a
      // tag field. For echolink.dat this is the EchoTag of msg.dat.
      EXPECT_NE(FindField(areas->fields, areas->tag_field), nullptr);
    }
  }
}

TEST_F(FileKindsTest, TheRulesOfTheCheckComeFromTheTable) {
  std::set<std::string> unique, tagged, linked, indexed;
  for (const FileKind& kind : NewKinds()) {
    if (!kind.unique_field.empty()) unique.insert(kind.name + " " + kind.unique_field + " " + kind.unique_word);
    if (!kind.tag_field.empty()) tagged.insert(kind.name + " " + kind.tag_field);
    if (!kind.areas_name.empty()) linked.insert(kind.name + " " + kind.areas_name);
    if (kind.is_index()) indexed.insert(kind.name + " " + kind.data_name + " " + kind.offset_field);
  }
  EXPECT_EQ(unique, (std::set<std::string>{"msg.dat Key key", "file.dat Key key", "users.dat Name name"}));
  EXPECT_EQ(tagged, (std::set<std::string>{"msg.dat EchoTag", "file.dat EchoTag"}));
  EXPECT_EQ(linked, (std::set<std::string>{"echolink.dat msg.dat", "fecholnk.dat file.dat"}));
  EXPECT_EQ(indexed, (std::set<std::string>{"msg.idx msg.dat Offset", "file.idx file.dat Offset",
                                            "users.idx users.dat Offset"}));
}

// A check resolves every field it reads before it opens a file, so that a
// field renamed without the check stops here rather than in a check of a
// folder that holds that file.
TEST_F(FileKindsTest, EveryFieldTheCheckReadsIsResolvedBeforeAnyFileIsRead) {
  std::filesystem::create_directory("empty");
  const FolderCheck check = CheckFolder(env(), "empty");
  EXPECT_TRUE(check.holds_no_file());
  // A file that is absent still has its entry in the result, so the count equals the number of
  // kinds even though the folder is empty.
  EXPECT_EQ(check.files.size(), NewKinds().size());
}

TEST_F(FileKindsTest, TheStoresNameTheirFilesByTheTable) {
  std::set<std::string> named = {
      MsgAreaStore(env(), "new/", warnings()).files().data_path(),
      MsgAreaStore(env(), "new/", warnings()).files().index_path(),
      FileAreaStore(env(), "new/", warnings()).files().data_path(),
      FileAreaStore(env(), "new/", warnings()).files().index_path(),
      UserStore(env(), "new/", warnings()).files().data_path(),
      UserStore(env(), "new/", warnings()).files().index_path(),
      EchoLinkStore(env(), EchoLinkVariant::MessageAreas, "new/").path(),
      EchoLinkStore(env(), EchoLinkVariant::FileAreas, "new/").path(),
      NodeStore(env(), "new/").data_path(),
      PackerStore(env(), "new/", warnings()).path(),
  };
  for (const std::string& name : named) {
    SCOPED_TRACE(name);
    ASSERT_EQ(name.rfind("new/", 0), 0u);
    EXPECT_NE(NewKindNamed(name.substr(4)), nullptr);
  }
  EXPECT_EQ(named.size(), 10u);
}

// ---- the kind table of tamup ----

TEST(KindTableTest, EveryFileOfTheReleaseIsWrittenByOneKindAndEveryOldFileIsOneTamdumpReads) {
  std::map<std::string, std::string> writer;
  for (const KindRow& row : KindTable()) {
    SCOPED_TRACE(row.keyword());
    for (const WrittenFile& file : row.writes) {
      EXPECT_NE(NewKindNamed(file.name), nullptr) << file.name;
      EXPECT_TRUE(writer.emplace(file.name, row.keyword()).second) << file.name << " has two writers";
    }
    for (const OldFile& old : row.reads) {
      const FileKind* kind = dump::KindNamed(old.name, true);
      ASSERT_NE(kind, nullptr) << old.name;
      EXPECT_EQ(kind->record_size, old.record_size) << old.name;
    }
  }
  EXPECT_EQ(writer.size(), NewKinds().size());
}

TEST(KindTableTest, KeywordsAreLowerCaseAndUniqueAndMigrateHasAPlaceForEveryKind) {
  std::set<std::string_view> keywords;
  std::set<int> places;
  for (const KindRow& row : KindTable()) {
    for (std::string_view keyword : row.keywords) {
      EXPECT_EQ(LowerCase(keyword), keyword);
      EXPECT_TRUE(keywords.insert(keyword).second) << keyword;
      std::string_view matched;
      EXPECT_EQ(KindNamed(UpperCase(keyword), &matched), &row);
      EXPECT_EQ(matched, keyword);
    }
    places.insert(row.migrate_order);
  }
  EXPECT_EQ(places.size(), KindTable().size());
  EXPECT_EQ(*places.begin(), 1);
  EXPECT_EQ(*places.rbegin(), static_cast<int>(KindTable().size()));
  EXPECT_EQ(KindNamed("migrate"), nullptr) << "migrate is no kind of its own";
}

// An index is appended in step with its data file, by the same kind.
TEST(KindTableTest, AnIndexIsAppendedInStepWithItsDataFileByTheSameKind) {
  for (const KindRow& row : KindTable()) {
    for (const WrittenFile& file : row.writes) {
      const FileKind& kind = NewKind(file.name);
      if (!kind.is_index()) continue;
      SCOPED_TRACE(file.name);
      EXPECT_EQ(file.durability, Durability::AppendedInStep);
      const auto data = std::find_if(row.writes.begin(), row.writes.end(),
                                     [&](const WrittenFile& other) { return other.name == kind.data_name; });
      ASSERT_NE(data, row.writes.end());
      EXPECT_EQ(data->durability, Durability::AppendedInStep);
      EXPECT_LT(data - row.writes.begin(), &file - row.writes.data()) << "the data file comes first";
    }
  }
}

}  // namespace
}  // namespace tamup::test
