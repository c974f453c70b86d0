/*
 * Checks the user store by the files it leaves: users.dat with records of 748 bytes, and users.idx
 * with entries of 14 bytes that hold the checksums of a name and an alias and the byte offset of
 * the record. One test lays a record out by hand; the others build the expected files from record
 * images and compare them with those on disk, after plain adds, stopped runs, lost data, armed
 * faults and growth to 4 GiB. The repair tests go through AddOneUser, whose Add opens the files
 * and puts them right before it appends. The last test is of SecretText alone.
 */
#include "library/user_store.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/checksum.h"
#include "library/secret_text.h"
#include "tests/support/scratch.h"
#include "tests/support/texts.h"

namespace tamup::test {
namespace {

// A text longer than any field, different for each field, so that a field
// at a wrong offset or of a wrong width shows.
std::string Long(char c) { return std::string(80, c); }

class UserStoreTest : public ScratchTest {};

TEST_F(UserStoreTest, EveryFieldLandsAtItsOffsetAndWidth) {
  UserStore store(env(), "", warnings());
  store.Name.CutToFit(Long('a'));
  // The bytes of each wider number differ from one another, so that a wrong byte order shows as
  // well as a wrong offset.
  store.PasswordCrc = 0x01020304;
  store.Alias.CutToFit(Long('b'));
  store.Organization.CutToFit(Long('c'));
  store.EmailAddress.CutToFit(Long('d'));
  store.Location.CutToFit(Long('e'));
  store.Phone.CutToFit(Long('f'));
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
  store.CompactName.CutToFit(Long('g'));
  store.LevelName.CutToFit(Long('h'));
  store.Calls = 0x31323334;
  store.DailyCounters = {0x41424344, 0x45464748, 0x494A4B4C, 0x4D4E4F50};
  store.Language.CutToFit(Long('i'));
  store.Comment.CutToFit(Long('j'));
  store.Protocol.CutToFit(Long('k'));
  store.Archiver.CutToFit(Long('l'));
  store.Terminal.CutToFit(Long('m'));
  store.DateFormat.CutToFit(Long('n'));
  store.Uploads = 0x5152;
  store.UploadKb = 0x53545556;
  store.Downloads = 0x5758;
  store.DownloadKb = 0x595A5B5C;
  store.TodayDownloads = 0x6162;
  store.TodayDownloadKb = 0x63646566;
  store.ChatOptions = {0x67, 0x68};
  store.Address.CutToFit(Long('o'));
  store.Country.CutToFit(Long('p'));
  store.PostalCode.CutToFit(Long('q'));
  store.FaxNumber.CutToFit(Long('r'));
  store.Notes.CutToFit(Long('s'));
  store.MailOptions = {0x71, 0x72, 0x73, 0x74, 0x75};
  store.MenuOptions = {0x76, 0x77};
  store.BirthDay = 0x78;
  store.BirthMonth = 0x79;
  store.BirthYear = 0x7A7B;
  store.Expires = 0x7C7D7E7F;

  // The expected image is written from bare offsets and widths, without kUserFields, so that a
  // mistake in that table cannot be in both sides of the comparison. The record begins with its
  // own length, 748.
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
  // The nine one-byte options hold 1 to 9 in the order set above: i = 3 puts 4 at offset 263, and
  // i = 4 puts 5 at 265.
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
  // These end at offset 736, and the menu options begin at 738, which leaves a second gap at 737.
  for (std::uint8_t i = 0; i < 5; ++i) expected.Put8(732 + i, 0x71 + i);
  expected.Put8(738, 0x76);
  expected.Put8(739, 0x77);
  expected.Put8(740, 0x78);
  expected.Put8(741, 0x79);
  expected.Put16(742, 0x7A7B);
  expected.Put32(744, 0x7C7D7E7F);

  const RecordImage image = ImageOf<kUserFields>(store);
  EXPECT_EQ(image, expected);
  // The comparison shows only that the gaps match those of a new RecordImage; these two lines say
  // that the value there is zero.
  EXPECT_EQ(image.Get8(264), 0);
  EXPECT_EQ(image.Get8(737), 0);

  store.Clear();
  // A cleared record still carries its length.
  RecordImage cleared(748);
  cleared.Put16(0, 748);
  EXPECT_EQ(ImageOf<kUserFields>(store), cleared);
}

TEST_F(UserStoreTest, UsersAreAppendedWithTheirIndexEntries) {
  // The old records do not begin with 748, yet the store must accept and keep them, because the
  // old index has an entry for each, at offsets 0 and 748. A record of this content without an
  // entry makes an open fail, as a later test shows.
  const Bytes old_data(2 * 748, 0x5A);
  const Bytes old_index = FilledIndex(2, 14, 0xA5, 10, 2, 748);
  WriteBytes("users.dat", old_data);
  WriteBytes("users.idx", old_index);
  struct Case {
    const char* name;
    const char* alias;
    const char* password;
  };
  const Case cases[] = {{"John Smith", "", "secret"}, {"John Smith", "JS", "SeCrEt"}, {"JOHN SMITH", "js", "SECRET"}};
  UserStore store(env(), "", warnings());
  std::vector<RecordImage> records;
  for (const Case& c : cases) {
    store.Clear();
    Put(store.Name, c.name);
    Put(store.Alias, c.alias);
    std::string password = c.password;
    // The address is kept to prove that SetPassword changes the caller's text where it lies. A new
    // buffer would leave the password as typed in the old one.
    const char* buffer = password.data();
    store.SetPassword(password);
    EXPECT_EQ(password, "SECRET") << "the caller's text is upper-cased";
    EXPECT_EQ(password.data(), buffer) << "in its own buffer";
    // Taken before Add, so that the file is compared with what the store held when it was asked to
    // write.
    records.push_back(ImageOf<kUserFields>(store));
    ASSERT_TRUE(store.Add().ok());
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
    // The new records follow the two old ones, so their offsets are 1496, 2244 and 2992.
    EXPECT_EQ(entry.Get32(10), 748 * (2 + i));
    EXPECT_EQ(records[i].Get32(50), StringCrc32("SECRET"));
  }
  EXPECT_EQ(RecordAt("users.idx", 14, 2).Get32(6), 0xFFFFFFFFu) << "an empty alias";
  // Passwords that differ only in case share a checksum because they are upper-cased first. Names
  // are taken as they stand, so "John Smith" and "JOHN SMITH" get different ones.
  EXPECT_EQ(RecordAt("users.idx", 14, 2).Get32(2), RecordAt("users.idx", 14, 3).Get32(2)) << "the same name";
  EXPECT_NE(RecordAt("users.idx", 14, 3).Get32(2), RecordAt("users.idx", 14, 4).Get32(2)) << "names differing in case";
}

TEST_F(UserStoreTest, AFileThatCannotBeOpenedWritesNothingAndIsTriedAgain) {
  UserStore store(env(), "", warnings());
  store.Name = "Sysop";
  env().FailOpensOf("users.idx");
  const platform::Status failed = store.Add();
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.path(), "users.idx");
  EXPECT_FALSE(Exists("users.dat")) << "the file it had made is gone again";
  EXPECT_FALSE(Exists("users.idx"));

