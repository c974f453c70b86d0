#include <algorithm>
#include <filesystem>

#include "library/user_store.h"
#include "record/field_values.h"
#include "tests/support/sample_folder.h"

namespace tamup::test {
namespace {

// Every test starts from the sample converted into new/ as a sysop would.
class DumpTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    ConvertSample("old", "new");
  }
};

// The first block and the second JSON object of a file of every kind.
struct KindCase {
  // Adds --old to the command line. The path alone could not decide it, since nodes.dat is a file
  // name in both releases.
  bool old;
  const char* path;
  // Ends with the newline of its last field and leaves out the blank line that separates blocks,
  // which is how FirstBlock cuts the output.
  const char* first_block;
  // The second line of the JSON output, without its newline. That is record 2, except for
  // stats.dat, where the header takes the first line and record 1 at offset 60 is the second.
  const char* second_json;
};

const KindCase
    kKindCases
        [] =
            {
                {false, "new/msg.dat",
                 R"~(new/msg.dat record 1 at offset 0
  Size              755
  Name              "Local chat"
  Key               "1"
  FirstLevel        10
  FirstFlags        0x00000001
  FirstExtraFlags   0x00000000
  SecondLevel       100
  SecondFlags       0x80000000
  SecondExtraFlags  0x00000000
  StorageType       3
  Path              "C:\BBS\MSG\LOCAL\"
  EchoMail          0
  Option304         1
  Option306         1
  ExtraWord2        500
  ExtraWord1        10
  EchoTag           ""
  Address           "2:331/100.0"
)~",
                 R"~({"file":"new/msg.dat","record":2,"offset":755,"Size":755,"Name":"Sysop's notes","Key":"2","FirstLevel":10,"FirstFlags":"0x00000002","FirstExtraFlags":"0x00000000","SecondLevel":100,"SecondFlags":"0x80000000","SecondExtraFlags":"0x00000000","StorageType":1,"Path":"C:\\BBS\\MSG\\NOTES","EchoMail":0,"Option304":1,"Option306":1,"ExtraWord2":500,"ExtraWord1":20,"EchoTag":"","Address":"2:331/100.0"})~"},
                {false, "new/msg.idx",
                 R"~(new/msg.idx record 1 at offset 0
  Key              "1"
  FirstLevel       10
  FirstFlags       0x00000001
  FirstExtraFlags  0x00000000
  Offset           0
  EntryFlags       0x0000
  points at        record 1 of msg.dat, same key
)~",
                 R"~({"file":"new/msg.idx","record":2,"offset":32,"Key":"2","FirstLevel":10,"FirstFlags":"0x00000002","FirstExtraFlags":"0x00000000","Offset":755,"EntryFlags":"0x0000","points_at":2,"same_key":true})~"},
                {false, "new/file.dat",
                 R"~(new/file.dat record 1 at offset 0
  Size              738
  Name              "Uploads"
  Key               "1"
  FirstLevel        10
  FirstFlags        0x00000001
  FirstExtraFlags   0x00000000
  SecondLevel       0
  SecondFlags       0x00000000
  SecondExtraFlags  0x00000000
  ThirdLevel        50
  ThirdFlags        0x40000000
  ThirdExtraFlags   0x00000000
  DownloadPath      "C:\BBS\UPLOAD\"
  UploadPath        "C:\BBS\UPLOAD\"
  Option435         1
  FileCount         0
  EchoTag           ""
)~",
                 R"~({"file":"new/file.dat","record":2,"offset":738,"Size":738,"Name":"Tools","Key":"7","FirstLevel":10,"FirstFlags":"0x00000007","FirstExtraFlags":"0x00000000","SecondLevel":0,"SecondFlags":"0x00000000","SecondExtraFlags":"0x00000000","ThirdLevel":50,"ThirdFlags":"0x40000000","ThirdExtraFlags":"0x00000000","DownloadPath":"C:\\BBS\\FILES\\TOOLS\\","UploadPath":"C:\\BBS\\UPLOAD\\","Option435":1,"FileCount":0,"EchoTag":""})~"},
                {false, "new/file.idx",
                 R"~(new/file.idx record 1 at offset 0
  Key              "1"
  FirstLevel       10
  FirstFlags       0x00000001
  FirstExtraFlags  0x00000000
  Offset           0
  EntryFlags       0x0000
  points at        record 1 of file.dat, same key
)~",
                 R"~({"file":"new/file.idx","record":2,"offset":32,"Key":"7","FirstLevel":10,"FirstFlags":"0x00000007","FirstExtraFlags":"0x00000000","Offset":738,"EntryFlags":"0x0000","points_at":2,"same_key":true})~"},
                {false, "new/users.dat",
                 R"~(new/users.dat record 1 at offset 0
  Size              748
  Name              "Wilma Twitchell"
  PasswordCrc       0x2AD8BDF9
  Alias             ""
  Organization      ""
  EmailAddress      ""
  Location          "Springfield"
  Phone             "555-0110"
  HotKeys           0
  ClearScreen       0
  PausePrompt       0
  FullScreenEditor  0
  DisplayOptions    0 0 0 0 0
  ScreenWidth       80
  ScreenLength      24
  Level             16
  AccessFlags       0x00010000
  TimeCredit        0
  FirstCall         2023-11-14 22:13:20
  LastCall          2023-11-14 22:13:20
  CompactName       "wtwitche"
  LevelName         "TWIT"
  Calls             3
  DailyCounters     0 0 0 0
  Language          ""
  Comment           ""
  Protocol          ""
  Archiver          ""
  Terminal          ""
  DateFormat        ""
  Uploads           0
  UploadKb          0
  Downloads         0
  DownloadKb        0
  TodayDownloads    0
  TodayDownloadKb   0
  ChatOptions       0 0
  Address           ""
  Country           ""
  PostalCode        ""
  FaxNumber         ""
  Notes             ""
  MailOptions       0 0 0 0 0
  MenuOptions       0 0
  BirthDay          0
  BirthMonth        0
  BirthYear         0
  Expires           never
)~",
                 R"~({"file":"new/users.dat","record":2,"offset":748,"Size":748,"Name":"Dirk Grace","PasswordCrc":"0x2ED3FF6F","Alias":"DG","Organization":"","EmailAddress":"","Location":"Lakeside","Phone":"555-0111","HotKeys":0,"ClearScreen":1,"PausePrompt":0,"FullScreenEditor":1,"DisplayOptions":[0,0,0,0,0],"ScreenWidth":80,"ScreenLength":24,"Level":32,"AccessFlags":"0x00020000","TimeCredit":0,"FirstCall":"2023-11-14 22:13:20","LastCall":"2023-11-14 22:13:20","CompactName":"dgrace","LevelName":"DISGRACE","Calls":12,"DailyCounters":[0,0,0,0],"Language":"","Comment":"","Protocol":"","Archiver":"","Terminal":"","DateFormat":"","Uploads":1,"UploadKb":100,"Downloads":3,"DownloadKb":250,"TodayDownloads":0,"TodayDownloadKb":0,"ChatOptions":[0,0],"Address":"","Country":"","PostalCode":"","FaxNumber":"","Notes":"","MailOptions":[0,0,0,0,0],"MenuOptions":[0,0],"BirthDay":0,"BirthMonth":0,"BirthYear":0,"Expires":null})~"},
                {false, "new/users.idx",
                 R"~(new/users.idx record 1 at offset 0
  EntryFlags  0x0000
  NameCrc     0x076A3F42
  AliasCrc    0xFFFFFFFF
  Offset      0
  points at   record 1 of users.dat, same key
)~",
                 R"~({"file":"new/users.idx","record":2,"offset":14,"EntryFlags":"0x0000","NameCrc":"0x0A746C82","AliasCrc":"0xC28BB332","Offset":748,"points_at":2,"same_key":true})~"},
                {false, "new/stats.dat",
                 R"~(new/stats.dat header at offset 0
  LastCaller     "None"
  TotalMessages  0
  TotalCalls     6574
  TotalFiles     0
)~",
                 R"~({"file":"new/stats.dat","record":1,"offset":60,"Line":1,"LastBaud":0,"LastCaller":"None","LastCallerLocation":"","LastCallDate":"","CurrentUser":"None","MinutesToday":0,"CallsToday":0,"TotalCalls":0})~"},
                {false, "new/echolink.dat",
                 R"~(new/echolink.dat record 1 at offset 0
  Status       0
  Key          0x04E939D1
  Address      2:331/101.0
  Domain       ""
  LessMark     0
  GreaterMark  0
  BangMark     0
  ExtraMark1   0
  ExtraMark2   0
)~",
                 R"~({"file":"new/echolink.dat","record":2,"offset":51,"Status":0,"Key":"0x04E939D1","Address":"2:331/102.0","Domain":"","LessMark":0,"GreaterMark":0,"BangMark":0,"ExtraMark1":0,"ExtraMark2":0})~"},
                {false, "new/fecholnk.dat",
                 R"~(new/fecholnk.dat record 1 at offset 0
  Status       0
  Key          0x97A71394
  Address      2:331/101.0
  Domain       ""
  LessMark     0
  GreaterMark  0
  BangMark     0
  ExtraMark1   0
  ExtraMark2   0
)~",
                 R"~({"file":"new/fecholnk.dat","record":2,"offset":51,"Status":0,"Key":"0x97A71394","Address":"2:331/102.0","Domain":"","LessMark":0,"GreaterMark":0,"BangMark":0,"ExtraMark1":0,"ExtraMark2":0})~"},
                {false, "new/events.dat",
                 R"~(new/events.dat record 1 at offset 0
  Label        "Weekend maintenance"
  StartHour    3
  StartMinute  0
  Days         0x0041
  Duration     120
  LastDay      0
  Options40    0 1 1 0
  Address      ""
  Options76    0 0 0 1
  Number80     30
  Options82    0 0 0 0 0 0
  Text88       ""
  Text152      ""
  Number280    0
  Number282    0
  Options284   0 0 0 0
)~",
                 R"~({"file":"new/events.dat","record":2,"offset":416,"Label":"Mail hour","StartHour":4,"StartMinute":0,"Days":"0x007F","Duration":60,"LastDay":0,"Options40":[1,0,1,1],"Address":"2:331/1.0","Options76":[1,1,1,1],"Number80":30,"Options82":[0,0,0,0,0,0],"Text88":"","Text152":"","Number280":0,"Number282":0,"Options284":[0,0,0,0]})~"},
                {false, "new/limits.dat",
                 R"~(new/limits.dat record 1 at offset 0
  Key        "TWIT"
  Name       "Twit"
  LimitB     30
  LimitA     10
  LimitC     0
)~",
                 R"~({"file":"new/limits.dat","record":2,"offset":132,"Key":"DISGRACE","Name":"Disgrace","LimitB":45,"LimitA":20,"LimitC":100})~"},
                {false, "new/nodes.dat",
                 R"~(new/nodes.dat record 1 at offset 0
  Address        "1:120/5"
  SystemName     "Far Away BBS"
  SysopName      "Bo Far"
  Location       ""
  Speed          0
  Number228      0
  Phone          "1-555-0105"
  NodelistFlags  ""
  Text328        ""
  Text360        ""
  Text392        ""
  Text424        ""
  Text433        "XA"
  Text442        ""
  Byte474        0
  Byte475        0
  Byte476        0
  Text477        ""
  PackerKey      "L"
  Byte621        0
  Byte622        0
  Text623        ""
  Text687        ""
)~",
                 R"~({"file":"new/nodes.dat","record":2,"offset":719,"Address":"2:331/100","SystemName":"Uplink","SysopName":"Di Up","Location":"","Speed":0,"Number228":0,"Phone":"46-8-555-0100","NodelistFlags":"","Text328":"","Text360":"UPLINK","Text392":"boss","Text424":"XX","Text433":"V32B,V42","Text442":"","Byte474":1,"Byte475":0,"Byte476":0,"Text477":"","PackerKey":"","Byte621":0,"Byte622":0,"Text623":"","Text687":""})~"},
                {false, "new/packer.dat",
                 R"~(new/packer.dat record 1 at offset 0
  Key            "Z"
  Name           "Zip"
  PackCommand    "pkzip -a %1 %2"
  UnpackCommand  "pkunzip -o %1 %3"
  Id             "504B0304"
  IdOffset       0
  Flags          0x0000
)~",
                 R"~({"file":"new/packer.dat","record":2,"offset":342,"Key":"A","Name":"Arc","PackCommand":"pkpak a %1 %2","UnpackCommand":"pkunpak -e %1 %3","Id":"1A","IdOffset":0,"Flags":"0x0000"})~"},
                {true, "old/sysmsg.dat",
                 R"~(old/sysmsg.dat record 1 at offset 0
  Name          "Local chat"
  AreaNumber    1
  Path          "C:\BBS\MSG\LOCAL\"
  AreaFlags     0x00
  EchoTag       ""
  OtherBaseA    0
  SharedBoard   0
  FirstLevel    10
  FirstFlags    0x00000001
  SecondLevel   100
  SecondFlags   0x80000000
  AddressIndex  0
  ExtraWord1    10
  ExtraWord2    500
  LinkText      "" "" ""
  ShortName     "LOCAL   "
  OtherBaseB    0
)~",
                 R"~({"file":"old/sysmsg.dat","record":2,"offset":512,"Name":"Sysop's notes","AreaNumber":2,"Path":"C:\\BBS\\MSG\\NOTES","AreaFlags":"0x40","EchoTag":"","OtherBaseA":0,"SharedBoard":0,"FirstLevel":10,"FirstFlags":"0x00000002","SecondLevel":100,"SecondFlags":"0x80000000","AddressIndex":0,"ExtraWord1":20,"ExtraWord2":500,"LinkText":["","",""],"ShortName":"","OtherBaseB":0})~"},
                {true, "old/sysfile.dat",
                 R"~(old/sysfile.dat record 1 at offset 0
  Name          "Uploads"
  AreaNumber    1
  UploadPath    "C:\BBS\UPLOAD\"
  DownloadPath  "C:\BBS\UPLOAD\"
  FirstLevel    10
  FirstFlags    0x00000001
  SecondLevel   50
  SecondFlags   0x40000000
  ShortName     "UPLOADS  "
  EchoTag       ""
  LinkText      "" "" ""
)~",
                 R"~({"file":"old/sysfile.dat","record":2,"offset":640,"Name":"Tools","AreaNumber":7,"UploadPath":"C:\\BBS\\UPLOAD\\","DownloadPath":"C:\\BBS\\FILES\\TOOLS\\","FirstLevel":10,"FirstFlags":"0x00000007","SecondLevel":50,"SecondFlags":"0x40000000","ShortName":"TOOLS","EchoTag":"","LinkText":["","",""]})~"},
                {true, "old/users.bbs",
                 R"~(old/users.bbs record 1 at offset 0
  Name               "Wilma Twitchell"
  Alias              ""
  Location           "Springfield"
  ScrambledPassword  (one is there, not shown)
  Calls              3
  Options            0x00
  MoreOptions        0x00
  Level              16
  AccessFlags        0x00010000
  UploadKb           0
  DownloadKb         0
  Uploads            0
  Downloads          0
  Phone              "555-0110"
  ScreenWidth        80
  ScreenLength       24
)~",
                 R"~({"file":"old/users.bbs","record":2,"offset":1024,"Name":"Dirk Grace","Alias":"DG","Location":"Lakeside","ScrambledPassword":"(one is there, not shown)","Calls":12,"Options":"0x01","MoreOptions":"0x01","Level":32,"AccessFlags":"0x00020000","UploadKb":100,"DownloadKb":250,"Uploads":1,"Downloads":3,"Phone":"555-0111","ScreenWidth":80,"ScreenLength":24})~"},
                {true, "old/sched.dat",
                 R"~(old/sched.dat record 1 at offset 0
  Days       0x007F
  Start      240
  Duration   60
  Options    0x0803
  Number32   0
  Number34   0
  Label      "Mail hour"
  Address    2:331/1
)~",
                 R"~({"file":"old/sched.dat","record":2,"offset":122,"Days":"0x003E","Start":1350,"Duration":30,"Options":"0x0004","Number32":0,"Number34":0,"Label":"Closed for the night","Address":"0:0/0"})~"},
                {true, "old/nodes.dat",
                 R"~(old/nodes.dat record 1 at offset 0
  Address      2:331/200.0
  Text10       "SECRET"
  Text30       "hub"
  Text70       "MO"
  Phone        "46-8-555-0200"
  PackerIndex  0
  SysopName    "Ann Hub"
  SystemName   "Hub Central"
  Byte185      1
  Text202      "CM"
)~",
                 R"~({"file":"old/nodes.dat","record":2,"offset":256,"Address":"1:120/5.0","Text10":"","Text30":"","Text70":"","Phone":"1-555-0105","PackerIndex":7,"SysopName":"Bo Far","SystemName":"Far Away BBS","Byte185":0,"Text202":"XA"})~"},
};

