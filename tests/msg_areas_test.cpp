#include <cstring>
#include <filesystem>

#include "legacy/msg_area.h"
#include "library/msg_area_store.h"
#include "tests/support/scratch.h"
#include "tests/support/texts.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

// Record size of the new msg.dat in bytes. Each record also carries this number in its first two
// bytes, so a change of layout has to change both.
constexpr std::size_t kRecord = 755;
constexpr std::size_t kEntry = 32;

// Compared with the whole of standard output, so the leading line break and the final one count
// too.
const std::string kBanner =
    "\nTAMUP; TamrinBBS 2.41 -> 3.00 File Conversion Utility\n"
    "Free to use and to pass on; it comes with no warranty of any kind.\n";
const std::string kBanner240 =
    "\nTAMUP; TamrinBBS 2.40 -> 3.00 File Conversion Utility\n"
    "Free to use and to pass on; it comes with no warranty of any kind.\n";

// A message area of the old release.
struct OldArea {
  std::string name = "An area";
  std::int16_t number = 1;
  std::string path = "C:\\MSG\\AREA\\";
  // Two bits matter to these tests: 0x01 marks an echomail area and 0x40 selects storage type 1.
  std::uint8_t flags = 0;
  std::string echo_tag;
  // A nonzero value here or in other_base_b changes neither storage type nor path; it just brings
  // the "Can't convert area" line.
  std::uint16_t other_base_a = 0;
  std::uint8_t shared_board = 0;
  // Counts from 0 into the address table of config.dat, so 2 picks the third address.
  std::uint8_t address_index = 0;
  std::string short_name;
  std::uint16_t other_base_b = 0;

  // Lays the values out through the program's own field table, so a wrong offset in that table
  // would go unnoticed by tests that use this. AConvertedAreaHasEveryFieldAtItsOffset writes the
  // old record by literal offsets to cover that.
  RecordImage Image() const {
    legacy::LegacyMsgArea area;
    area.Name = name;
    area.AreaNumber = number;
    area.Path = path;
    area.AreaFlags = flags;
    area.EchoTag = echo_tag;
    area.OtherBaseA = other_base_a;
    area.SharedBoard = shared_board;
    area.AddressIndex = address_index;
    area.ShortName = short_name;
    area.OtherBaseB = other_base_b;
    return ImageOf<legacy::kMsgAreaFields>(area);
  }
};

// A config.dat whose address table holds `addresses` from entry 0 on,
// written at the offsets of the old layout: the shared base's folder runs on
// as far as its NUL, over the fields after it.
RecordImage Config(const std::string& msg_base_path, const std::vector<std::array<std::int16_t, 4>>& addresses,
                   std::size_t first_entry = 0) {
  // Larger than the 6655 bytes the conversion reads, so this image does not bring the warning
  // about a short file.
  RecordImage config(8192);
  // The width is one more than the text, which leaves room for the closing NUL however long the
  // folder is.
  config.PutText(443, msg_base_path.size() + 1, msg_base_path);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    for (std::size_t part = 0; part < 4; ++part) {
      // Table entries are 14 bytes apart, and the four address numbers fill the first 8 bytes of
      // each. Entry 2, for example, starts at 3077 + 28 = 3105. The cast keeps the bit pattern of
      // negative numbers.
      config.Put16(3077 + 14 * (first_entry + i) + 2 * part, static_cast<std::uint16_t>(addresses[i][part]));
    }
  }
  return config;
}

class MsgAreasTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("old");
    fs::create_directories("new");
  }

  // Replaces old/sysmsg.dat with the given areas in order, so area i is expected as record i of
  // new/msg.dat.
  static RunResult Convert(const std::vector<OldArea>& areas, Edition edition = Edition::Release241) {
    std::vector<RecordImage> records;
    for (const OldArea& area : areas) records.push_back(area.Image());
    WriteRecords("old/sysmsg.dat", records);
    return RunTamup({"msg", "old/", "new/"}, edition);
  }
};

TEST_F(MsgAreasTest, ARecordAddedRightAfterClearHoldsOnlyItsSizeAndTheTwoSetOptions) {
  MsgAreaStore store(env(), "new/", warnings());
  store.Name = "x";
  store.Key = "K";
  store.FirstLevel = store.SecondLevel = store.StorageType = store.ExtraWord1 = store.ExtraWord2 = 9;
  store.FirstFlags = store.FirstExtraFlags = store.SecondFlags = store.SecondExtraFlags = 9;
  store.EchoMail = 1;
  store.Path = "x";
  store.EchoTag = "x";
  store.Address = "x";
  store.Clear();
  ASSERT_TRUE(store.Add().ok());
  ASSERT_TRUE(store.Close().ok());
  Bytes expected(kRecord, 0);
  expected[0] = 755 & 0xFF;
  expected[1] = 755 >> 8;
  expected[304] = expected[306] = 1;
  EXPECT_EQ(ReadBytes("new/msg.dat"), expected);
  EXPECT_EQ(ReadBytes("new/msg.idx"), Bytes(kEntry, 0));
}

