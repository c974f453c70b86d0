/*
 * Runs the users conversion on files built byte by byte and compares what it writes, byte for
 * byte, with what is expected. Legacy values become 1024-byte records in old/users.bbs; Convert
 * then adds 748-byte records to new/users.dat and 14-byte entries to new/users.idx, and sets the
 * total of calls in stats.dat in the current directory. Sizes and offsets are literal numbers
 * here, so a changed layout shows up as a failing test. The early tests check how values are
 * mapped, the middle ones appending, repair and refusal, and the last ones fail or stop a run at
 * one file operation after another and check what is left on disk.
 */
#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>

#include "library/checksum.h"
#include "library/user_store.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

// The defaults make a complete user, so a test sets just the fields it is about. Level 64 is one
// of the levels with a name of its own, NORMAL.
struct Legacy {
  std::string name = "John Smith";
  std::string alias;
  std::string location;
  std::string password = "secret";  // plain; stored scrambled with the name
  std::uint32_t calls = 0;
  std::uint8_t options = 0;
  std::uint8_t more_options = 0;
  std::uint8_t level = 64;
  std::uint32_t access_flags = 0;
  std::uint32_t upload_kb = 0;
  std::uint32_t download_kb = 0;
  std::uint16_t uploads = 0;
  std::uint16_t downloads = 0;
  std::string phone;
  std::uint8_t screen_width = 0;
  std::uint8_t screen_length = 0;
};

// The text's bytes and its NUL; what follows in the record stays as it was.
void PutRaw(RecordImage& r, std::size_t offset, const std::string& text) {
  // Nothing holds the text to the room of its field. A 60-character location at offset 72 fills
  // bytes 72 to 131 and puts its NUL at 132, which is how the cutting of long texts gets its
  // input.
  for (std::size_t i = 0; i < text.size(); ++i) r.Put8(offset + i, static_cast<std::uint8_t>(text[i]));
  if (offset + text.size() < r.size()) r.Put8(offset + text.size(), 0);
}

// A users.bbs record in which every byte that is not read holds 0x77.
RecordImage LegacyRecord(const Legacy& u) {
  RecordImage r(1024);
  // The fill has to come before the fields, or it would wipe them. A converter that read from a
  // wrong offset would pick up 0x77 bytes, and the comparisons would show it.
  for (std::size_t i = 0; i < r.size(); ++i) r.Put8(i, 0x77);
  PutRaw(r, 0, u.name);
  PutRaw(r, 36, u.alias);
  PutRaw(r, 72, u.location);
  std::string scrambled = u.password;
  // The key is the name as stored in the same record, so a test that changes the name also changes
  // the stored password bytes.
  XorWithKey(scrambled, u.name);
  // The password has the 16 bytes from 378 to 393. One of 16 characters puts its NUL at 394, the
  // first byte of the calls, so the calls must be written after it; the other way round the NUL
  // would clear their lowest byte.
  PutRaw(r, 378, scrambled);
  r.Put32(394, u.calls);
  r.Put8(402, u.options);
  r.Put8(403, u.more_options);
  r.Put8(405, u.level);
  r.Put32(406, u.access_flags);
  r.Put32(432, u.upload_kb);
  r.Put32(436, u.download_kb);
  r.Put16(442, u.uploads);
  r.Put16(444, u.downloads);
  PutRaw(r, 510, u.phone);
  r.Put8(604, u.screen_width);
  r.Put8(605, u.screen_length);
  return r;
}

void WriteUsers(const std::vector<Legacy>& users) {
  std::vector<RecordImage> records;
  for (const Legacy& u : users) records.push_back(LegacyRecord(u));
  WriteRecords("old/users.bbs", records);
}

// One legacy user per case: the default user, changed by `fill`.
template <typename Cases, typename Fill>
void WriteUsersFor(const Cases& cases, Fill fill) {
  // Users keep the order of the cases, so when new/users.dat starts out missing, User(i) is the
  // result of cases[i].
  std::vector<Legacy> users;
  for (const auto& c : cases) {
    Legacy u;
    fill(u, c);
    users.push_back(u);
  }
  WriteUsers(users);
}

// The index counts from 0 over the whole file, records from before the run included. With three
// old records the first new user is User(3).
RecordImage User(std::size_t index) { return RecordAt("new/users.dat", 748, index); }
RecordImage Entry(std::size_t index) { return RecordAt("new/users.idx", 14, index); }
// The division drops a partial record at the end, so a test that must rule one out compares the
// size in bytes instead.
std::size_t Count(const std::string& path, std::size_t size) { return ReadBytes(path).size() / size; }