// Cuts at the first blank line and keeps the newline before it. Output with a single block has no
// blank line; find then returns npos, adding 1 wraps to 0 and the result is empty, so this works
// only on files with at least two blocks.
std::string FirstBlock(const std::string& out) { return out.substr(0, out.find("\n\n") + 1); }

// If the second line has no newline, the length is far too large and substr stops at the end of
// the text. With no newline in the text at all, npos + 1 is 0 and the whole text comes back.
std::string SecondLine(const std::string& out) {
  const std::size_t second = out.find('\n') + 1;
  return out.substr(second, out.find('\n', second) - second);
}

// The cases also show the conversion at work. The old schedule starts Mail hour at minute 240,
// which the new events file holds as hour 4 and minute 0; node 1:120/5 is record 2 in the old
// nodes.dat and record 1 in the new one, which is kept in address order.
TEST_F(DumpTest, ShowsARecordOfEveryKindAsABlockOfFieldsAndAsJson) {
  for (const KindCase& c : kKindCases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> args{c.path};
    // Options go in front of the path, and the same list serves both runs: the second adds --json
    // ahead of what is there.
    if (c.old) args.insert(args.begin(), "--old");
    const RunResult blocks = RunTamdump(args);
    EXPECT_EQ(blocks.status, 0);
    EXPECT_EQ(blocks.err, "");
    EXPECT_EQ(FirstBlock(blocks.out), c.first_block);
    args.insert(args.begin(), "--json");
    const RunResult json = RunTamdump(args);
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.err, "");
    EXPECT_EQ(SecondLine(json.out), c.second_json);
  }
}