TEST_F(MsgAreasTest, EachAddAppendsOneRecordAndOneEntryPointingAtIt) {
  MsgAreaStore store(env(), "new/", warnings());
  const char* keys[] = {"ONE", "TWO", "ONE", "FOUR"};  // a key may stand twice
  for (const char* key : keys) {
    store.Clear();
    Put(store.Key, key);
    store.FirstLevel = 20;
    store.FirstFlags = 0x01020304;
    store.FirstExtraFlags = 0x0A0B0C0D;
    ASSERT_TRUE(store.Add().ok());
    EXPECT_EQ(store.Key, key) << "the current record stays as it was";
  }
  ASSERT_TRUE(store.Close().ok());
  ASSERT_EQ(ReadBytes("new/msg.dat").size(), 4 * kRecord);
  ASSERT_EQ(ReadBytes("new/msg.idx").size(), 4 * kEntry);
  for (std::size_t i = 0; i < 4; ++i) {
    RecordImage entry(kEntry);
    entry.PutText(0, 16, keys[i]);
    entry.Put16(16, 20);
    entry.Put32(18, 0x01020304);
    entry.Put32(22, 0x0A0B0C0D);
    entry.Put32(26, static_cast<std::uint32_t>(kRecord * i));
    EXPECT_EQ(RecordAt("new/msg.idx", kEntry, i), entry) << i;
    EXPECT_EQ(RecordAt("new/msg.dat", kRecord, i).GetText(130, 16), keys[i]);
  }
}

TEST_F(MsgAreasTest, TheFolderIsAPlainPrefixKeptAsGivenBeforeTheLowerCaseName) {
  const std::pair<const char*, const char*> cases[] = {
      {"NEW/", "NEW/msg.dat"}, {"C:\\BBS\\New\\", "C:\\BBS\\New\\msg.dat"}, {"Out", "outmsg.dat"}, {"", "msg.dat"}};
  for (const auto& [folder, data] : cases) {
    const MsgAreaStore store(env(), folder, warnings());
    EXPECT_EQ(store.files().data_path(), data);
    EXPECT_EQ(store.files().index_path(), std::string(data, std::strlen(data) - 3) + "idx");
  }
}

TEST_F(MsgAreasTest, PathIsStoredAsSetAndReadBackAsAFolderOrABaseByStorageType) {
  struct PathCase {
    std::uint16_t type;
    const char* stored;
    const char* read;
  };
  const PathCase cases[] = {
      {3, "C:\\MSG\\AREA", "C:\\MSG\\AREA\\"},   {3, "C:/msg/area/", "C:\\msg\\area\\"},
      {5, "C:\\BASE\\", "C:\\BASE\\"},           {5, "", "\\"},
      {1, "C:\\SQ\\BASE\\", "C:\\SQ\\BASE"},     {1, "C:/sq/base/", "C:\\sq\\base"},
      {1, "C:\\SQ\\BASE\\\\", "C:\\SQ\\BASE\\"}, {0, "base/", "base"},
  };
  MsgAreaStore store(env(), "new/", warnings());
  for (const PathCase& c : cases) {
    store.Clear();
    Put(store.Key, c.stored);
    store.StorageType = c.type;
    Put(store.Path, c.stored);
    ASSERT_TRUE(store.Add().ok());
  }
  ASSERT_TRUE(store.Close().ok());
  // A deleted entry is passed over by readers.
  Bytes index = ReadBytes("new/msg.idx");
  index[kEntry * 1 + 30] = 1;
  WriteBytes("new/msg.idx", index);

  std::size_t n = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(RecordAt("new/msg.dat", kRecord, i).GetText(169, 128), cases[i].stored);
    if (i == 1) continue;
    bool found = false;
    ASSERT_TRUE(store.Read(n++, found).ok());
    ASSERT_TRUE(found);
    EXPECT_EQ(store.Path, cases[i].read) << cases[i].stored;
    EXPECT_EQ(store.StorageType, cases[i].type);
    EXPECT_EQ(store.LastKey, cases[i].stored);
  }
  bool found = true;
  ASSERT_TRUE(store.Read(n, found).ok());
  EXPECT_FALSE(found);
}