// A length beyond the end gives all the bytes. Comparing a file with the prefix of its own length
// therefore fails when the file is too long, instead of reading past the end of the expected
// bytes.
Bytes Prefix(const Bytes& bytes, std::size_t length) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(length, bytes.size())));
}

bool Contains(const Bytes& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Gives each test the two folders the command works between. The outputs do not exist until a test
// writes them or a run creates them.
class UsersTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("old");
    fs::create_directories("new");
  }

  // The run gets the fixture's env(), so a clock or a failure that a test sets there applies to
  // it. A test must look at the status itself, since failing runs are also started through here.
  RunResult Convert() { return RunTamup(env(), {"users", "old/", "new/"}); }
};

TEST_F(UsersTest, EveryFieldOfTheMappingIsCopied) {
  Legacy u;
  u.name = "John Smith";
  u.alias = "Johnny";
  u.location = "Centerville";
  u.password = "Secret7";
  // The bytes of each wide number differ and have their top bit set, so a swapped, shortened or
  // sign-extended value cannot pass as the right one.
  u.calls = 0x81828384;
  u.options = 0x23;
  u.more_options = 0x01;
  u.level = 176;
  u.access_flags = 0x91929394;
  u.upload_kb = 0xA1A2A3A4;
  u.download_kb = 0xB1B2B3B4;
  u.uploads = 0xC1C2;
  u.downloads = 0xD1D2;
  u.phone = "555-0123";
  u.screen_width = 0xE1;
  u.screen_length = 0xF1;
  WriteUsers({u});
  const RunResult r = Convert();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // The whole file is compared, not just the fields set here, so a stray value in any other byte
  // of the record also fails the test.
  RecordImage expected(748);
  expected.Put16(0, 748);
  expected.PutText(2, 48, "John Smith");
  expected.Put32(50, StringCrc32("SECRET7"));
  expected.PutText(54, 48, "Johnny");
  expected.PutText(186, 48, "Centerville");
  expected.PutText(234, 26, "555-0123");
  for (std::size_t option = 260; option <= 263; ++option) expected.Put8(option, 1);
  // One byte in the old record, two in the new one. The value must be widened without its sign:
  // 0xE1 becomes 0x00E1, not 0xFFE1.
  expected.Put16(270, 0xE1);
  expected.Put16(272, 0xF1);
  expected.Put16(274, 176);
  expected.Put32(276, 0x91929394);
  expected.Put32(284, kTestClock);
  expected.Put32(288, kTestClock);
  expected.PutText(292, 32, "jsmith");
  expected.PutText(324, 16, "SYSOP");
  expected.Put32(340, 0x81828384);
  expected.Put16(520, 0xC1C2);
  expected.Put32(522, 0xA1A2A3A4);
  expected.Put16(526, 0xD1D2);
  expected.Put32(528, 0xB1B2B3B4);
  EXPECT_EQ(ReadBytes("new/users.dat"), Concat({expected}));

  RecordImage entry(14);
  entry.Put32(2, StringCrc32("John Smith"));
  entry.Put32(6, StringCrc32("Johnny"));
  // The offset of the user's record in users.dat, which is 0 for the first record of a new file.
  entry.Put32(10, 0);
  EXPECT_EQ(ReadBytes("new/users.idx"), Concat({entry}));
  EXPECT_EQ(RecordAt("stats.dat", 60, 0).Get32(52), 0x81828384u);
}

TEST_F(UsersTest, APartialLastRecordIsIgnoredWithAWarning) {
  Bytes bbs = Concat({LegacyRecord({}), LegacyRecord({})});
  // Two whole records take 2048 bytes, which leaves 2500 - 2048 = 452 bytes of a third, the number
  // the warning must give.
  bbs.resize(2500, 0x77);
  WriteBytes("old/users.bbs", bbs);
  const RunResult r = Convert();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "tamup: warning: old/users.bbs: the last 452 bytes are not a whole record and were ignored\n");
  EXPECT_EQ(ReadBytes("new/users.dat").size(), 2u * 748);
  EXPECT_EQ(ReadBytes("new/users.idx").size(), 2u * 14);
}

