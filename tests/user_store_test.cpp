#include "library/user_store.h"

#include <string>

#include "library/checksum.h"
#include "library/secret_text.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace faults = platform::faults;

// A text longer than any field, different for each field, so that a field
// at a wrong offset or of a wrong width shows.
std::string Long(char c) { return std::string(80, c); }

class UserStoreTest : public ScratchTest {};

TEST_F(UserStoreTest, EveryFieldLandsAtItsOffsetAndWidth) {
  UserStore store("users");
  store.Name = Long('a');
  store.PasswordCrc = 0x01020304;
  store.Alias = Long('b');
  store.Organization = Long('c');
  store.EmailAddress = Long('d');
  store.Location = Long('e');
  store.Phone = Long('f');
  store.HotKeys = 1;
  store.ClearScreen = 2;
  store.PausePrompt = 3;
  store.FullScreenEditor = 4;
  store.DisplayOptions = {5, 6, 7, 8, 9};
  store.ScreenWidth = 0x1011;
  store.ScreenLength = 0x1213;
  store.Level = 0x1415;
  store.AccessFlags = 0x16171819;
  store.TimeCredit = 0x1A1B1C1D;
  store.FirstCall = 0x21222324;
  store.LastCall = 0x25262728;
  store.CompactName = Long('g');
  store.LevelName = Long('h');
  store.Calls = 0x31323334;
  store.DailyCounters = {0x41424344, 0x45464748, 0x494A4B4C, 0x4D4E4F50};
  store.Language = Long('i');
  store.Comment = Long('j');
  store.Protocol = Long('k');
  store.Archiver = Long('l');
  store.Terminal = Long('m');
  store.DateFormat = Long('n');
  store.Uploads = 0x5152;
  store.UploadKb = 0x53545556;
  store.Downloads = 0x5758;
  store.DownloadKb = 0x595A5B5C;
  store.TodayDownloads = 0x6162;
  store.TodayDownloadKb = 0x63646566;
  store.ChatOptions = {0x67, 0x68};
  store.Address = Long('o');
  store.Country = Long('p');
  store.PostalCode = Long('q');
  store.FaxNumber = Long('r');
  store.Notes = Long('s');
  store.MailOptions = {0x71, 0x72, 0x73, 0x74, 0x75};
  store.MenuOptions = {0x76, 0x77};
  store.BirthDay = 0x78;
  store.BirthMonth = 0x79;
  store.BirthYear = 0x7A7B;
  store.Expires = 0x7C7D7E7F;

  RecordImage expected(748);
  expected.Put16(0, 748);
  const struct {
    std::size_t offset, width;
    char fill;
  } texts[] = {{2, 48, 'a'},   {54, 48, 'b'},  {102, 36, 'c'}, {138, 48, 'd'}, {186, 48, 'e'},
               {234, 26, 'f'}, {292, 32, 'g'}, {324, 16, 'h'}, {360, 16, 'i'}, {376, 48, 'j'},
               {424, 32, 'k'}, {456, 32, 'l'}, {488, 16, 'm'}, {504, 16, 'n'}, {540, 64, 'o'},
               {604, 32, 'p'}, {636, 16, 'q'}, {652, 16, 'r'}, {668, 64, 's'}};
  for (const auto& t : texts) expected.PutText(t.offset, t.width, Long(t.fill));
  expected.Put32(50, 0x01020304);
  for (std::uint8_t i = 0; i < 9; ++i) expected.Put8(260 + i + (i >= 4 ? 1 : 0), i + 1);  // 264 is skipped
  expected.Put16(270, 0x1011);
  expected.Put16(272, 0x1213);
  expected.Put16(274, 0x1415);
  expected.Put32(276, 0x16171819);
  expected.Put32(280, 0x1A1B1C1D);
  expected.Put32(284, 0x21222324);
  expected.Put32(288, 0x25262728);
  expected.Put32(340, 0x31323334);
  expected.Put32(344, 0x41424344);
  expected.Put32(348, 0x45464748);
  expected.Put32(352, 0x494A4B4C);
  expected.Put32(356, 0x4D4E4F50);
  expected.Put16(520, 0x5152);
  expected.Put32(522, 0x53545556);
  expected.Put16(526, 0x5758);
  expected.Put32(528, 0x595A5B5C);
  expected.Put16(532, 0x6162);
  expected.Put32(534, 0x63646566);
  expected.Put8(538, 0x67);
  expected.Put8(539, 0x68);
  for (std::uint8_t i = 0; i < 5; ++i) expected.Put8(732 + i, 0x71 + i);
  expected.Put8(738, 0x76);
  expected.Put8(739, 0x77);
  expected.Put8(740, 0x78);
  expected.Put8(741, 0x79);
  expected.Put16(742, 0x7A7B);
  expected.Put32(744, 0x7C7D7E7F);

  const RecordImage image = store.Image();
  EXPECT_EQ(image, expected);
  EXPECT_EQ(image.Get8(264), 0);
  EXPECT_EQ(image.Get8(737), 0);

  store.ClearUser();
  RecordImage cleared(748);
  cleared.Put16(0, 748);
  EXPECT_EQ(store.Image(), cleared);
}