TEST_F(MsgAreasTest, AConvertedAreaHasEveryFieldAtItsOffset) {
  RecordImage old(512);
  for (std::size_t i = 0; i < old.size(); ++i) old.Put8(i, 0xEE);  // bytes the conversion does not read
  old.PutText(0, 70, "Net chat");
  old.Put16(70, 12);
  old.PutText(72, 96, "C:\\MSG\\CHAT\\");
  old.Put8(168, 0x01 | 0x40);
  old.PutText(171, 32, "NET.CHAT");
  // This word, the byte at 205 and the word at 483 have to be cleared from the 0xEE filling,
  // because a nonzero value in any of them adds a warning line to the output.
  old.Put16(203, 0);
  old.Put8(205, 0);
  old.Put8(206, 0xC8);
  old.Put32(207, 0x81020304);
  old.Put8(211, 0xFA);
  old.Put32(212, 0xF0E0D0C0);
  old.Put8(216, 2);
  old.Put16(217, 0xBEEF);
  old.Put16(219, 0x1234);
  // The trailing spaces are expected to be gone from the key in both the new record and the index
  // entry.
  old.PutText(465, 18, "CHAT  ");
  old.Put16(483, 0);
  WriteRecords("old/config.dat", {Config("C:\\BASE\\", {{1, 1, 1, 1}, {2, 2, 2, 2}, {2, 331, 100, 7}})});
  WriteRecords("old/sysmsg.dat", {old});
  const RunResult r = RunTamup({"msg", "old/", "new/", "-N"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, "");

  RecordImage expected(kRecord);
  expected.Put16(0, 755);
  expected.PutText(2, 128, "Net chat");
  expected.PutText(130, 16, "CHAT");
  expected.Put16(146, 0xC8);
  expected.Put32(148, 0x81020304);
  expected.Put16(156, 0xFA);
  expected.Put32(158, 0xF0E0D0C0);
  expected.Put16(167, 1);
  expected.PutText(169, 128, "C:\\MSG\\CHAT\\");
  expected.Put8(303, 1);
  expected.Put8(304, 1);
  expected.Put8(306, 1);
  // These two words change order: the old word at 219 goes to 407, and the one at 217 goes to 411.
  expected.Put16(407, 0x1234);
  expected.Put16(411, 0xBEEF);
  expected.PutText(549, 64, "NET.CHAT");
  expected.PutText(699, 48, "2:331/100.7");
  EXPECT_EQ(RecordAt("new/msg.dat", kRecord, 0), expected);
  RecordImage entry(kEntry);
  entry.PutText(0, 16, "CHAT");
  entry.Put16(16, 0xC8);
  entry.Put32(18, 0x81020304);
  EXPECT_EQ(RecordAt("new/msg.idx", kEntry, 0), entry);
}

TEST_F(MsgAreasTest, StorageTypeAndPathInBothEditionsAndTheWarningForOtherBases) {
  struct StorageCase {
    std::uint8_t flags;
    std::uint8_t shared_board;
    std::uint16_t other_a, other_b;
    Edition edition;
    std::uint16_t type;
    const char* path;
    bool warned;
  };
  const char* own = "C:\\MSG\\AREA\\";
  const char* base = "C:\\BBS\\MSGBASE\\";
  const StorageCase cases[] = {
      {0x00, 0, 0, 0, Edition::Release241, 3, own, false}, {0x00, 0, 0, 0, Edition::Release240, 3, own, false},
      {0x40, 0, 0, 0, Edition::Release241, 1, own, false}, {0x40, 0, 0, 0, Edition::Release240, 1, own, false},
      {0x41, 0, 0, 0, Edition::Release241, 1, own, false}, {0x00, 3, 0, 0, Edition::Release241, 5, own, true},
      {0x00, 3, 0, 0, Edition::Release240, 5, base, true}, {0x40, 3, 0, 0, Edition::Release241, 1, own, true},
      {0x40, 3, 0, 0, Edition::Release240, 1, own, true},  {0x00, 0, 1, 0, Edition::Release240, 3, own, true},
      {0x00, 0, 0, 1, Edition::Release241, 3, own, true},  {0x40, 0, 0, 0xFFFF, Edition::Release241, 1, own, true},
  };
  WriteRecords("old/config.dat", {Config(base, {})});
  for (const StorageCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << int(c.flags) << " board " << int(c.shared_board) << " others "
                                    << c.other_a << "/" << c.other_b << " edition "
                                    << (c.edition == Edition::Release240 ? "2.40" : "2.41"));
    fs::remove_all("new");
    fs::create_directories("new");
    OldArea area;
    area.number = 12;
    area.path = own;
    area.flags = c.flags;
    area.shared_board = c.shared_board;
    area.other_base_a = c.other_a;
    area.other_base_b = c.other_b;
    const RunResult r = Convert({area}, c.edition);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, (c.edition == Edition::Release240 ? kBanner240 : kBanner) +
                         (c.warned ? "Can't convert area 12 (Not a squish/fido base)\n" : ""));
    const RecordImage record = RecordAt("new/msg.dat", kRecord, 0);
    EXPECT_EQ(record.Get16(167), c.type);
    EXPECT_EQ(record.GetText(169, 128), c.path);
  }
}