TEST_F(UsersTest, OptionBitsBecomeOptionBytes) {
  struct Case {
    std::uint8_t options, more_options;
    std::uint8_t expected[4];  // bytes 260 to 263
  };
  // Bits 0x20, 0x01 and 0x02 of the options set bytes 260, 261 and 262, and bit 0x01 of
  // more_options sets byte 263. The inverted values matter as much: 0xDC is every options bit
  // except those three, and 0xFE every bit of more_options except the lowest, and neither may set
  // a byte.
  const Case cases[] = {
      {0x23, 0xFE, {1, 1, 1, 0}}, {0x20, 0x01, {1, 0, 0, 1}}, {0x01, 0xFF, {0, 1, 0, 1}},
      {0x02, 0x00, {0, 0, 1, 0}}, {0xDC, 0x00, {0, 0, 0, 0}},
  };
  WriteUsersFor(cases, [](Legacy& u, const Case& c) {
    u.options = c.options;
    u.more_options = c.more_options;
  });
  ASSERT_EQ(Convert().status, 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    for (std::size_t b = 0; b < 4; ++b) {
      EXPECT_EQ(User(i).Get8(260 + b), cases[i].expected[b]) << "options " << int(cases[i].options) << " byte " << b;
    }
  }
}

TEST_F(UsersTest, LevelsAreKeptAndNamed) {
  struct Case {
    std::uint8_t level;
    const char* name;
  };
  // A name belongs to one exact level, not to a range: 17 is NORMAL although 16 is TWIT. A level
  // without a name of its own still keeps its number, as 200 does.
  const Case cases[] = {{16, "TWIT"},   {32, "DISGRACE"}, {48, "LIMITED"}, {64, "NORMAL"}, {80, "WORTHY"},
                        {96, "PRIVEL"}, {112, "FAVORED"}, {128, "EXTRA"},  {144, "CLERK"}, {160, "ASSTSYSOP"},
                        {176, "SYSOP"}, {0, "NORMAL"},    {200, "NORMAL"}, {17, "NORMAL"}, {255, "NORMAL"}};
  WriteUsersFor(cases, [](Legacy& u, const Case& c) { u.level = c.level; });
  ASSERT_EQ(Convert().status, 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(User(i).Get16(274), cases[i].level);
    EXPECT_EQ(User(i).GetText(324, 16), cases[i].name) << int(cases[i].level);
  }
}

TEST_F(UsersTest, PasswordsAreKeptOnlyAsTheChecksumOfTheirUpperCase) {
  struct Case {
    const char* name;
    const char* password;
    const char* upper;
  };
  const Case cases[] = {
      {"John Smith", "secret", "SECRET"},
      {"Mary Ann Jones", "SeCrEt", "SECRET"},
      {"Sysop", "SECRET", "SECRET"},
      {"Ann", "Abc", "ABC"},                            // the first byte equals the name's and stays
      {"Kim", "sixteen-letters!", "SIXTEEN-LETTERS!"},  // fills its room, no NUL
  };
  WriteUsersFor(cases, [](Legacy& u, const Case& c) {
    u.name = c.name;
    u.password = c.password;
  });
  const RunResult r = Convert();
  ASSERT_EQ(r.status, 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(User(i).Get32(50), StringCrc32(cases[i].upper)) << cases[i].name;
  }
  // The same password in different case under two names, so its stored bytes differ between the
  // two records. Equal checksums show that the name's key was taken off and the case folded before
  // the checksum was made.
  EXPECT_EQ(User(0).Get32(50), User(1).Get32(50));
  for (const std::string file : {"new/users.dat", "new/users.idx", "stats.dat"}) {
    // Each file is searched for the password as typed and in upper case, because the upper-case
    // form exists during the conversion and could be written by mistake.
    for (const Case& c : cases) {
      EXPECT_FALSE(Contains(ReadBytes(file), c.password)) << file;
      EXPECT_FALSE(Contains(ReadBytes(file), c.upper)) << file;
    }
  }
  for (const Case& c : cases) EXPECT_EQ(r.out.find(c.upper), std::string::npos);
}

TEST_F(UsersTest, CompactNamesAreTheFirstLetterAndUpToSevenMore) {
  struct Case {
    const char* name;
    const char* compact;
  };
  // The first letter is followed by what comes after the first space: "Mary Ann Jones" gives m and
  // ann, and "Alexander Wolfgang" gives a and the seven letters wolfgan. With nothing but spaces
  // after it, the first word itself goes on, up to eight letters in all. In " john" the leading
  // space counts as that first space, so the one word supplies both parts and gives jjohn.
  const Case cases[] = {
      {"John Smith", "jsmith"},
      {"Mary Ann Jones", "mann"},
      {"Alexander Wolfgang", "awolfgan"},
      {"Sysop", "sysop"},
      {"Administrator", "administ"},
      {" john", "jjohn"},
      {"Sysop  ", "sysop"},
      {"Bob ", "bob"},
      {" john ", "jjohn"},
      {"Administrator  ", "administ"},
      {"J ", "j"},
      {"John   Smith", "jsmith"},
      {"J", "j"},
      {"   ", ""},
      {"", ""},
  };
  WriteUsersFor(cases, [](Legacy& u, const Case& c) { u.name = c.name; });
  ASSERT_EQ(Convert().status, 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(User(i).GetText(292, 32), cases[i].compact) << '"' << cases[i].name << '"';
  }
}

