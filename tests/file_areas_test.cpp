#include <filesystem>

#include "legacy/file_area.h"
#include "library/file_area_store.h"
#include "tests/support/scratch.h"
#include "tests/support/texts.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecord = 738;
constexpr std::size_t kEntry = 32;

class FileAreasTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("old");
    fs::create_directories("new");
  }
};

TEST_F(FileAreasTest, ARecordAddedRightAfterClearHoldsOnlyItsSizeAndTheSetOption) {
  FileAreaStore store(env(), "new/", warnings());
  for (auto* text : {&store.DownloadPath, &store.UploadPath, &store.Name}) *text = "x";
  store.Key = "x";
  store.EchoTag = "x";
  store.FirstLevel = store.SecondLevel = store.ThirdLevel = 9;
  store.FirstFlags = store.FirstExtraFlags = store.SecondFlags = store.SecondExtraFlags = 9;
  store.ThirdFlags = store.ThirdExtraFlags = store.FileCount = 9;
  store.Clear();
  ASSERT_TRUE(store.Add().ok());
  ASSERT_TRUE(store.Close().ok());
  Bytes expected(kRecord, 0);
  expected[0] = 738 & 0xFF;
  expected[1] = 738 >> 8;
  expected[435] = 1;
  EXPECT_EQ(ReadBytes("new/file.dat"), expected);
  EXPECT_EQ(ReadBytes("new/file.idx"), Bytes(kEntry, 0));
}

TEST_F(FileAreasTest, EntriesPointAtTheirRecordsAndTheFolderIsKeptAsGiven) {
  fs::remove_all("new");
  fs::create_directories("NEW");
  FileAreaStore store(env(), "NEW/", warnings());
  EXPECT_EQ(store.files().data_path(), "NEW/file.dat");
  EXPECT_EQ(store.files().index_path(), "NEW/file.idx");
  for (const char* key : {"A", "B", "C"}) {
    store.Clear();
    Put(store.Key, key);
    ASSERT_TRUE(store.Add().ok());
  }
  ASSERT_TRUE(store.Close().ok());
  ASSERT_EQ(ReadBytes("NEW/file.dat").size(), 3 * kRecord);
  ASSERT_EQ(ReadBytes("NEW/file.idx").size(), 3 * kEntry);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(RecordAt("NEW/file.idx", kEntry, i).Get32(26), i * kRecord);
}

TEST_F(FileAreasTest, AConvertedAreaHasEveryFieldAtItsOffsetTheOldSecondGroupAsThird) {
  RecordImage old(640);
  for (std::size_t i = 0; i < old.size(); ++i) old.Put8(i, 0xEE);  // bytes the conversion does not read
  old.PutText(0, 70, "Tools");
  old.Put16(70, 7);
  old.PutText(72, 40, "C:\\UP\\");
  old.PutText(112, 93, "C:\\FILES\\TOOLS");
  old.Put8(205, 0xC8);
  old.Put32(206, 0x81020304);
  old.Put8(210, 0xFA);
  old.Put32(211, 0xF0E0D0C0);
  // The trailing spaces are dropped on the way: the key is expected as "TOOLS" in both the record
  // and the index entry.
  old.PutText(235, 21, "TOOLS  ");
  old.PutText(256, 32, "TOOLS.ECHO");
  old.PutText(288, 80, "2:331/101 102");
  WriteRecords("old/sysfile.dat", {old});
  const RunResult r = RunTamup({"file", "old/", "new/", "-N"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  RecordImage expected(kRecord);
  expected.Put16(0, 738);
  expected.PutText(2, 128, "Tools");
  expected.PutText(130, 16, "TOOLS");
  expected.Put16(146, 0xC8);
  expected.Put32(148, 0x81020304);
  // The old second group, at 210 and 211, lands at 166 and 168. The bytes between the first group
  // and this one stay zero, as do all others not set here, so a stray 0xEE or the old link text
  // would fail the comparison.
  expected.Put16(166, 0xFA);
  expected.Put32(168, 0xF0E0D0C0);
  expected.PutText(177, 128, "C:\\FILES\\TOOLS");
  expected.PutText(305, 128, "C:\\UP\\");
  expected.Put8(435, 1);
  expected.PutText(544, 64, "TOOLS.ECHO");
  EXPECT_EQ(RecordAt("new/file.dat", kRecord, 0), expected);
  RecordImage entry(kEntry);
  entry.PutText(0, 16, "TOOLS");
  entry.Put16(16, 0xC8);
  entry.Put32(18, 0x81020304);
  EXPECT_EQ(RecordAt("new/file.idx", kEntry, 0), entry);
}

TEST_F(FileAreasTest, AnAreaWithAnEmptyNameAndEmptyPathsIsStillConverted) {
  legacy::LegacyFileArea old;
  old.AreaNumber = 3;
  WriteRecords("old/sysfile.dat", {ImageOf<legacy::kFileAreaFields>(old)});
  const RunResult r = RunTamup({"file", "old/", "new/"});
  ASSERT_EQ(r.status, 0) << r.err;
  RecordImage expected(kRecord);
  expected.Put16(0, 738);
  // With no short name in the old record the area number becomes the key, as text. In the test
  // above the short name is used and the number 7 appears nowhere.
  expected.PutText(130, 16, "3");
  expected.Put8(435, 1);
  EXPECT_EQ(ReadBytes("new/file.dat"), Concat({expected}));
  EXPECT_EQ(ReadBytes("new/file.idx").size(), kEntry);
}

}  // namespace
}  // namespace tamup::test