  // The same store is used again without setting the name anew: a failed Add must keep the record
  // it was given. The sizes below show one user and one entry, so the first try left nothing
  // behind.
  env().Reset();
  ASSERT_TRUE(store.Add().ok());
  ASSERT_TRUE(store.Close().ok());
  EXPECT_EQ(ReadBytes("users.dat"), Concat({ImageOf<kUserFields>(store)}));
  EXPECT_EQ(ReadBytes("users.idx").size(), 14u);
}

// users.dat and users.idx holding `names`, each user with its entry, as
// Add writes them.
struct UserFiles {
  Bytes data;
  Bytes index;
};

// Sets the name alone, as AddOneUser does, so that the image equals the record that call appends.
RecordImage UserImage(const std::string& name) {
  UserRecord user;
  Put(user.Name, name);
  return ImageOf<kUserFields>(user);
}

// `number` counts records from 0: number 2 gives the offset 1496.
RecordImage EntryImage(const std::string& name, std::size_t number) {
  UserIndexEntry entry;
  entry.NameCrc = StringCrc32(name);
  entry.AliasCrc = StringCrc32("");
  entry.Offset = static_cast<std::uint32_t>(748 * number);
  return ImageOf<kUserIndexFields>(entry);
}

UserFiles InStep(const std::vector<std::string>& names) {
  std::vector<RecordImage> records, entries;
  for (const std::string& name : names) {
    // The entry goes first, while records.size() is still the number of the record about to be
    // added.
    entries.push_back(EntryImage(name, records.size()));
    records.push_back(UserImage(name));
  }
  return {Concat(records), Concat(entries)};
}

// `length` must not exceed the size of `bytes`.
Bytes Cut(const Bytes& bytes, std::size_t length) { return Bytes(bytes.begin(), bytes.begin() + length); }

// Add opens the files and so repairs them, which means that a repair that fails comes back from
// Add. The warnings are handed over before that result is looked at, so the caller gets them on
// failure too.
platform::Status AddOneUser(platform::Env& env, const std::string& name, std::vector<FileWarning>* warnings = nullptr) {
  KeptWarnings told;
  UserStore store(env, "", told);
  Put(store.Name, name);
  const platform::Status added = store.Add();
  if (warnings) *warnings = told.list;
  if (!added.ok()) return added;
  return store.Close();
}

std::vector<std::string> Texts(const std::vector<FileWarning>& warnings) {
  std::vector<std::string> texts;
  for (const FileWarning& w : warnings) texts.push_back(w.file + ": " + w.text);
  return texts;
}

// What a run stopped at any moment of an Add leaves; the next open puts
// it right, keeping every whole user.
struct StopCase {
  const char* stopped;
  UserFiles before;
  UserFiles after;  // once "Dan" is added
  std::vector<std::string> warnings;
};

TEST_F(UserStoreTest, OpeningPutsRightWhatARunStoppedPartWayLeft) {
  const UserFiles two = InStep({"Ann", "Bob"}), three = InStep({"Ann", "Bob", "Cy"});
  const std::string one_entry = "users.idx: the last record of users.dat had no entry; its entry was added";
  // A record is written before its entry, so a stopped run leaves a record without an entry. In
  // the case of the half-written entry the index has 33 bytes: 5 are cut off, the 28 left are two
  // entries for three records, and the third gets its entry back. Dan then goes to offset 2244.
  // The warnings are expected in the order of those steps.
  const StopCase cases[] = {
      {"before the record", two, InStep({"Ann", "Bob", "Dan"}), {}},
      {"between the record and its entry", {three.data, two.index}, InStep({"Ann", "Bob", "Cy", "Dan"}), {one_entry}},
      {"in the middle of the entry",
       {three.data, Cut(three.index, 2 * 14 + 5)},
       InStep({"Ann", "Bob", "Cy", "Dan"}),
       {"users.idx: the last 5 bytes were not a whole entry and were cut off", one_entry}},
      {"in the middle of the record",
       {Cut(three.data, 2 * 748 + 300), two.index},
       InStep({"Ann", "Bob", "Dan"}),
       {"users.dat: the last 300 bytes were not a whole record and were cut off"}},
      {"with no index at all",
       {three.data, {}},
       InStep({"Ann", "Bob", "Cy", "Dan"}),
       {"users.idx: the last 3 records of users.dat had no entry; their entries were added"}},
  };
  // Both files are written afresh for each case, so no case sees what the one before left.
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.stopped);
    WriteBytes("users.dat", c.before.data);
    WriteBytes("users.idx", c.before.index);
    std::vector<FileWarning> warnings;
    ASSERT_TRUE(AddOneUser(env(), "Dan", &warnings).ok());
    EXPECT_EQ(ReadBytes("users.dat"), c.after.data);
    EXPECT_EQ(ReadBytes("users.idx"), c.after.index);
    EXPECT_EQ(Texts(warnings), c.warnings);
  }
}