TEST_F(UsersTest, BothTimeStampsComeFromOneReadingOfTheClockDuringTheRun) {
  WriteUsers({Legacy{}, Legacy{}, Legacy{}});
  std::uint32_t next = 5000;
  // Every reading gives a new number, so two stamps taken by separate readings would differ by at
  // least one and fail the equality below.
  env().SetClock([&] { return next++; });
  std::ostringstream out, err;
  ASSERT_EQ(RunProgram({"users", "old/", "new/"}, Edition::Release241, out, err, env()), 0);
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const RecordImage user = User(i);
    EXPECT_EQ(user.Get32(284), user.Get32(288));
    EXPECT_GE(user.Get32(284), 5000u);
    // The clock hands out a number before raising it, so after the run every reading taken is
    // below next.
    EXPECT_LT(user.Get32(284), next);
    // Strictly greater means each user has a reading of its own; one reading shared by the whole
    // run would fail at the second user.
    EXPECT_GT(user.Get32(284), previous);
    previous = user.Get32(284);
  }
}

TEST_F(UsersTest, TextsLongerThanTheirFieldsAreCutWithAWarningNamingTheUser) {
  Legacy fits;
  // The longest texts that fit: fields of 48 and 26 bytes hold 47 and 25 characters and a NUL.
  // This user must pass without a warning, which the exact comparison of the error text checks.
  fits.location = std::string(47, 'l');
  fits.phone = std::string(25, 'p');
  Legacy cut;
  cut.name = "Mary Ann Jones";
  cut.location = std::string(60, 'L');
  cut.phone = std::string(40, 'P');
  WriteUsers({fits, cut});
  const RunResult r = Convert();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "tamup: warning: old/users.bbs user 2 (Mary Ann Jones): the location was cut to 47 characters: was \"" +
                cut.location + "\", now \"" + std::string(47, 'L') + "\"\n" +
                "tamup: warning: old/users.bbs user 2 (Mary Ann Jones): the phone number was cut to 25 characters: "
                "was \"" +
                cut.phone + "\", now \"" + std::string(25, 'P') + "\"\n");
  EXPECT_EQ(User(0).GetText(186, 48), std::string(47, 'l'));
  EXPECT_EQ(User(0).GetText(234, 26), std::string(25, 'p'));
  EXPECT_EQ(User(1).GetText(186, 48), std::string(47, 'L'));
  EXPECT_EQ(User(1).GetText(234, 26), std::string(25, 'P'));
}

TEST_F(UsersTest, UsersAreAppendedAndTheTotalIsThatOfTheLastRun) {
  // Filler instead of real users, so any rewriting of the records already there would show.
  const Bytes old_data(3 * 748, 0x5A);
  const Bytes old_index = FilledIndex(3, 14, 0xA5, 10, 3, 748);
  WriteBytes("new/users.dat", old_data);
  WriteBytes("new/users.idx", old_index);
  Legacy first;
  // 0xFFFFFFF0 + 0x20 is 0x100000010, of which 32 bits keep 0x10. Had the second run added to the
  // stored total, it would give 0x20.
  first.calls = 0xFFFFFFF0;
  Legacy second;
  second.name = "Mary Ann Jones";
  second.calls = 0x20;
  WriteUsers({first, second});

  for (std::size_t run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(Convert().status, 0);
    EXPECT_EQ(Prefix(ReadBytes("new/users.dat"), old_data.size()), old_data);
    EXPECT_EQ(Prefix(ReadBytes("new/users.idx"), old_index.size()), old_index);
    ASSERT_EQ(Count("new/users.dat", 748), 3 + 2 * run);
    ASSERT_EQ(Count("new/users.idx", 14), 3 + 2 * run);
    for (std::size_t i = 3; i < 3 + 2 * run; ++i) {
      // Record 3 begins at 3 * 748 = 2244. Offsets count from the start of the file, not from the
      // first user of the run.
      EXPECT_EQ(Entry(i).Get32(10), 748 * i) << "the offsets continue";
      // The new records begin at index 3, so the first user of each run falls on an odd index and
      // the second on an even one.
      EXPECT_EQ(User(i).GetText(2, 48), i % 2 ? "John Smith" : "Mary Ann Jones");
    }
    EXPECT_EQ(RecordAt("stats.dat", 60, 0).Get32(52), 0x10u) << "the total wraps and is not added to";
  }
}

