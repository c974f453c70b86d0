// The one check of the old layouts that does not go through their field
// lists: each old record, every field set, is encoded and compared with the
// bytes written here by hand at the offsets of the old release, and read
// back. The sample, the benchmark and the other fixtures build their old
// records through the lists, so a wrong offset in a list shows here.

#include <algorithm>

#include "legacy/config.h"
#include "legacy/event.h"
#include "legacy/file_area.h"
#include "legacy/msg_area.h"
#include "legacy/node.h"
#include "legacy/user.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

using namespace legacy;

// What the conversions take from the lists when compiled.
static_assert(OffsetOf(kUserFields, &LegacyUser::ScrambledPassword) == 378);
static_assert(WidthOf(kUserFields, &LegacyUser::ScrambledPassword) == 16);
static_assert(OffsetOf(kNodeFields, &LegacyNode::Text10) == 10);
static_assert(OffsetOf(kNodeFields, &LegacyNode::Point) == 6);
static_assert(WidthOf(kMsgAreaFields, &LegacyMsgArea::LinkText) / 3 == 80);
static_assert(OffsetOf(kConfigFields, &ConfigBlock::NodeFileDir) == 563);
static_assert(kAddressTable.EntryAt(255) + OffsetOf(kAddressFields, &AddressEntry::Point) +
                  WidthOf(kAddressFields, &AddressEntry::Point) ==
              3077 + 14 * 255 + 8);
static_assert(kLevelLimits.End() == 3578 + 24 * 11);
static_assert(kPackerTable.End() == 6560 + 42 * 10);

TEST(LegacyRecordsTest, AUserIsWrittenAtTheOffsetsOfUsersBbs) {
  LegacyUser user;
  user.Name = "John Smith";
  user.Alias = "Johnny";
  user.Location = "Centerville";
  user.ScrambledPassword = "\x13\x0A\x0D";
  // The four bytes differ from one another, so a swapped byte order or a neighbour's value shows
  // in the comparison. The other wide numbers are chosen the same way.
  user.Calls = 0x01020304;
  user.Options = 0x23;
  user.MoreOptions = 0x01;
  user.Level = 176;
  user.AccessFlags = 0x91929394;
  user.UploadKb = 0xA1A2A3A4;
  user.DownloadKb = 0xB1B2B3B4;
  user.Uploads = 0xC1C2;
  user.Downloads = 0xD1D2;
  user.Phone = "555-0123";
  user.ScreenWidth = 80;
  user.ScreenLength = 24;
  RecordImage expected(1024);
  expected.PutText(0, 36, "John Smith");
  expected.PutText(36, 36, "Johnny");
  // The text has all the room up to the password at 378: 72 + 306.
  expected.PutText(72, 306, "Centerville");
  expected.PutText(378, 16, "\x13\x0A\x0D");
  expected.Put32(394, 0x01020304);
  expected.Put8(402, 0x23);
  expected.Put8(403, 0x01);
  expected.Put8(405, 176);
  expected.Put32(406, 0x91929394);
  expected.Put32(432, 0xA1A2A3A4);
  expected.Put32(436, 0xB1B2B3B4);
  expected.Put16(442, 0xC1C2);
  expected.Put16(444, 0xD1D2);
  expected.PutText(510, 94, "555-0123");
  expected.Put8(604, 80);
  expected.Put8(605, 24);
  EXPECT_EQ(ImageOf<legacy::kUserFields>(user), expected);
  // The second check goes from bytes to struct and back. It compares images, so the struct needs
  // no comparison of its own, and a field lost in decoding leaves its bytes different. It relies
  // on the check above having shown that encoding is right.
  EXPECT_EQ(ImageOf<legacy::kUserFields>(DecodeAs<legacy::kUserFields>(expected)), expected);
}