// After a power cut that kept entries but lost the records they point at.
TEST_F(UserStoreTest, EntriesPastTheEndOfTheDataAreCutOff) {
  const UserFiles four = InStep({"Ann", "Bob", "Cy", "Eve"});
  struct LostCase {
    const char* lost;
    Bytes data;
    std::vector<std::string> warnings;
  };
  // An entry is past the end when its offset is not below the size of the data once a partial
  // record is gone. In the second case 2292 bytes are cut to 2244, which is just where Eve's entry
  // points, so that entry goes too.
  const LostCase cases[] = {
      {"the last user",
       Cut(four.data, 3 * 748),
       {"users.idx: the last entry pointed past the end of users.dat and was cut off"}},
      {"the last user but a part",
       Cut(four.data, 3 * 748 + 48),
       {"users.dat: the last 48 bytes were not a whole record and were cut off",
        "users.idx: the last entry pointed past the end of users.dat and was cut off"}},
      {"three users",
       Cut(four.data, 748),
       {"users.idx: the last 3 entries pointed past the end of users.dat and were cut off"}},
      {"every user", Bytes{}, {"users.idx: the last 4 entries pointed past the end of users.dat and were cut off"}},
  };
  for (const LostCase& c : cases) {
    SCOPED_TRACE(c.lost);
    WriteBytes("users.dat", c.data);
    WriteBytes("users.idx", four.index);
    std::vector<FileWarning> warnings;
    ASSERT_TRUE(AddOneUser(env(), "Dan", &warnings).ok());
    // The division drops a partial record: 2292 / 748 is 3.
    const std::size_t kept = c.data.size() / 748;
    std::vector<RecordImage> users, entries;
    const char* names[] = {"Ann", "Bob", "Cy", "Eve"};
    for (std::size_t i = 0; i < kept; ++i) {
      users.push_back(UserImage(names[i]));
      entries.push_back(EntryImage(names[i], static_cast<std::uint32_t>(i)));
    }
    // The new user takes the place of the first one lost. Had the old entry stayed, it would now
    // point at Dan under another user's name checksum.
    users.push_back(UserImage("Dan"));
    entries.push_back(EntryImage("Dan", static_cast<std::uint32_t>(kept)));
    EXPECT_EQ(ReadBytes("users.dat"), Concat(users));
    EXPECT_EQ(ReadBytes("users.idx"), Concat(entries));
    EXPECT_EQ(Texts(warnings), c.warnings);
  }
}