// What a stopped run left is put right before the new users are added, with
// a warning for each change.
TEST_F(UsersTest, WhatAStoppedRunLeftIsPutRightWithAWarningForEachChange) {
  // Two whole records and 20 bytes of a third, against one whole entry and 5 bytes of a second.
  // Once both tails are cut, one record lacks an entry, so all three repairs happen in one run.
  UserRecord kept, unindexed;
  kept.Name = "Kept User";
  unindexed.Name = "Unindexed User";
  UserIndexEntry entry;
  entry.NameCrc = StringCrc32("Kept User");
  entry.AliasCrc = StringCrc32("");
  Bytes data = Concat({ImageOf<kUserFields>(kept), ImageOf<kUserFields>(unindexed)});
  data.insert(data.end(), 20, 0x5A);
  Bytes index = Concat({ImageOf<kUserIndexFields>(entry)});
  index.insert(index.end(), 5, 0x5A);
  WriteBytes("new/users.dat", data);
  WriteBytes("new/users.idx", index);
  WriteUsers({Legacy{}});
  const RunResult r = Convert();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "tamup: warning: " + Native("new/users.dat") +
                       ": the last 20 bytes were not a whole record and were cut off\n"
                       "tamup: warning: " +
                       Native("new/users.idx") +
                       ": the last 5 bytes were not a whole entry and were cut off\n"
                       "tamup: warning: " +
                       Native("new/users.idx") + ": the last record of " + Native("new/users.dat") +
                       " had no entry; its entry was added\n");
  ASSERT_EQ(Count("new/users.dat", 748), 3u);
  ASSERT_EQ(ReadBytes("new/users.idx").size(), 3 * 14u);
  // The added entry can only come from the record itself, as the user is not in users.bbs.
  EXPECT_EQ(Entry(1).Get32(2), StringCrc32("Unindexed User"));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Entry(i).Get32(10), 748 * i);
  EXPECT_EQ(User(2).GetText(2, 48), "John Smith");
}

TEST_F(UsersTest, StatisticsGoToTheCurrentDirectoryAndKeepWhatTheConversionDoesNotSet) {
  RecordImage header(60);
  header.PutText(0, 48, "Board");
  header.Put32(48, 11);
  header.Put32(52, 12);
  header.Put32(56, 13);
  RecordImage line2(208);
  line2.Put16(0, 2);
  line2.Put32(200, 21);
  RecordImage line1(208);
  line1.Put16(0, 1);
  line1.Put16(2, 2400);
  line1.PutText(4, 48, "Last");
  line1.PutText(148, 48, "Now");
  line1.Put32(196, 31);
  line1.Put32(200, 32);
  line1.Put32(204, 33);
  WriteRecords("stats.dat", {header, line2, line1});
  Legacy u;
  u.calls = 40;
  WriteUsers({u});
  ASSERT_EQ(Convert().status, 0);
  EXPECT_FALSE(Exists("new/stats.dat"));
  header.Put32(52, 40);
  line1.Put32(196, 0);
  line1.Put32(200, 0);
  EXPECT_EQ(ReadBytes("stats.dat"), Concat({header, line2, line1}));
}

TEST_F(UsersTest, AMissingUserFileChangesNothing) {
  struct Case {
    std::string from;
    bool outputs_exist;
    std::string error;
  };
  const Case cases[] = {
      {"old/", true, "tamup: " + Native("old/users.bbs") + ": No such file or directory\n"},
      {"ol", false, "tamup: olusers.bbs: No such file or directory (the folder \"ol\" must end in \\ or /)\n"},
  };
  // The 268 bytes are a 60-byte header and one 208-byte line, a valid size, so the missing user
  // file is the reason the run fails.
  const Bytes data(748, 0x5A), index(14, 0xA5), stats(268, 0x33);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    fs::remove_all("new");
    fs::create_directories("new");
    fs::remove("stats.dat");
    if (c.outputs_exist) {
      WriteBytes("new/users.dat", data);
      WriteBytes("new/users.idx", index);
      WriteBytes("stats.dat", stats);
    }
    const RunResult r = RunTamup(env(), {"users", c.from, "new/"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.error);
    if (c.outputs_exist) {
      EXPECT_EQ(ReadBytes("new/users.dat"), data);
      EXPECT_EQ(ReadBytes("new/users.idx"), index);
      EXPECT_EQ(ReadBytes("stats.dat"), stats);
    } else {
      EXPECT_TRUE(fs::is_empty("new"));
      EXPECT_FALSE(Exists("stats.dat"));
    }
  }
}