TEST_F(DumpTest, ChosenFieldsMakeATableOfOneRowPerRecordOrJsonOfOnlyThoseFields) {
  const RunResult config =
      RunTamdump({"--old=2.40", "--fields",
                  "MsgBasePath,AddressTable[1],LevelLimits[10].LimitC,Packers[7].Name,Packers[7].Key,Packers[9].Key",
                  "old/config.dat"});
  EXPECT_EQ(config.status, 0);
  EXPECT_EQ(config.out,
            "Record  MsgBasePath        AddressTable[1]  LevelLimits[10].LimitC  Packers[7].Name  Packers[7].Key  "
            "Packers[9].Key\n"
            "1       \"C:\\BBS\\MSGBASE\\\"  21:4/10.1        -1                      \"Lha\"            \"L\"         "
            "    \"\"\n");
  // A header has a row of its own, holding the chosen fields it has.
  const RunResult stats = RunTamdump({"--fields=TotalCalls,Line,CurrentUser", "new/stats.dat"});
  EXPECT_EQ(stats.status, 0);
  EXPECT_EQ(stats.out,
            "Record  TotalCalls  Line  CurrentUser\n"
            "header  6574\n"
            "1       0           1     \"None\"\n");
  const RunResult json = RunTamdump({"--json", "--fields", "Key,Offset", "new/file.idx"});
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(SecondLine(json.out),
            R"({"file":"new/file.idx","record":2,"offset":32,"Key":"7","Offset":738,"points_at":2,"same_key":true})");
}