TEST(LegacyRecordsTest, AMessageAreaIsWrittenAtTheOffsetsOfSysmsgDat) {
  LegacyMsgArea area;
  area.Name = "Net chat";
  // The area number is signed: -2 is stored as 0xFFFE.
  area.AreaNumber = -2;
  area.Path = "C:\\MSG\\CHAT\\";
  area.AreaFlags = 0x41;
  area.EchoTag = "NET.CHAT";
  area.OtherBaseA = 0x1112;
  area.SharedBoard = 0x13;
  area.FirstLevel = 0xC8;
  area.FirstFlags = 0x81020304;
  area.SecondLevel = 0xFA;
  area.SecondFlags = 0xF0E0D0C0;
  area.AddressIndex = 2;
  area.ExtraWord1 = 0xBEEF;
  area.ExtraWord2 = 0x1234;
  area.LinkText = {"2:331/101 102", ">2:332/5", "!3:1/1"};
  area.ShortName = "CHAT";
  area.OtherBaseB = 0x2122;
  RecordImage expected(512);
  expected.PutText(0, 70, "Net chat");
  expected.Put16(70, 0xFFFE);
  expected.PutText(72, 96, "C:\\MSG\\CHAT\\");
  expected.Put8(168, 0x41);
  expected.PutText(171, 32, "NET.CHAT");
  expected.Put16(203, 0x1112);
  expected.Put8(205, 0x13);
  // The old levels are single bytes, directly followed by their 32-bit flags, so the flags start
  // at the odd offset 207. No padding is put in to align them.
  expected.Put8(206, 0xC8);
  expected.Put32(207, 0x81020304);
  expected.Put8(211, 0xFA);
  expected.Put32(212, 0xF0E0D0C0);
  expected.Put8(216, 2);
  expected.Put16(217, 0xBEEF);
  expected.Put16(219, 0x1234);
  // The link texts lie 80 bytes apart, at 223, 303 and 383, and end at 463.
  expected.PutText(223, 80, "2:331/101 102");
  expected.PutText(303, 80, ">2:332/5");
  expected.PutText(383, 80, "!3:1/1");
  expected.PutText(465, 18, "CHAT");
  expected.Put16(483, 0x2122);
  EXPECT_EQ(ImageOf<legacy::kMsgAreaFields>(area), expected);
  EXPECT_EQ(ImageOf<legacy::kMsgAreaFields>(DecodeAs<legacy::kMsgAreaFields>(expected)), expected);
}

TEST(LegacyRecordsTest, AFileAreaIsWrittenAtTheOffsetsOfSysfileDat) {
  LegacyFileArea area;
  area.Name = "Tools";
  area.AreaNumber = 7;
  area.UploadPath = "C:\\UP\\";
  area.DownloadPath = "C:\\FILES\\TOOLS";
  area.FirstLevel = 0xC8;
  area.FirstFlags = 0x81020304;
  area.SecondLevel = 0xFA;
  area.SecondFlags = 0xF0E0D0C0;
  area.ShortName = "TOOLS";
  area.EchoTag = "TOOLS.ECHO";
  // The middle text is empty on purpose: the third must still go to 288 + 2 * 80 = 448 and not
  // move up into the free slot.
  area.LinkText = {"2:331/101", "", "<1:2/3"};
  RecordImage expected(640);
  expected.PutText(0, 70, "Tools");
  expected.Put16(70, 7);
  expected.PutText(72, 40, "C:\\UP\\");
  expected.PutText(112, 93, "C:\\FILES\\TOOLS");
  expected.Put8(205, 0xC8);
  expected.Put32(206, 0x81020304);
  expected.Put8(210, 0xFA);
  expected.Put32(211, 0xF0E0D0C0);
  expected.PutText(235, 21, "TOOLS");
  expected.PutText(256, 32, "TOOLS.ECHO");
  expected.PutText(288, 80, "2:331/101");
  expected.PutText(448, 80, "<1:2/3");
  EXPECT_EQ(ImageOf<legacy::kFileAreaFields>(area), expected);
  EXPECT_EQ(ImageOf<legacy::kFileAreaFields>(DecodeAs<legacy::kFileAreaFields>(expected)), expected);
}

TEST(LegacyRecordsTest, AnEventIsWrittenAtTheOffsetsOfSchedDat) {
  LegacyEvent event;
  event.Days = 0x0155;
  // A start below zero has to survive as a signed number: 65536 - 30 is 65506, or 0xFFE2.
  event.Start = -30;
  event.Duration = 45;
  event.Options = 0x0843;
  event.Number32 = 0x1234;
  event.Number34 = 0x5678;
  event.Label = "Nightly mail";
  event.Zone = 2;
  event.Net = 331;
  event.Node = -1;
  // The last field ends at 104; the 18 bytes after it belong to the record but to no field set
  // here.
  RecordImage expected(122);
  expected.Put16(0, 0x0155);
  expected.Put16(2, 0xFFE2);
  expected.Put16(4, 45);
  expected.Put16(26, 0x0843);
  expected.Put16(32, 0x1234);
  expected.Put16(34, 0x5678);
  expected.PutText(38, 60, "Nightly mail");
  expected.Put16(98, 2);
  expected.Put16(100, 331);
  expected.Put16(102, 0xFFFF);
  EXPECT_EQ(ImageOf<legacy::kEventFields>(event), expected);
  EXPECT_EQ(ImageOf<legacy::kEventFields>(DecodeAs<legacy::kEventFields>(expected)), expected);
}