TEST_F(UsersTest, AStatisticsFileEndingInPartOfALineIsRefusedBeforeAnythingChanges) {
  RecordImage line1(208);
  line1.Put16(0, 1);
  line1.Put32(204, 77);
  Bytes stats = Concat({RecordImage(60), line1});
  // The file is now 60 + 208 + 40 bytes long. Cutting the tail, as is done for users.dat, is not
  // expected here: the run must stop, leave every byte and create nothing.
  stats.insert(stats.end(), 40, 0x5A);
  WriteBytes("stats.dat", stats);
  WriteUsers({Legacy{}});
  const RunResult r = Convert();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "tamup: stats.dat: the last 40 bytes are not a whole line record (a 60-byte header, then 208 bytes per "
            "line); it was left as it is\n");
  EXPECT_EQ(ReadBytes("stats.dat"), stats);
  EXPECT_TRUE(fs::is_empty("new"));
  EXPECT_FALSE(Exists("stats.dat.tmp"));
}

// Every output is opened before any is written, and what a failed run
// created is gone again.
TEST_F(UsersTest, AnOutputThatCannotBeWrittenFailsTheRunBeforeAnyFileChanges) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error;  // its start: the cause of a folder opened as a file is the system's
    std::vector<std::string> left_in_new;
  };
  const Case cases[] = {
      {"a current folder where no file can be made",
       [&] { env().FailOpensOf("stats.dat.tmp"); },
       "tamup: stats.dat.tmp: Input/output error\n",
       {}},
      {"users.dat a folder",
       [] { fs::create_directory("new/users.dat"); },
       "tamup: " + Native("new/users.dat") + ": ",
       {"users.dat"}},
      {"users.idx a folder",
       [] { fs::create_directory("new/users.idx"); },
       "tamup: " + Native("new/users.idx") + ": ",
       {"users.idx"}},
  };
  RecordImage line1(208);
  line1.Put16(0, 1);
  line1.Put32(200, 9);
  const Bytes stats = Concat({RecordImage(60), line1});
  WriteUsers({Legacy{}, Legacy{}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("new");
    fs::create_directories("new");
    WriteBytes("stats.dat", stats);
    // Clears what the case before set in env(), and has to come before arrange, which may set a
    // failure of its own.
    env().Reset();
    c.arrange();
    const RunResult r = Convert();
    env().Reset();
    EXPECT_EQ(r.status, 2);
    // Only the start is compared, because the rest of the message for a folder differs between
    // systems.
    EXPECT_EQ(r.err.substr(0, c.error.size()), c.error);
    EXPECT_EQ(r.ErrorLines().size(), 1u) << r.err;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator("new")) left.push_back(entry.path().filename().string());
    // When users.idx cannot be opened, a users.dat made by the same run must be gone too. At most
    // one name is expected, so the order in which the folder is listed does not matter.
    EXPECT_EQ(left, c.left_in_new);
    EXPECT_EQ(ReadBytes("stats.dat"), stats);
    EXPECT_FALSE(Exists("stats.dat.tmp"));
  }
}