TEST_F(DumpTest, TextsAreShownInCodePage437WithControlBytesEscapedOrRawWithRaw) {
  Bytes users = ReadBytes("new/users.dat");
  const std::string name = "Bj\x94rn \x1B[2J";
  std::fill_n(users.begin() + OffsetOf(kUserFields, &UserRecord::Name), 36, 0);
  std::copy(name.begin(), name.end(), users.begin() + OffsetOf(kUserFields, &UserRecord::Name));
  WriteBytes("new/users.dat", users);
  struct Case {
    std::vector<std::string> args;
    const char* first_lines;
  };
  // A column is as wide as its widest value in characters, not bytes.
  const Case cases[] = {
      {{"--fields", "Name,Level", "new/users.dat"},
       "Record  Name                  Level\n"
       "1       \"Bj\xC3\xB6rn \\x1B[2J\"       16\n"},
      {{"--raw", "--fields", "Name,Level", "new/users.dat"},
       "Record  Name                  Level\n"
       "1       \"Bj\\x94rn \\x1B[2J\"    16\n"},
      {{"--json", "--fields", "Name", "new/users.dat"},
       R"({"file":"new/users.dat","record":1,"offset":0,"Name":"Bj\u00F6rn \u001B[2J"})"
       "\n"},
      {{"--json", "--raw", "--fields", "Name", "new/users.dat"},
       R"({"file":"new/users.dat","record":1,"offset":0,"Name":"Bj\\x94rn \\x1B[2J"})"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult r = RunTamdump(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, std::string(c.first_lines).size()), c.first_lines);
  }
  EXPECT_EQ(ShownText("\xB0\xB1\xB2\xDB\xE1\xFF\x7F"), "\u2591\u2592\u2593\u2588\u00DF\u00A0\\x7F");
}

TEST_F(DumpTest, AnyFileNameTakesTheKindGiven) {
  // The copy goes to the top of the scratch folder, away from new/, so there is no msg.dat beside
  // it.
  std::filesystem::copy_file("new/msg.idx", "areas.bin");
  const RunResult named = RunTamdump({"new/msg.dat"});
  // The kind is given in upper case to show that case does not matter. Naming the kind that the
  // path already implies must not change the output.
  const RunResult given = RunTamdump({"--kind", "MSG.DAT", "new/msg.dat"});
  EXPECT_EQ(given.out, named.out);
  // An index away from its data file is shown, each entry pointing at
  // nothing, and the missing data file is reported.
  const RunResult copied = RunTamdump({"--kind=msg.idx", "areas.bin"});
  // Status 2 although each field of the index could be shown: a missing partner file counts as
  // trouble with a file.
  EXPECT_EQ(copied.status, 2);
  // The last line replaces the record number and the words on the key that an entry gets when its
  // data file is found; the fields above it are unaffected.
  EXPECT_EQ(FirstBlock(copied.out),
            "areas.bin record 1 at offset 0\n"
            "  Key              \"1\"\n"
            "  FirstLevel       10\n"
            "  FirstFlags       0x00000001\n"
            "  FirstExtraFlags  0x00000000\n"
            "  Offset           0\n"
            "  EntryFlags       0x0000\n"
            "  points at        no record of msg.dat\n");
  // The data file is looked for next to the index, hence a path without a folder.
  EXPECT_EQ(copied.err, "tamdump: msg.dat: No such file or directory\n");
}

TEST_F(DumpTest, ADamagedFileIsShownAsFarAsItGoesAndTheRestIsReported) {
  Bytes bytes = ReadBytes("new/packer.dat");
  bytes.resize(bytes.size() - 100);
  WriteBytes("new/packer.dat", bytes);
  const RunResult r = RunTamdump({"--fields", "Name", "new/packer.dat", "new/limits.dat"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamdump: new/packer.dat: the last 242 bytes are not a whole record and are not shown\n");
  EXPECT_EQ(r.out.substr(0, r.out.find("new/limits.dat")),
            "new/packer.dat:\n"
            "Record  Name\n"
            "1       \"Zip\"\n"
            "2       \"Arc\"\n"
            "\n");
  const RunResult missing = RunTamdump({"new/gone/msg.dat"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "tamdump: " + Native("new/gone/msg.dat") + ": No such file or directory\n");
}

struct UsageCase {
  std::vector<std::string> args;
  // Holds only the middle of the error text. The program name in front and the hint about --help
  // on the next line are the same in each case and are added when comparing.
  const char* cause;
};

TEST_F(DumpTest, BadUsageSaysWhyAndExitsWithStatusOne) {
  const UsageCase cases[] = {
      {{}, "no file named"},
      {{"new/msg.bak"}, "new/msg.bak: no kind of file of 3.00 has that name; give --kind"},
      {{"old/users.bbs"},
       "old/users.bbs: no kind of file of 3.00 has that name (it is one of the old release: give --old)"},
      {{"--old", "new/msg.dat"},
       "new/msg.dat: no kind of file of the old release has that name (it is one of 3.00: leave out --old)"},
      {{"--kind", "users.txt", "new/users.dat"},
       "users.txt: no kind of file of 3.00 has that name; tamdump --help lists them"},
      {{"--fields", "Name,Levle", "new/packer.dat"},
       "--fields: packer.dat has no field Levle; its fields are Key, Name, PackCommand, UnpackCommand, Id, IdOffset, "
       "Flags"},
      {{"--old=3.00", "old/users.bbs"}, "--old=3.00: the old release is 2.41 or 2.40"},
      {{"--check", "new", "new/msg.dat"}, "new/msg.dat: one word too many"},
      {{"--check"}, "--check needs a folder"},
      {{"--strict", "new/msg.dat"}, "--strict goes with --check"},
      {{"--all", "new/msg.dat"}, "--all goes with --check"},
      {{"-x", "new/msg.dat"}, "-x: no such option"},
  };
  for (const UsageCase& c : cases) {
    const RunResult r = RunTamdump(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("tamdump: ") + c.cause + "\ntamdump: try tamdump --help\n");
  }
}

// Both releases use this file name, so the size decides. The old file has 1280 bytes, five records
// of 256 and no multiple of 719; the new one has 3595, five of 719 and no multiple of 256. A size
// that fitted both layouts could not be told apart in this way.
TEST_F(DumpTest, ANodesDatOfTheOtherReleaseIsNotShownAndTheRightOptionNamed) {
  const RunResult old_file = RunTamdump({"old/nodes.dat"});
  EXPECT_EQ(old_file.status, 2);
  EXPECT_EQ(old_file.out, "");
  EXPECT_EQ(old_file.err,
            "tamdump: old/nodes.dat: its size, 1280 bytes, fits only the nodes.dat of the old release: give --old\n");
  const RunResult new_file = RunTamdump({"--old", "--json", "new/nodes.dat"});
  EXPECT_EQ(new_file.status, 2);
  EXPECT_EQ(new_file.out, "");
  EXPECT_EQ(new_file.err,
            "tamdump: new/nodes.dat: its size, 3595 bytes, fits only the nodes.dat of 3.00: leave out --old\n");
}

TEST_F(DumpTest, FieldsHelpAndListFieldsListTheFieldsOfEachFile) {
  // Two spellings of one request, which have to give the same list. With a single file there is no
  // heading above it.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--fields", "help", "new/packer.dat"}, {"--list-fields", "new/packer.dat"}}) {
    const RunResult r = RunTamdump(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Key\nName\nPackCommand\nUnpackCommand\nId\nIdOffset\nFlags\n");
    EXPECT_EQ(r.err, "");
  }
  // new/x.dat is not created here and still gets its list: the fields follow from the kind, not
  // from the content. --kind stands between the two files and holds for the one after it.
  const RunResult two = RunTamdump({"--list-fields", "new/stats.dat", "--kind", "stats.dat", "new/x.dat"});
  EXPECT_EQ(two.status, 0);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the output begins with this text. The fields of the header come first in the list.
  EXPECT_EQ(two.out.rfind("new/stats.dat:\nLastCaller\nTotalMessages\n", 0), 0u) << two.out;
  // The blank line and the path show where the list of the second file begins, as with records of
  // several files.
  EXPECT_NE(two.out.find("\n\nnew/x.dat:\nLastCaller\n"), std::string::npos) << two.out;
}

TEST_F(DumpTest, HelpAndVersionExitWithStatusZero) {
  const RunResult help = RunTamdump({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage:  tamdump [--old[=2.40]] [--kind NAME] [--fields A,B,...] [--json] [--raw] FILE...\n"
                           "        tamdump --list-fields FILE...\n"
                           "        tamdump --check DIR [--strict] [--all]\n",
                           0),
            0u);
  EXPECT_NE(help.out.find("  --json         JSON Lines: one JSON object per record and line (jq; jq -s\n"),
            std::string::npos);
  EXPECT_NE(help.out.find("--check reports damage: a partial record,"), std::string::npos);
  EXPECT_NE(help.out.find("It reports as notes: a key or user name more than once,"), std::string::npos);
  EXPECT_NE(help.out.find("  msg.dat msg.idx file.dat file.idx users.dat users.idx stats.dat echolink.dat"),
            std::string::npos);
  EXPECT_EQ(help.err, "");
  const RunResult version = RunTamdump({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("tamdump ") + TAMUP_VERSION + "\n");
}

}  // namespace
}  // namespace tamup::test