TEST(LegacyRecordsTest, ANodeIsWrittenAtTheOffsetsOfTheOldNodesDat) {
  LegacyNode node;
  node.Zone = 2;
  node.Net = 331;
  node.Node = 100;
  // A point of -1 is a value of its own and must not come back as 65535; its bytes are FF FF.
  node.Point = -1;
  node.Text10 = "SECRET";
  node.Text30 = "hub";
  node.Text70 = "MO";
  node.Phone = "46-8-555-0100";
  node.PackerIndex = 7;
  node.SysopName = "Ann Hub";
  node.SystemName = "Hub Central";
  node.Byte185 = 0x81;
  node.Text202 = "CM,V34";
  RecordImage expected(256);
  expected.Put16(0, 2);
  expected.Put16(2, 331);
  expected.Put16(4, 100);
  expected.Put16(6, 0xFFFF);
  // From here to the byte at 185 the fields touch, each starting where the one before ends: 10 +
  // 20 = 30, 30 + 40 = 70, 70 + 11 = 81. A width changed in the list alone would overlap its
  // neighbour or leave a gap.
  expected.PutText(10, 20, "SECRET");
  expected.PutText(30, 40, "hub");
  expected.PutText(70, 11, "MO");
  expected.PutText(81, 30, "46-8-555-0100");
  expected.Put16(111, 7);
  expected.PutText(113, 36, "Ann Hub");
  expected.PutText(149, 36, "Hub Central");
  expected.Put8(185, 0x81);
  // This text fills the record to its end, 202 + 54 = 256.
  expected.PutText(202, 54, "CM,V34");
  EXPECT_EQ(ImageOf<legacy::kNodeFields>(node), expected);
  EXPECT_EQ(ImageOf<legacy::kNodeFields>(DecodeAs<legacy::kNodeFields>(expected)), expected);
}

// Unlike the record tests above, these load a real config.dat, so they need the scratch folder and
// its environment.
class LegacyConfigTest : public ScratchTest {};

TEST_F(LegacyConfigTest, TheConfigurationIsWrittenAtTheOffsetsOfConfigDatTableByTable) {
  ConfigBlock config;
  config.MsgBasePath = "C:\\BBS\\MSGBASE\\";
  config.NodeFileDir = "C:\\BBS\\NODES\\";
  config.AddressTable[0] = {2, 331, 100, 0};
  config.AddressTable[34] = {-1, 4, 10, 1};
  config.LevelLimits[0] = {10, 30, 0};
  config.LevelLimits[10] = {110, 180, -1};
  config.Packers[0] = {'Z', "Zip", 0, "504B0304", "pkzip -a %1 %2", "pkunzip -o %1 %3"};
  config.Packers[9] = {'L', "Lha", -2, "2D6C68", "lha a /m %1 %2", "lha e /m %1 %3"};
  RecordImage expected(8192);
  expected.PutText(443, 120, "C:\\BBS\\MSGBASE\\");
  expected.PutText(563, 80, "C:\\BBS\\NODES\\");
  using Entry = std::array<std::size_t, 5>;  // offset, zone, net, node, point
  for (const auto& [at, zone, net, node, point] :
       {Entry{3077, 2, 331, 100, 0}, Entry{3077 + 14 * 34, 0xFFFF, 4, 10, 1}}) {
    expected.Put16(at, static_cast<std::uint16_t>(zone));
    expected.Put16(at + 2, static_cast<std::uint16_t>(net));
    expected.Put16(at + 4, static_cast<std::uint16_t>(node));
    expected.Put16(at + 6, static_cast<std::uint16_t>(point));
  }
  expected.Put16(3578, 10);
  expected.Put16(3580, 30);
  expected.Put16(3578 + 240, 110);
  expected.Put16(3580 + 240, 180);
  expected.Put16(3582 + 240, 0xFFFF);
  expected.PutText(4166, 30, "pkzip -a %1 %2");
  expected.PutText(4196, 40, "pkunzip -o %1 %3");
  expected.PutText(4166 + 630, 30, "lha a /m %1 %2");
  expected.PutText(4196 + 630, 40, "lha e /m %1 %3");
  expected.Put8(6560, 'Z');
  expected.PutText(6561, 19, "Zip");
  expected.PutText(6582, 20, "504B0304");
  expected.Put8(6560 + 378, 'L');
  expected.PutText(6561 + 378, 19, "Lha");
  expected.Put16(6580 + 378, 0xFFFE);
  expected.PutText(6582 + 378, 20, "2D6C68");
  EXPECT_EQ(ImageOf<legacy::kConfigFields>(config), expected);

  // The block is read entry by entry where the conversions read it.
  WriteRecords("config.dat", {expected});
  LegacyConfig loaded;
  ASSERT_TRUE(loaded.Load(env(), "").ok());
  EXPECT_EQ(loaded.MsgBasePath(), "C:\\BBS\\MSGBASE\\");
  EXPECT_EQ(loaded.NodeFileDir(), "C:\\BBS\\NODES\\");
  EXPECT_EQ(loaded.Address(34).Zone, -1);
  EXPECT_EQ(loaded.Address(34).Point, 1);
  EXPECT_EQ(loaded.Limit(10).LimitB, 180);
  EXPECT_EQ(loaded.Limit(10).LimitC, -1);
  EXPECT_EQ(loaded.PackerKey(9), 'L');
  const PackerEntry lha = loaded.Packer(9);
  EXPECT_EQ(lha.Name, "Lha");
  EXPECT_EQ(lha.IdOffset, -2);
  EXPECT_EQ(lha.Id, "2D6C68");
  EXPECT_EQ(lha.PackCommand, "lha a /m %1 %2");
  EXPECT_EQ(lha.UnpackCommand, "lha e /m %1 %3");

  // tamdump names each entry's fields after its table.
  std::vector<std::pair<std::string, std::size_t>> named;
  for (const FieldInfo& field : LegacyConfig::Fields()) named.emplace_back(field.name, field.offset);
  for (const auto& field : std::vector<std::pair<std::string, std::size_t>>{{"AddressTable[34]", 3077 + 14 * 34},
                                                                            {"LevelLimits[10].LimitC", 3582 + 240},
                                                                            {"Packers[9].UnpackCommand", 4196 + 630},
                                                                            {"Packers[9].Id", 6582 + 378}}) {
    EXPECT_NE(std::find(named.begin(), named.end(), field), named.end()) << field.first;
  }
  EXPECT_EQ(named.size(), 2 + 35 + 3 * 11 + 6 * 10);
}