TEST_F(UserStoreTest, UsersAreAppendedWithTheirIndexEntries) {
  const Bytes old_data(2 * 748, 0x5A);
  const Bytes old_index(2 * 14, 0xA5);
  WriteBytes("users.dat", old_data);
  WriteBytes("users.idx", old_index);
  struct Case {
    const char* name;
    const char* alias;
    const char* password;
  };
  const Case cases[] = {{"John Smith", "", "secret"}, {"John Smith", "JS", "SeCrEt"}, {"JOHN SMITH", "js", "SECRET"}};
  UserStore store("users");
  std::vector<RecordImage> records;
  for (const Case& c : cases) {
    store.ClearUser();
    store.Name = c.name;
    store.Alias = c.alias;
    std::string password = c.password;
    const char* buffer = password.data();
    store.SetPassword(password);
    EXPECT_EQ(password, "SECRET") << "the caller's text is upper-cased";
    EXPECT_EQ(password.data(), buffer) << "in its own buffer";
    records.push_back(store.Image());
    ASSERT_TRUE(store.AddUser().ok());
  }
  ASSERT_TRUE(store.Close().ok());

  Bytes data = old_data;
  const Bytes added = Concat(records);
  data.insert(data.end(), added.begin(), added.end());
  EXPECT_EQ(ReadBytes("users.dat"), data);
  const Bytes index = ReadBytes("users.idx");
  ASSERT_EQ(index.size(), old_index.size() + 3 * 14);
  EXPECT_EQ(Bytes(index.begin(), index.begin() + 28), old_index);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const RecordImage entry = RecordAt("users.idx", 14, 2 + i);
    EXPECT_EQ(entry.Get16(0), 0);
    EXPECT_EQ(entry.Get32(2), StringCrc32(cases[i].name));
    EXPECT_EQ(entry.Get32(6), StringCrc32(cases[i].alias));
    EXPECT_EQ(entry.Get32(10), 748 * (2 + i));
    EXPECT_EQ(records[i].Get32(50), StringCrc32("SECRET"));
  }
  EXPECT_EQ(RecordAt("users.idx", 14, 2).Get32(6), 0xFFFFFFFFu) << "an empty alias";
  EXPECT_EQ(RecordAt("users.idx", 14, 2).Get32(2), RecordAt("users.idx", 14, 3).Get32(2)) << "the same name";
  EXPECT_NE(RecordAt("users.idx", 14, 3).Get32(2), RecordAt("users.idx", 14, 4).Get32(2)) << "names differing in case";
}

TEST_F(UserStoreTest, AFileThatCannotBeOpenedWritesNothingAndIsTriedAgain) {
  UserStore store("users");
  store.Name = "Sysop";
  faults::FailOpensOf("users.idx");
  const platform::Status failed = store.AddUser();
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.path(), "users.idx");
  EXPECT_EQ(ReadBytes("users.dat").size(), 0u);
  EXPECT_FALSE(Exists("users.idx"));

  faults::Reset();
  ASSERT_TRUE(store.AddUser().ok());
  ASSERT_TRUE(store.Close().ok());
  EXPECT_EQ(ReadBytes("users.dat"), Concat({store.Image()}));
  EXPECT_EQ(ReadBytes("users.idx").size(), 14u);
}

TEST(SecretTextTest, WipingOverwritesTheWholeBufferInPlace) {
  // Rooms within and beyond the string's own short buffer.
  for (std::size_t room : {4u, 15u, 16u, 100u}) {
    SCOPED_TRACE(room);
    SecretText secret(room);
    secret.Assign(std::string(room, 'p'));
    const char* buffer = secret.text().data();
    EXPECT_EQ(secret.text(), std::string(room, 'p'));
    secret.Wipe();
    EXPECT_EQ(secret.text().data(), buffer);
    EXPECT_GE(secret.text().size(), room);
    EXPECT_EQ(secret.text().size(), secret.text().capacity());
    EXPECT_EQ(secret.text(), std::string(secret.text().size(), '\0'));
  }
}

}  // namespace
}  // namespace tamup::test