TEST_F(MsgAreasTest, AddressEchoMailAndEchoTagComeFromTheirOwnSources) {
  struct AreaCase {
    std::uint8_t flags;
    const char* echo_tag;
    std::uint8_t address_index;
    std::uint8_t echo_mail;
    const char* address;
  };
  const AreaCase cases[] = {
      {0x01, "TAGGED", 1, 1, "2:331/100.0"},   // the point is written also when it is 0
      {0x00, "TAGGED", 0, 0, "21:4/10.1"},     // a tag without the echomail flag stays
      {0x01, "", 2, 1, "-1:32767/-32768.-1"},  // numbers are signed
      {0xBE, "", 255, 0, "1:2/3.4"},           // no other flag bit makes an echomail area
  };
  RecordImage config = Config("", {{21, 4, 10, 1}, {2, 331, 100, 0}, {-1, 32767, -32768, -1}});
  for (std::size_t part = 0; part < 4; ++part)
    config.Put16(3077 + 14 * 255 + 2 * part, static_cast<std::uint16_t>(part + 1));
  WriteRecords("old/config.dat", {config});
  std::vector<OldArea> areas;
  for (const AreaCase& c : cases) {
    OldArea area;
    area.flags = c.flags;
    area.echo_tag = c.echo_tag;
    area.address_index = c.address_index;
    areas.push_back(area);
  }
  const RunResult r = Convert(areas);
  ASSERT_EQ(r.status, 0) << r.err;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const RecordImage record = RecordAt("new/msg.dat", kRecord, i);
    EXPECT_EQ(record.Get8(303), cases[i].echo_mail) << i;
    EXPECT_EQ(record.GetText(549, 64), cases[i].echo_tag) << i;
    EXPECT_EQ(record.GetText(699, 48), cases[i].address) << i;
  }
}

TEST_F(MsgAreasTest, ASharedBasePathLongerThanPathHoldsIsCutWithAWarning) {
  const std::string long_path = "C:\\" + std::string(140, 'B') + "\\";
  WriteRecords("old/config.dat", {Config(long_path, {})});
  OldArea area;
  area.number = 12;
  area.shared_board = 1;
  const RunResult r = Convert({area}, Edition::Release240);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "tamup240: warning: old/sysmsg.dat area 12 (An area): the shared message base folder of config.dat "
            "was cut to 127 characters: was \"" +
                long_path + "\", now \"" + long_path.substr(0, 127) + "\"\n");
  EXPECT_EQ(RecordAt("new/msg.dat", kRecord, 0).GetText(169, 128), long_path.substr(0, 127));
  EXPECT_EQ(RecordAt("new/msg.dat", kRecord, 0).Get8(297), 0) << "the field after Path is untouched";
}

TEST_F(MsgAreasTest, AMissingConfigIsAnErrorAndNothingIsWritten) {
  const Bytes kept(kRecord, 0x42);
  WriteBytes("new/msg.dat", kept);
  const RunResult r = Convert({OldArea{}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamup: " + Native("old/config.dat") + ": No such file or directory\n");
  EXPECT_EQ(ReadBytes("new/msg.dat"), kept);
  EXPECT_FALSE(Exists("new/msg.idx"));
}

TEST_F(MsgAreasTest, AShortConfigReadsAsZeroWithAWarning) {
  // The file ends exactly where the address table begins, so the whole table is missing and
  // address 0 reads as four zeros. The nonzero filling shows that those zeros do not come from the
  // file.
  WriteBytes("old/config.dat", Bytes(3077, 0x11));
  const RunResult r = Convert({OldArea{}});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "tamup: warning: old/config.dat: holds 3077 bytes, fewer than the 6655 this conversion reads; the rest "
            "reads as zero\n");
  EXPECT_EQ(RecordAt("new/msg.dat", kRecord, 0).GetText(699, 48), "0:0/0.0");
}

}  // namespace
}  // namespace tamup::test