// Users are written in batches, their entries a group of batches at a time;
// two more than one group make a failure in the second group leave the
// first one stored.
TEST_F(UsersTest, AFailureAtAnyFileOperationLeavesEveryFileWhole) {
  std::vector<Legacy> users(UserStore::kGroupUsers + 2);
  for (std::size_t i = 0; i < users.size(); ++i) {
    // Different names and calls make each record distinct, so one that is lost, repeated or out of
    // order breaks the comparison with the full run.
    users[i].name = "User " + std::to_string(i);
    users[i].calls = 10 + static_cast<std::uint32_t>(i);
  }
  WriteUsers(users);
  const Bytes bbs = ReadBytes("old/users.bbs");
  const Bytes old_data(2 * 748, 0x5A), old_index = FilledIndex(2, 14, 0xA5, 10, 2, 748);
  RecordImage line1(208);
  line1.Put16(0, 1);
  line1.Put32(200, 9);
  const Bytes old_stats = Concat({RecordImage(60), line1});
  // Every run has to start from the same files, because its results are compared with those of one
  // complete run from this state.
  const auto restore = [&] {
    WriteBytes("old/users.bbs", bbs);
    WriteBytes("new/users.dat", old_data);
    WriteBytes("new/users.idx", old_index);
    WriteBytes("stats.dat", old_stats);
  };

  // What a run without failure writes.
  restore();
  ASSERT_EQ(Convert().status, 0);
  const Bytes full_data = ReadBytes("new/users.dat"), full_index = ReadBytes("new/users.idx");
  const Bytes full_stats = ReadBytes("stats.dat");
  ASSERT_EQ(full_data.size(), old_data.size() + users.size() * 748);

  for (faults::Kind kind : kFaultKinds) {
    const unsigned points = ForEveryFailurePoint(
        env(), kind, restore, [&] { Convert(); },
        [&](unsigned n) {
          SCOPED_TRACE("failure point " + std::to_string(n));
          const RunResult r = Convert();
          const Bytes data = ReadBytes("new/users.dat"), index = ReadBytes("new/users.idx");
          EXPECT_EQ(ReadBytes("old/users.bbs"), bbs);
          EXPECT_FALSE(Exists("stats.dat.tmp"));
          if (r.status == 0) {
            // Only the closing of users.bbs, read to its end, may fail
            // without harm.
            EXPECT_EQ(data, full_data);
            EXPECT_EQ(index, full_index);
            EXPECT_EQ(ReadBytes("stats.dat"), full_stats);
            return;
          }
          EXPECT_EQ(r.status, 2);
          EXPECT_EQ(r.ErrorLines().size(), 1u) << r.err;
          // An ASSERT that fails in here returns from this function alone, so the remaining
          // failure points are still tried.
          ASSERT_EQ((data.size() - old_data.size()) % 748, 0u) << "no partial record";
          const std::size_t added = (data.size() - old_data.size()) / 748;
          // A run that fails but can still clean up must leave records and entries in step. That
          // is stricter than for a stopped run, whose entries may lag behind its records.
          EXPECT_EQ(index.size(), old_index.size() + 14 * added) << "an entry for every record";
          EXPECT_EQ(data, Prefix(full_data, data.size()));
          EXPECT_EQ(index, Prefix(full_index, index.size()));
          // A run can fail after the new statistics have taken the place of the old ones; the new
          // ones then stay, whole. In every other failure the old ones must be untouched.
          EXPECT_EQ(ReadBytes("stats.dat"), ReplacedButNotSynced(r) ? full_stats : old_stats);
        });
    // Writes: the data of each batch, the index of each group, and the
    // statistics.
    EXPECT_GE(points, kind == faults::Kind::Error ? 30u : 5u);
  }
}

// The entries that users.idx must hold for the records of `data`.
Bytes EntriesFor(const Bytes& data) {
  Bytes index;
  // Bytes after the last whole record get no entry: 1500 bytes give entries for the records at 0
  // and 748, and the last 4 bytes are left out.
  for (std::size_t at = 0; at + 748 <= data.size(); at += 748) {
    RecordImage record(748);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), 748, record.data());
    RecordImage entry(14);
    entry.Put32(2, StringCrc32(record.GetText(2, 48)));
    entry.Put32(6, StringCrc32(record.GetText(54, 48)));
    entry.Put32(10, static_cast<std::uint32_t>(at));
    index.insert(index.end(), entry.data(), entry.data() + entry.size());
  }
  return index;
}

