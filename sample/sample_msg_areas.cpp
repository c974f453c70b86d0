/*
 * Turns a table of nine message areas into legacy records and writes them to one file in the given
 * folder, in table order. Record carries a row into a LegacyMsgArea, derives a few more values
 * from the area number and encodes the result by kMsgAreaFields. The images are gathered first and
 * handed to WriteRecords in one call, whose result is returned.
 */
#include "legacy/msg_area.h"
#include "sample/sample.h"

namespace tamup::sample {

namespace {

struct MsgArea {
  const char* name;
  std::int16_t number;
  const char* path;
  std::uint8_t flags;
  const char* echo_tag;
  std::uint16_t other_base_a;
  std::uint8_t shared_board;
  std::uint8_t address_index;
  const char* short_name;
  const char* links[3];
};

RecordImage Record(const MsgArea& a) {
  legacy::LegacyMsgArea area;
  area.Name = a.name;
  area.AreaNumber = a.number;
  area.Path = a.path;
  area.AreaFlags = a.flags;
  area.EchoTag = a.echo_tag;
  area.OtherBaseA = a.other_base_a;
  area.SharedBoard = a.shared_board;
  area.FirstLevel = 10;
  // The number itself as flag bits, so that area 12 gets 0x0000000C.
  area.FirstFlags = 0x00000001u * static_cast<std::uint32_t>(a.number);
  area.SecondLevel = 100;
  area.SecondFlags = 0x80000000u;
  area.AddressIndex = a.address_index;
  // Ten times the number, so that the records differ here too: area 16 gets 160. The product is an
  // int, hence the cast.
  area.ExtraWord1 = static_cast<std::uint16_t>(a.number * 10);
  area.ExtraWord2 = 500;
  for (std::size_t i = 0; i < 3; ++i) area.LinkText[i] = a.links[i];
  area.ShortName = a.short_name;
  return ImageOf<legacy::kMsgAreaFields>(area);
}

}  // namespace

// Areas of every storage kind: squish and fido bases of their own, boards of
// the shared base (one also flagged squish) and one in some other base;
// echomail areas with links in all three lists.
bool WriteMsgAreas(const std::string& folder) {
  // Both are constants, so echo | squish, which is an int, may initialise the 8-bit flags inside
  // braces; with values known only at run time that narrowing would not compile.
  const std::uint8_t echo = legacy::LegacyMsgArea::kEchoMailFlag, squish = legacy::LegacyMsgArea::kSquishFlag;
  const MsgArea areas[] = {
      {"Local chat", 1, "C:\\BBS\\MSG\\LOCAL\\", 0, "", 0, 0, 0, "LOCAL   ", {"", "", ""}},
      {"Sysop's notes", 2, "C:\\BBS\\MSG\\NOTES", squish, "", 0, 0, 0, "", {"", "", ""}},
      {"Fido net chat",
       3,
       "C:\\BBS\\MSG\\FIDOCHAT",
       echo | squish,
       "FIDO_CHAT",
       0,
       0,
       0,
       "FCHAT",
       {"2:331/101 102 >2:332/5 <!103.1", "2:331/200", ""}},
      {"Regional echo",
       4,
       "C:\\BBS\\MSG\\REGION\\",
       echo,
       "R21.GENERAL",
       0,
       0,
       1,
       "REGION",
       {"21:4/11 12", ">21:4/20 <21:5/1", "!21:4/30.2"}},
      {"Shared board", 12, "", 0, "", 0, 3, 0, "SHARED", {"", "", ""}},
      {"Shared echo", 13, "", echo, "SHARED.ECHO", 0, 4, 2, "SHECHO", {"2:331/101 >2:331/105", "", ""}},
      {"Squish and board", 14, "C:\\BBS\\MSG\\BOTH", squish, "", 0, 5, 0, "BOTH", {"", "", ""}},
      {"Other base", 15, "C:\\OTHER\\", 0, "", 1, 0, 0, "OTHER", {"", "", ""}},
      {"Tagged, not echo", 16, "C:\\BBS\\MSG\\TAGGED\\", 0, "NOT.ECHOED", 0, 0, 0, "   ", {"2:331/101", "", ""}},
  };
  std::vector<RecordImage> records;
  for (const MsgArea& area : areas) records.push_back(Record(area));
  return WriteRecords(folder + legacy::LegacyMsgArea::kFileName, records);
}

}  // namespace tamup::sample