// The folders have the room up to the next field read; the old release
// reads each on over the fields after it, to the end of the block, and so
// do the accessors and tamdump.
static_assert(WidthOf(kConfigFields, &ConfigBlock::MsgBasePath) == 563 - 443);
// By the list the field stops where the address table starts, which gives 2514 bytes. The
// descriptions tested below give the longer reach instead.
static_assert(WidthOf(kConfigFields, &ConfigBlock::NodeFileDir) == 3077 - 563);

TEST_F(LegacyConfigTest, TheFoldersOfConfigDatReadOnToTheEndOfTheBlock) {
  const std::string msg_base = "C:\\" + std::string(140, 'B') + "\\";
  // Three characters and 7625 more make 7628, which fill the block from 563 up to its last byte.
  // That byte stays zero and ends the text.
  const std::string node_dir = "D:\\" + std::string(8192 - 563 - 4, 'N');
  RecordImage block(8192);
  // The text and its closing zero take 145 bytes and run past 563. The copy below must come
  // second: it overwrites that tail, zero included, so nothing ends the first folder before the
  // second begins.
  block.PutText(443, msg_base.size() + 1, msg_base);
  std::copy(node_dir.begin(), node_dir.end(), block.data() + 563);
  WriteRecords("config.dat", {block});
  LegacyConfig loaded;
  ASSERT_TRUE(loaded.Load(env(), "").ok());
  // The first folder keeps its own 120 bytes and then runs on through the whole of the second.
  EXPECT_EQ(loaded.MsgBasePath(), msg_base.substr(0, 563 - 443) + node_dir);
  EXPECT_EQ(loaded.NodeFileDir(), node_dir);
  using Width = std::pair<std::string, std::size_t>;
  std::vector<Width> widths;
  for (const FieldInfo& field : LegacyConfig::Fields()) widths.emplace_back(field.name, field.width);
  // The folders must stay the first two descriptions, as they are picked by index. Their widths
  // overlap on purpose, 7749 and 7629 bytes, both ending at 8192.
  EXPECT_EQ(widths[0], Width("MsgBasePath", 8192 - 443));
  EXPECT_EQ(widths[1], Width("NodeFileDir", 8192 - 563));
}

}  // namespace
}  // namespace tamup::test