// A run stopped at any write leaves every user it found in place, the new
// ones whole as far as they go; the next run keeps every whole user, says
// what it put right and adds its users after them.
TEST_F(UsersTest, ARunStoppedAtAnyWriteIsPutRightByTheNextRun) {
#ifdef _WIN32
  // Returns from the test at once; what follows is still compiled on Windows but not run there.
  GTEST_SKIP() << "runs are stopped in a child process, which needs fork";
#endif
  std::vector<Legacy> users(UserStore::kGroupUsers + 2);
  for (std::size_t i = 0; i < users.size(); ++i) {
    users[i].name = "User " + std::to_string(i);
    users[i].alias = "U" + std::to_string(i);
    users[i].calls = 10 + static_cast<std::uint32_t>(i);
  }
  // The old users come from a real run and not from filler, because EntriesFor later works out the
  // entries of all records, theirs included, from the names and aliases stored in them.
  WriteUsers({users[0], users[1]});
  ASSERT_EQ(Convert().status, 0);
  const Bytes old_data = ReadBytes("new/users.dat"), old_index = ReadBytes("new/users.idx");
  WriteUsers(users);
  const Bytes bbs = ReadBytes("old/users.bbs");
  RecordImage line1(208);
  line1.Put16(0, 1);
  line1.Put32(200, 9);
  const Bytes old_stats = Concat({RecordImage(60), line1});
  const auto restore = [&] {
    WriteBytes("new/users.dat", old_data);
    WriteBytes("new/users.idx", old_index);
    WriteBytes("stats.dat", old_stats);
    // A stopped run can leave this file behind, and the next one would then warn about it.
    // Removing a file that does not exist is not an error.
    fs::remove("stats.dat.tmp");
  };
  restore();
  ASSERT_EQ(Convert().status, 0);
  const Bytes full_data = ReadBytes("new/users.dat"), full_index = ReadBytes("new/users.idx");
  const Bytes full_stats = ReadBytes("stats.dat");
  // The records of one complete run without the old ones. A record does not hold its own position,
  // so the same bytes are right wherever the next run adds them; the offsets are in the index.
  const Bytes added(full_data.begin() + static_cast<std::ptrdiff_t>(old_data.size()), full_data.end());

  for (faults::Kind kind : kStopKinds) {
    const unsigned points = ForEveryStopPoint(env(), kind, restore, {"users", "old/", "new/"}, [&](unsigned n) {
      SCOPED_TRACE("stopped at write " + std::to_string(n));
      const Bytes data = ReadBytes("new/users.dat"), index = ReadBytes("new/users.idx");
      ASSERT_GE(data.size(), old_data.size());
      EXPECT_EQ(data, Prefix(full_data, data.size())) << "the old users in place, the new ones whole";
      EXPECT_EQ(index, Prefix(full_index, index.size()));
      // Both divisions drop a partial tail. This also keeps the subtraction for missing below from
      // wrapping around.
      EXPECT_LE(index.size() / 14, data.size() / 748) << "no entry ahead of its record";
      const Bytes stats = ReadBytes("stats.dat");
      EXPECT_TRUE(stats == old_stats || stats == full_stats);

      // Built from what the stopped run left, in the order in which the next run must report it:
      // the temporary statistics, the tail of the data, the tail of the index, then the missing
      // entries.
      std::vector<std::string> warnings;
      if (Exists("stats.dat.tmp")) {
        warnings.push_back(
            "tamup: warning: stats.dat.tmp: was left by a run that was stopped before it finished, "
            "and was deleted; stats.dat is as that run found it");
      }
      if (data.size() % 748 != 0) {
        warnings.push_back("tamup: warning: new/users.dat: the last " + std::to_string(data.size() % 748) +
                           " bytes were not a whole record and were cut off");
      }
      if (index.size() % 14 != 0) {
        warnings.push_back("tamup: warning: new/users.idx: the last " + std::to_string(index.size() % 14) +
                           " bytes were not a whole entry and were cut off");
      }
      // Counted as if both tails were already cut. Five records and 100 bytes against three
      // entries and 7 bytes give 5 - 3 = 2 missing entries.
      const std::size_t missing = data.size() / 748 - index.size() / 14;
      if (missing == 1) {
        warnings.push_back(
            "tamup: warning: new/users.idx: the last record of new/users.dat had no entry; its entry "
            "was added");
      } else if (missing > 1) {
        warnings.push_back("tamup: warning: new/users.idx: the last " + std::to_string(missing) +
                           " records of new/users.dat had no entry; their entries were added");
      }
      RunResult r = Convert();
      r.err = WithoutHeldKeys(r.err);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.ErrorLines(), warnings);
      // The next run converts the whole of users.bbs again, so users the stopped run had already
      // stored appear twice. If it left four whole records, two of them old, the file ends with
      // those four followed by the complete set of new ones.
      Bytes expected = Prefix(data, data.size() - data.size() % 748);
      expected.insert(expected.end(), added.begin(), added.end());
      EXPECT_EQ(ReadBytes("new/users.dat"), expected);
      EXPECT_EQ(ReadBytes("new/users.idx"), EntriesFor(expected));
      EXPECT_EQ(ReadBytes("stats.dat"), full_stats);
      EXPECT_FALSE(Exists("stats.dat.tmp"));
    });
    // The process ids in the two lock files, the records of each batch (the
    // last one short), the entries of two groups, and the statistics.
    EXPECT_EQ(points, 2 + (UserStore::kGroupUsers / UserStore::kBatchUsers + 1) + 2 + 1);
  }
  EXPECT_EQ(ReadBytes("old/users.bbs"), bbs);
}

}  // namespace
}  // namespace tamup::test