// Entries are found by their offsets, whatever order the index is in: the
// lost ones follow on from the farthest record of the others.
TEST_F(UserStoreTest, EntriesPastTheEndOfAnIndexInAnotherOrderAreCutOff) {
  const UserFiles two = InStep({"Ann", "Bob"});
  WriteBytes("users.dat", two.data);
  // The offsets are 748, 0, 1496 and 2244 against 1496 bytes of data. The farthest record within
  // is number 1, and the lost entries follow it as 2 and 3, so they count as the tail a power cut
  // leaves.
  WriteBytes("users.idx",
             Concat({EntryImage("Bob", 1), EntryImage("Ann", 0), EntryImage("Cy", 2), EntryImage("Eve", 3)}));
  std::vector<FileWarning> warnings;
  ASSERT_TRUE(AddOneUser(env(), "Dan", &warnings).ok());
  EXPECT_EQ(ReadBytes("users.dat"), Concat({UserImage("Ann"), UserImage("Bob"), UserImage("Dan")}));
  EXPECT_EQ(ReadBytes("users.idx"), Concat({EntryImage("Bob", 1), EntryImage("Ann", 0), EntryImage("Dan", 2)}));
  EXPECT_EQ(Texts(warnings), std::vector<std::string>{
                                 "users.idx: the last 2 entries pointed past the end of users.dat and were cut off"});
}

