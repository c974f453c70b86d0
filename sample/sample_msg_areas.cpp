#include "legacy/msg_area.h"
#include "sample/sample.h"

namespace tamup::sample {

using namespace legacy::msg_area_layout;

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
  RecordImage r(kSize);
  r.PutText(kName, kNameRoom, a.name);
  r.Put16(kAreaNumber, static_cast<std::uint16_t>(a.number));
  r.PutText(kPath, kPathRoom, a.path);
  r.Put8(kAreaFlags, a.flags);
  r.PutText(kEchoTag, kEchoTagRoom, a.echo_tag);
  r.Put16(kOtherBaseA, a.other_base_a);
  r.Put8(kSharedBoard, a.shared_board);
  r.Put8(kFirstLevel, 10);
  r.Put32(kFirstFlags, 0x00000001u * a.number);
  r.Put8(kSecondLevel, 100);
  r.Put32(kSecondFlags, 0x80000000u);
  r.Put8(kAddressIndex, a.address_index);
  r.Put16(kExtraWord1, static_cast<std::uint16_t>(a.number * 10));
  r.Put16(kExtraWord2, 500);
  for (std::size_t i = 0; i < 3; ++i) r.PutText(kLinkText[i], kLinkTextRoom, a.links[i]);
  r.PutText(kShortName, kShortNameRoom, a.short_name);
  return r;
}

}  // namespace

// Areas of every storage kind: squish and fido bases of their own, boards of
// the shared base (one also flagged squish) and one in some other base;
// echomail areas with links in all three lists.
bool WriteMsgAreas(const std::string& folder) {
  const std::uint8_t echo = kEchoMailFlag, squish = kSquishFlag;
  const MsgArea areas[] = {
      {"Local chat", 1, "C:\\BBS\\MSG\\LOCAL\\", 0, "", 0, 0, 0, "LOCAL   ", {"", "", ""}},
      {"Sysop's notes", 2, "C:\\BBS\\MSG\\NOTES", squish, "", 0, 0, 0, "", {"", "", ""}},
      {"Fido net chat", 3, "C:\\BBS\\MSG\\FIDOCHAT", echo | squish, "FIDO_CHAT", 0, 0, 0, "FCHAT",
       {"2:331/101 102 >2:332/5 <!103.1", "2:331/200", ""}},
      {"Regional echo", 4, "C:\\BBS\\MSG\\REGION\\", echo, "R21.GENERAL", 0, 0, 1, "REGION",
       {"21:4/11 12", ">21:4/20 <21:5/1", "!21:4/30.2"}},
      {"Shared board", 12, "", 0, "", 0, 3, 0, "SHARED", {"", "", ""}},
      {"Shared echo", 13, "", echo, "SHARED.ECHO", 0, 4, 2, "SHECHO", {"2:331/101 >2:331/105", "", ""}},
      {"Squish and board", 14, "C:\\BBS\\MSG\\BOTH", squish, "", 0, 5, 0, "BOTH", {"", "", ""}},
      {"Other base", 15, "C:\\OTHER\\", 0, "", 1, 0, 0, "OTHER", {"", "", ""}},
      {"Tagged, not echo", 16, "C:\\BBS\\MSG\\TAGGED\\", 0, "NOT.ECHOED", 0, 0, 0, "   ", {"2:331/101", "", ""}},
  };
  std::vector<RecordImage> records;
  for (const MsgArea& area : areas) records.push_back(Record(area));
  return WriteRecords(folder + kFileName, records);
}

}  // namespace tamup::sample