// No power cut leaves these: nothing is changed, and the sysop is told.
TEST_F(UserStoreTest, AnEntryPastTheEndThatNoStopLeavesChangesNothingAndFails) {
  const UserFiles ann = InStep({"Ann"});
  struct OddCase {
    const char* what;
    Bytes index;
    std::string cause;
  };
  // The data is one record of 748 bytes. The first case has its lost entry ahead of a good one;
  // the second points at 1496 and skips the record at 748; in the third, entry 2 at 748 would pass
  // as lost, but entry 3 repeats it. The messages count entries from 1.
  const OddCase cases[] = {
      {"before an entry within", Concat({EntryImage("Ann", 5), EntryImage("Bob", 0)}),
       "users.idx: entry 1 points past the end of users.dat, which no stopped run leaves; neither file was changed"},
      {"not at the record after the one before", Concat({EntryImage("Ann", 0), EntryImage("Bob", 2)}),
       "users.idx: entry 2 points past the end of users.dat, which no stopped run leaves; neither file was changed"},
      {"twice at the same record", Concat({EntryImage("Ann", 0), EntryImage("Bob", 1), EntryImage("Cy", 1)}),
       "users.idx: entry 3 points past the end of users.dat, which no stopped run leaves; neither file was changed"},
  };
  for (const OddCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("users.dat", ann.data);
    WriteBytes("users.idx", c.index);
    const platform::Status s = AddOneUser(env(), "Dan");
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.path() + ": " + s.cause(), c.cause);
    EXPECT_EQ(ReadBytes("users.dat"), ann.data);
    EXPECT_EQ(ReadBytes("users.idx"), c.index);
  }
}

TEST_F(UserStoreTest, ARecordWithoutEntryThatIsNoUserChangesNothingAndFails) {
  const UserFiles two = InStep({"Ann", "Bob"});
  Bytes data = two.data;
  // One whole record and 10 bytes more. The record begins with 0x5A5A instead of 748, so it cannot
  // be given an entry. The 10 bytes must stay as well: the refusal comes before anything is cut
  // off.
  data.insert(data.end(), 748 + 10, 0x5A);
  WriteBytes("users.dat", data);
  WriteBytes("users.idx", two.index);
  const platform::Status s = AddOneUser(env(), "Dan");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.path(), "users.dat");
  EXPECT_EQ(s.cause(),
            "record 3 has no entry in users.idx and does not begin with its length, 748; neither file "
            "was changed");
  EXPECT_EQ(ReadBytes("users.dat"), data);
  EXPECT_EQ(ReadBytes("users.idx"), two.index);
}

// Putting the files right can itself be cut short; whatever it leaves, the
// next open still finds every user and puts the files in step.
TEST_F(UserStoreTest, AFailureWhilePuttingTheFilesRightLosesNoUser) {
  const UserFiles three = InStep({"Ann", "Bob", "Cy"});
  // This index needs both repairs, 5 bytes cut off and one entry added, so that the faults fall
  // into each of them as well as into the add.
  const UserFiles stopped{three.data, Cut(three.index, 2 * 14 + 5)};
  const UserFiles without_dan = InStep({"Ann", "Bob", "Cy", "Eve"});
  const UserFiles with_dan = InStep({"Ann", "Bob", "Cy", "Dan", "Eve"});
  for (faults::Kind kind : kFaultKinds) {
    const unsigned points = ForEveryFailurePoint(
        env(), kind,
        [&] {
          WriteBytes("users.dat", stopped.data);
          WriteBytes("users.idx", stopped.index);
        },
        [&] { (void)AddOneUser(env(), "Dan"); },
        [&](unsigned n) {
          SCOPED_TRACE("failure point " + std::to_string(n));
          // Each fault must reach the caller, from Add or from Close; a failure passed over in
          // silence would fail here.
          EXPECT_FALSE(AddOneUser(env(), "Dan").ok());
          // Disarms the fault, so that the next add meets the files just as the failed one left
          // them.
          env().Reset();
          ASSERT_TRUE(AddOneUser(env(), "Eve").ok());
          const UserFiles now{ReadBytes("users.dat"), ReadBytes("users.idx")};
          // The fault may strike before or after Dan's record is stored, and both outcomes are
          // right. Five users make 3740 bytes and four make 2992, so the size tells which index to
          // expect. Ann, Bob and Cy must be there either way.
          const bool dan_kept = now.data.size() == with_dan.data.size();
          EXPECT_EQ(now.data, dan_kept ? with_dan.data : without_dan.data);
          EXPECT_EQ(now.index, dan_kept ? with_dan.index : without_dan.index);
        });
    // A floor under the count, so that the test cannot pass by having tried hardly any failure
    // points.
    EXPECT_GE(points, kind == faults::Kind::Error ? 12u : 2u);
  }
}

// The bytes of a file from `offset` to its end, without reading those before.
Bytes TailOf(const std::string& path, std::uint64_t offset) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// users.dat and users.idx of `records` users that are all zero bytes, made
// sparse so that nothing is written, but for the last entry, which points at
// the last record so that every record counts as having its entry.
void SparseUsers(std::uint64_t records) {
  WriteBytes("users.dat", {});
  WriteBytes("users.idx", {});
  std::filesystem::resize_file("users.dat", records * 748);
  std::filesystem::resize_file("users.idx", (records - 1) * 14);
  std::ofstream index("users.idx", std::ios::binary | std::ios::app);
  // The zero records do not begin with 748, so any that counted as lacking an entry would make the
  // open fail. The zero entries before this one hold the offset 0; it is this one that reaches the
  // last record.
  const RecordImage entry = EntryImage("", records - 1);
  index.write(reinterpret_cast<const char*>(entry.data()), static_cast<std::streamsize>(entry.size()));
}

TEST_F(UserStoreTest, UsersDatNeverGrowsPast4GiBWhereTheOffsetsOfItsIndexEnd) {
  constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;
  // This is 5,741,934 users, which end at byte 4,294,966,632, leaving 664 bytes below 4 GiB, too
  // few for another 748.
  constexpr std::uint64_t kBelow = k4GiB / 748;  // the most users that end within 4 GiB
  static_assert(kBelow * 748 <= k4GiB && (kBelow + 1) * 748 > k4GiB);
  constexpr std::uint64_t kRoom = 18;  // of those, the ones this run adds
  const std::string too_large =
      "cannot grow past 4 GiB, the farthest the 32-bit offsets in users.idx reach; the records before that point "
      "were added";
  struct Case {
    const char* what;
    std::uint64_t records;  // already there
    std::uint64_t added;
    std::uint64_t written;  // of those added
  };
  // The first two cases end with the same files, but the second must also report the user it left
  // out. In the third the last record starts at 4,294,966,632, which 32 bits still hold, and ends
  // 84 bytes past 4 GiB, so the new user has no offset left.
  const Case cases[] = {
      {"up to the last user that ends within 4 GiB", kBelow - kRoom, kRoom, kRoom},
      {"one more", kBelow - kRoom, kRoom + 1, kRoom},
      {"to a file already past 4 GiB", kBelow + 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SparseUsers(c.records);
    UserStore store(env(), "", warnings());
    std::vector<RecordImage> records, entries;
    platform::Status s;
    for (std::uint64_t i = 0; i < c.added && s.ok(); ++i) {
      store.Clear();
      Put(store.Name, "User " + std::to_string(i));
      // Only the users meant to reach the file are kept for comparison; the one past the limit is
      // still handed to Add.
      if (i < c.written) {
        records.push_back(ImageOf<kUserFields>(store));
        entries.push_back(EntryImage(store.Name.str(), c.records + i));
      }
      s = store.Add();
    }
    // The refusal may come from Add or from Close, and the test takes either.
    if (s.ok()) s = store.Close();
    EXPECT_EQ(s.ok(), c.written == c.added);
    EXPECT_EQ(std::filesystem::file_size("users.dat"), (c.records + c.written) * 748);
    // The index is checked too: an entry for the refused user would point past the end of the
    // data.
    EXPECT_EQ(std::filesystem::file_size("users.idx"), (c.records + c.written) * 14);
    EXPECT_EQ(TailOf("users.dat", c.records * 748), Concat(records));
    EXPECT_EQ(TailOf("users.idx", c.records * 14), Concat(entries));
    if (!s.ok()) {
      EXPECT_EQ(s.path(), "users.dat");
      EXPECT_EQ(s.cause(), too_large);
    }
  }
}

// The keys the store gives are the checksums of the names of the live users
// once the files are in step: a user whose entry is marked deleted holds no
// key, one a stopped run left without an entry does. An open that fails
// part way through reading them, tried again, tells each key once.
TEST_F(UserStoreTest, ItsKeysAreTheNamesOfTheLiveUsersInStepEachOnceWhenAnOpenIsTriedAgain) {
  // Bob has a record and an entry marked deleted, while Dan has a record and no entry. The open
  // must leave Bob out of the keys and take Dan in.
  RecordImage deleted = EntryImage("Bob", 1);
  deleted.Put16(OffsetOf(kUserIndexFields, &UserIndexEntry::EntryFlags), 1);
  WriteRecords("users.dat", {UserImage("Ann"), UserImage("Bob"), UserImage("Cy"), UserImage("Dan")});
  WriteRecords("users.idx", {EntryImage("Ann", 0), deleted, EntryImage("Cy", 2)});
  UserStore store(env(), "", warnings());
  // The second read is of users.dat, after the index was read whole.
  env().FailNth(faults::Bit(faults::Op::Read), 2);
  ASSERT_FALSE(store.OpenExisting().ok());
  env().Reset();
  ASSERT_TRUE(store.OpenExisting().ok());
  // Ann, Cy and Dan. Keys kept from the failed open would raise this number.
  EXPECT_EQ(store.keys().records(), 3u);
  struct Case {
    const char* name;
    bool held;
  };
  for (const Case& c : {Case{"Ann", true}, Case{"Bob", false}, Case{"Cy", true}, Case{"Dan", true}, Case{"ann", false},
                        Case{"Eve", false}}) {
    // Add answers whether the file held the key before. "ann" is not held, as the checksum heeds
    // case.
    EXPECT_EQ(store.keys().Add(StringCrc32(c.name)), c.held) << c.name;
  }
  EXPECT_EQ(store.keys().added(), 6u);
  EXPECT_EQ(store.keys().added_held(), 3u);
  // The open alone gave Dan an entry, without any Add to the store, and Bob's deleted entry stays
  // in its place.
  ASSERT_TRUE(store.Close().ok());
  EXPECT_EQ(ReadBytes("users.idx"), Concat({EntryImage("Ann", 0), deleted, EntryImage("Cy", 2), EntryImage("Dan", 3)}));
}

TEST(SecretTextTest, WipingOverwritesTheWholeBufferInPlace) {
  // Rooms within and beyond the string's own short buffer.
  for (std::size_t room : {4u, 15u, 16u, 100u}) {
    SCOPED_TRACE(room);
    SecretText secret(room);
    secret.Assign(std::string(room, 'p'));
    // The address shows that Wipe writes over the same memory. A new buffer would leave the secret
    // in the old one.
    const char* buffer = secret.text().data();
    EXPECT_EQ(secret.text(), std::string(room, 'p'));
    secret.Wipe();
    EXPECT_EQ(secret.text().data(), buffer);
    EXPECT_GE(secret.text().size(), room);
    // The wipe fills the capacity and not just the text's length, so that nothing stays in the
    // spare room behind a text. The result is a run of zero bytes and not an empty string.
    EXPECT_EQ(secret.text().size(), secret.text().capacity());
    EXPECT_EQ(secret.text(), std::string(secret.text().size(), '\0'));
  }
}

}  // namespace
}  // namespace tamup::test
