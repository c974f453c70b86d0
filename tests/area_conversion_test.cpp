// What the message and file area conversions do alike: the area key, the
// folders they write to, and what they leave behind when they fail.

#include <filesystem>
#include <set>

#include "legacy/file_area.h"
#include "legacy/msg_area.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

// An old area of the kind's file with the number, short name and name given.
template <const auto& kList>
RecordImage LegacyAreaOf(std::int16_t number, const std::string& short_name, const std::string& name) {
  // The record type follows from the field list, so both legacy structs must keep these three
  // member names. The other members stay as the struct sets them.
  RecordOf<kList> area;
  area.Name = name;
  area.AreaNumber = number;
  area.ShortName = short_name;
  return ImageOf<kList>(area);
}

// What differs between the two conversions; the tests loop over kKinds and take file names and
// sizes from here, so a rule checked for one kind is checked for the other.
struct AreaKind {
  const char* keyword;
  const char* legacy_file;
  // An instance of LegacyAreaOf. Its field list is a template argument, fixed when compiling, so a
  // pointer is what lets a loop choose the kind at run time.
  RecordImage (*legacy_area)(std::int16_t number, const std::string& short_name, const std::string& name);
  const char* data_file;
  const char* index_file;
  std::size_t record_size;
};

// The names and record sizes are written out, not taken from the program's field lists: a layout
// that changes there fails these tests instead of moving the expectations along with it.
constexpr AreaKind kMsg{"msg", "sysmsg.dat", LegacyAreaOf<legacy::kMsgAreaFields>, "msg.dat", "msg.idx", 755};
constexpr AreaKind kFile{"file", "sysfile.dat", LegacyAreaOf<legacy::kFileAreaFields>, "file.dat", "file.idx", 738};
constexpr AreaKind kKinds[] = {kMsg, kFile};

// The key takes 16 bytes, 130 to 145 of a data record; in an index entry the same 16 bytes come
// first.
constexpr std::size_t kKeyAt = 130;  // in both data files
constexpr std::size_t kEntrySize = 32;
// A 32-bit number, in bytes 26 to 29 of the entry, counted in bytes from the start of the data
// file.
constexpr std::size_t kOffsetAt = 26;  // of the entry's record, in the entry

RecordImage LegacyArea(const AreaKind& kind, std::int16_t number, const std::string& short_name,
                       const std::string& name = "An area") {
  return kind.legacy_area(number, short_name, name);
}

// The range must lie within `bytes`: nothing checks it, and iterators past the end are undefined
// behaviour. Tests that could meet a short file compare its size with ASSERT first.
Bytes Slice(const Bytes& bytes, std::size_t at, std::size_t size) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
}

// A set, as a directory is listed in no fixed order. It holds whatever is in the folder, so
// comparing it for equality also catches a stray file left beside the expected ones.
std::set<std::string> FolderEntries(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

class AreaConversionTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("old");
    fs::create_directories("new");
    // The message areas read config.dat before their own file, so without it their runs would stop
    // there. No legacy area file is made here: each test writes its own, and the missing-file test
    // relies on that.
    WriteBytes("old/config.dat", Bytes(8192, 0));
  }

  static std::string Legacy(const AreaKind& kind) { return std::string("old/") + kind.legacy_file; }
  static std::string Data(const AreaKind& kind) { return std::string("new/") + kind.data_file; }
  static std::string Index(const AreaKind& kind) { return std::string("new/") + kind.index_file; }
};

// `key` is the text expected in both the data record and the index entry; `cut` says whether the
// run must warn that the short name lost characters.
struct KeyCase {
  std::int16_t number;
  std::string short_name;
  bool short_names;
  std::string key;
  bool cut;
};

// The cases pin the order of the steps: trailing blanks go first, then the name is cut to 15
// characters, then blanks left at the new end go too. "ABCDEFGHIJKLMNO" with two blanks after it
// is therefore not cut, while "ABCDEFGHIJKLMN  X" is cut after its first blank and ends as 14
// characters. A name of blanks alone keeps one blank, and only an empty name falls back to the
// number.
TEST_F(AreaConversionTest, TheKeyIsTheShortNameUnderDashNAndTheAreaNumberOtherwise) {
  const KeyCase cases[] = {
      {7, "TOOLS", false, "7", false},
      {7, "TOOLS", true, "TOOLS", false},
      {7, "MAIN   ", true, "MAIN", false},
      {7, "TOOLS  ", true, "TOOLS", false},
      {7, "   ", true, " ", false},
      {7, " A  ", true, " A", false},
      {7, "", true, "7", false},
      {-1, "", false, "-1", false},  // stored as 65535
      {-3, "", true, "-3", false},
      {-32768, "X", false, "-32768", false},
      {7, "ABCDEFGHIJKLMNO", true, "ABCDEFGHIJKLMNO", false},
      {7, "ABCDEFGHIJKLMNO  ", true, "ABCDEFGHIJKLMNO", false},
      {7, "ABCDEFGHIJKLMNOPQ", true, "ABCDEFGHIJKLMNO", true},
      {7, "ABCDEFGHIJKLMN  X", true, "ABCDEFGHIJKLMN", true},
      {7, "ABC            XY", true, "ABC", true},
      {7, "                X", true, " ", true},
      {7, "ABCDEFGHIJKLMNOPQ", false, "7", false},
  };
  for (const AreaKind& kind : kKinds) {
    for (const KeyCase& c : cases) {
      SCOPED_TRACE(std::string(kind.keyword) + " \"" + c.short_name + "\" " + std::to_string(c.number) +
                   (c.short_names ? " -N" : ""));
      // Runs append to what they find, and the checks below read the first record and entry; files
      // kept from the case before would be compared instead of the new ones.
      fs::remove_all("new");
      fs::create_directories("new");
      WriteRecords(Legacy(kind), {LegacyArea(kind, c.number, c.short_name)});
      std::vector<std::string> args = {kind.keyword, "old/", "new/"};
      if (c.short_names) args.push_back("-N");
      const RunResult r = RunTamup(env(), args);
      ASSERT_EQ(r.status, 0) << r.err;
      // A key that merely lost trailing blanks must give no output at all. The warning quotes the
      // short name as stored and the key as it ends up, after the second trimming.
      EXPECT_EQ(r.err, c.cut ? "tamup: warning: old/" + std::string(kind.legacy_file) + " area " +
                                   std::to_string(c.number) +
                                   " (An area): the short name was cut to 15 characters: "
                                   "was \"" +
                                   c.short_name + "\", now \"" + c.key + "\"\n"
                             : "");
      // The expected key is built as a full 16-byte field, so the bytes after the text are
      // compared as well as its characters.
      RecordImage key(16);
      key.PutText(0, 16, c.key);
      const Bytes expected(key.data(), key.data() + 16);
      EXPECT_EQ(Slice(ReadBytes(Data(kind)), kKeyAt, 16), expected);
      EXPECT_EQ(Slice(ReadBytes(Index(kind)), 0, 16), expected);
    }
  }
}

TEST_F(AreaConversionTest, AFolderNamedInCapitalsReceivesTheFilesUnderLowerCaseNames) {
  for (const AreaKind& kind : kKinds) {
    SCOPED_TRACE(kind.keyword);
    // With the folder from SetUp gone, a run that turned the folder's name into lower case would
    // find no place to write to on a file system that tells the cases apart.
    fs::remove_all("new");
    fs::create_directories("NEW");
    WriteRecords(Legacy(kind), {LegacyArea(kind, 1, ""), LegacyArea(kind, 2, "")});
    const RunResult r = RunTamup(env(), {kind.keyword, "old/", "NEW/"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FolderEntries("NEW"), (std::set<std::string>{kind.data_file, kind.index_file}));
    EXPECT_EQ(ReadBytes(std::string("NEW/") + kind.data_file).size(), 2 * kind.record_size);
    fs::remove_all("NEW");
  }
}

TEST_F(AreaConversionTest, TwoRunsLeaveEveryAreaTwiceTheSecondCopiesAfterTheFirst) {
  for (const AreaKind& kind : kKinds) {
    SCOPED_TRACE(kind.keyword);
    WriteRecords(Legacy(kind), {LegacyArea(kind, 1, ""), LegacyArea(kind, 2, ""), LegacyArea(kind, 3, "")});
    ASSERT_EQ(RunTamup(env(), {kind.keyword, "old/", "new/"}).status, 0);
    const Bytes once = ReadBytes(Data(kind));
    const Bytes once_index = ReadBytes(Index(kind));
    ASSERT_EQ(RunTamup(env(), {kind.keyword, "old/", "new/"}).status, 0);
    const Bytes twice = ReadBytes(Data(kind));
    const Bytes twice_index = ReadBytes(Index(kind));
    ASSERT_EQ(twice.size(), 6 * kind.record_size);
    ASSERT_EQ(twice_index.size(), 6 * kEntrySize);
    EXPECT_EQ(Slice(twice, 0, once.size()), once);
    // The second copies can be equal byte for byte because a data record holds nothing that
    // depends on its place in the file.
    EXPECT_EQ(Slice(twice, once.size(), once.size()), once);
    // Only the first half of the index can be compared like this: the later entries hold other
    // offsets, which the loop checks one by one.
    EXPECT_EQ(Slice(twice_index, 0, once_index.size()), once_index);
    for (std::size_t i = 0; i < 6; ++i) {
      const RecordImage entry = RecordAt(Index(kind), kEntrySize, i);
      // For the message areas entry 4 must hold offset 4 * 755 = 3020 and the key 4 % 3 + 1 = 2,
      // that is, the second copy of area 2.
      EXPECT_EQ(entry.Get32(26), i * kind.record_size);
      EXPECT_EQ(entry.GetText(0, 16), std::to_string(i % 3 + 1));
    }
  }
}

TEST_F(AreaConversionTest, NewAreasFollowTheLastByteOfExistingFilesEvenWhenTheyAreOutOfStep) {
  struct Existing {
    std::size_t records, entries;
  };
  for (const AreaKind& kind : kKinds) {
    // In the second case the data file has one record more than the index has entries. The new
    // message area must then get offset 2 * 755 = 1510; an offset worked out from the number of
    // entries would be 755, inside the old data.
    for (const Existing existing : {Existing{3, 3}, Existing{2, 1}}) {
      SCOPED_TRACE(std::string(kind.keyword) + " after " + std::to_string(existing.records) + " records and " +
                   std::to_string(existing.entries) + " entries");
      // A filler byte in place of real areas, so that a change to any old byte shows in the
      // comparison below.
      const Bytes old_data(existing.records * kind.record_size, 0x42);
      const Bytes old_index =
          FilledIndex(existing.entries, kEntrySize, 0x24, kOffsetAt, existing.records, kind.record_size);
      WriteBytes(Data(kind), old_data);
      WriteBytes(Index(kind), old_index);
      WriteRecords(Legacy(kind), {LegacyArea(kind, 9, "")});
      ASSERT_EQ(RunTamup(env(), {kind.keyword, "old/", "new/"}).status, 0);
      const Bytes data = ReadBytes(Data(kind));
      const Bytes index = ReadBytes(Index(kind));
      ASSERT_EQ(data.size(), old_data.size() + kind.record_size);
      ASSERT_EQ(index.size(), old_index.size() + kEntrySize);
      EXPECT_EQ(Slice(data, 0, old_data.size()), old_data);
      EXPECT_EQ(Slice(index, 0, old_index.size()), old_index);
      const RecordImage entry = RecordAt(Index(kind), kEntrySize, existing.entries);
      EXPECT_EQ(entry.Get32(26), old_data.size()) << "the offset is the data file's length";
      EXPECT_EQ(entry.GetText(0, 16), "9");
      EXPECT_EQ(RecordAt(Data(kind), kind.record_size, existing.records).GetText(kKeyAt, 16), "9");
    }
  }
}

// A power cut can keep entries whose areas never reached the data file; the
// next run cuts them off, so that its own areas do not take their places
// under entries of other keys.
TEST_F(AreaConversionTest, EntriesPastTheEndOfTheDataFileAreCutOffWithAWarning) {
  for (const AreaKind& kind : kKinds) {
    SCOPED_TRACE(kind.keyword);
    const Bytes old_data(2 * kind.record_size, 0x42);
    // An index made for four areas beside a data file that holds two, so its last two entries have
    // no record.
    const Bytes old_index = FilledIndex(4, kEntrySize, 0x24, kOffsetAt, 4, kind.record_size);
    WriteBytes(Data(kind), old_data);
    WriteBytes(Index(kind), old_index);
    WriteRecords(Legacy(kind), {LegacyArea(kind, 9, "")});
    const RunResult r = RunTamup(env(), {kind.keyword, "old/", "new/"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "tamup: warning: " + Native(Index(kind)) + ": the last 2 entries pointed past the end of " +
                         Native(Data(kind)) + " and were cut off\n");
    const Bytes index = ReadBytes(Index(kind));
    // Two entries kept and one added. The new area becomes record 2, at the old length of the data
    // file, and its entry takes the place of the first one cut off.
    ASSERT_EQ(index.size(), 3 * kEntrySize);
    EXPECT_EQ(Slice(index, 0, 2 * kEntrySize), Slice(old_index, 0, 2 * kEntrySize));
    const RecordImage entry = RecordAt(Index(kind), kEntrySize, 2);
    EXPECT_EQ(entry.Get32(kOffsetAt), old_data.size());
    EXPECT_EQ(entry.GetText(0, 16), "9");
    EXPECT_EQ(RecordAt(Data(kind), kind.record_size, 2).GetText(kKeyAt, 16), "9");
  }
}

// The areas of a batch are on the disk before their entries are written: a
// flush that fails leaves both files as they were.
TEST_F(AreaConversionTest, AFailedFlushOfTheAreasLeavesTheIndexAsItWas) {
  for (const AreaKind& kind : kKinds) {
    SCOPED_TRACE(kind.keyword);
    const Bytes old_data(kind.record_size, 0x42);
    const Bytes old_index = FilledIndex(1, kEntrySize, 0x24, kOffsetAt, 1, kind.record_size);
    WriteBytes(Data(kind), old_data);
    WriteBytes(Index(kind), old_index);
    WriteRecords(Legacy(kind), {LegacyArea(kind, 9, "")});
    env().Reset();
    // The first flush of the run fails. That the error names the data file shows that it is
    // flushed before the index is.
    env().FailNth(faults::Bit(faults::Op::Sync), 1);
    const RunResult r = RunTamup(env(), {kind.keyword, "old/", "new/"});
    env().Reset();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tamup: " + Native(Data(kind)) + ": Input/output error\n");
    // The new area may have been written by the time the flush fails, so equality here means that
    // the data file is brought back to its old length.
    EXPECT_EQ(ReadBytes(Data(kind)), old_data);
    EXPECT_EQ(ReadBytes(Index(kind)), old_index);
  }
}

TEST_F(AreaConversionTest, AMissingLegacyFileIsAnErrorAndNoFileIsCreatedOrChanged) {
  for (const AreaKind& kind : kKinds) {
    SCOPED_TRACE(kind.keyword);
    const RunResult r = RunTamup(env(), {kind.keyword, "old/", "new/"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tamup: " + Native("old/" + std::string(kind.legacy_file)) + ": No such file or directory\n");
    // The failed run must leave neither empty output files nor anything else behind.
    EXPECT_TRUE(fs::is_empty("new"));

    const Bytes kept(2 * kind.record_size, 0x42);
    WriteBytes(Data(kind), kept);
    // A prefix that is no folder ("ol", beside the folder "old/").
    WriteBytes("olconfig.dat", Bytes(8192, 0));  // what the message areas read first
    // The prefix is joined to the file name as it stands, giving "olsysmsg.dat" or
    // "olsysfile.dat". Since "olconfig.dat" exists, the message areas get past their
    // configuration, and both kinds fail at the legacy file with the same hint.
    const RunResult without_separator = RunTamup(env(), {kind.keyword, "ol", "new/"});
    EXPECT_EQ(without_separator.status, 2);
    EXPECT_EQ(without_separator.err, "tamup: ol" + std::string(kind.legacy_file) +
                                         ": No such file or directory (the folder \"ol\" must end in \\ or /)\n");
    EXPECT_EQ(ReadBytes(Data(kind)), kept);
    EXPECT_EQ(FolderEntries("new"), std::set<std::string>{kind.data_file});
    // The next kind starts by expecting an empty "new".
    fs::remove(Data(kind));
  }
}

TEST_F(AreaConversionTest, AnEmptyLegacyFileCreatesNothingAndAPartialLastRecordIsIgnored) {
  for (const AreaKind& kind : kKinds) {
    SCOPED_TRACE(kind.keyword);
    WriteBytes(Legacy(kind), {});
    const RunResult empty = RunTamup(env(), {kind.keyword, "old/", "new/"});
    EXPECT_EQ(empty.status, 0) << empty.err;
    EXPECT_TRUE(fs::is_empty("new"));

    Bytes partial = Concat({LegacyArea(kind, 1, ""), LegacyArea(kind, 2, "")});
    // 76 bytes are less than one legacy record of either kind, so two whole areas are followed by
    // a tail that the run must report and skip without failing.
    partial.resize(partial.size() + 76, 0x33);
    WriteBytes(Legacy(kind), partial);
    const RunResult r = RunTamup(env(), {kind.keyword, "old/", "new/"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "tamup: warning: old/" + std::string(kind.legacy_file) +
                         ": the last 76 bytes are not a whole record and were ignored\n");
    EXPECT_EQ(ReadBytes(Data(kind)).size(), 2 * kind.record_size);
    EXPECT_EQ(ReadBytes(Index(kind)).size(), 2 * kEntrySize);
    // The files just written would break the check for an empty folder in the next round.
    fs::remove_all("new");
    fs::create_directories("new");
  }
}

// The output folder already holds three areas; a failure at any file
// operation of the run must leave the old areas as they were and the data
// file and its index in step: whole areas only, each with its entry.
TEST_F(AreaConversionTest, AFailureAtAnyFileOperationLeavesDataAndIndexInStepAndWhole) {
  for (const AreaKind& kind : kKinds) {
    SCOPED_TRACE(kind.keyword);
    const std::vector<RecordImage> legacy = {LegacyArea(kind, 1, "ONE"), LegacyArea(kind, 2, "TWO"),
                                             LegacyArea(kind, 3, "THREE")};
    const Bytes old_data(3 * kind.record_size, 0x42);
    const Bytes old_index = FilledIndex(3, kEntrySize, 0x24, kOffsetAt, 3, kind.record_size);
    const Bytes config = ReadBytes("old/config.dat");
    // Puts all three files back, since a run appends: each failure point has to start from the
    // same three old areas, or its result could not be compared with the full run.
    const auto restore = [&] {
      WriteRecords(Legacy(kind), legacy);
      WriteBytes(Data(kind), old_data);
      WriteBytes(Index(kind), old_index);
    };
    const std::vector<std::string> args = {kind.keyword, "old/", "new/", "-N"};
    restore();
    // A run without faults gives the reference. Whatever a failing run leaves must be a leading
    // part of these two files.
    ASSERT_EQ(RunTamup(env(), args).status, 0);
    const Bytes full_data = ReadBytes(Data(kind));
    const Bytes full_index = ReadBytes(Index(kind));
    ASSERT_EQ(full_data.size(), 6 * kind.record_size);

    for (faults::Kind fault : kFaultKinds) {
      unsigned harmless = 0;
      // `restore` and the run are handed over to be repeated for each failure point. The last
      // function makes a run of its own and judges what it left; `points` is how many there were.
      const unsigned points = ForEveryFailurePoint(
          env(), fault, restore, [&] { RunTamup(env(), args); },
          [&](unsigned n) {
            SCOPED_TRACE("failure point " + std::to_string(n));
            const RunResult r = ForgetLeftLocks(RunTamup(env(), args));
            const Bytes data = ReadBytes(Data(kind));
            const Bytes index = ReadBytes(Index(kind));
            if (r.status == 0) {
              // Only the close of the legacy file after its last record may
              // fail unnoticed: everything was read by then. A lock file
              // left behind is warned of.
              if (r.left_locks == 0) ++harmless;
              EXPECT_EQ(r.err, "");
              EXPECT_EQ(data, full_data);
              EXPECT_EQ(index, full_index);
            } else {
              EXPECT_EQ(r.status, 2);
              EXPECT_EQ(r.ErrorLines().size(), 1u) << r.err;
              // ASSERT leaves only this function, not the test, so the remaining failure points
              // are still tried after a partial record is found.
              ASSERT_EQ((data.size() - old_data.size()) % kind.record_size, 0u) << "a partial record";
              const std::size_t added = (data.size() - old_data.size()) / kind.record_size;
              // Each area added needs one entry: if the message data grew from 2265 to 4530 bytes,
              // 3 areas were added and the index must have grown from 96 to 192 bytes. A run may
              // fail after adding areas, so long as both files agree.
              EXPECT_EQ(index.size(), old_index.size() + added * kEntrySize) << "out of step";
              EXPECT_EQ(data, Slice(full_data, 0, data.size()));
              EXPECT_EQ(index, Slice(full_index, 0, index.size()));
            }
            // Holds for failed and successful runs alike: no temporary or lock file may remain in
            // the folder at this point.
            EXPECT_EQ(FolderEntries("new"), (std::set<std::string>{kind.data_file, kind.index_file}));
            EXPECT_EQ(ReadBytes(Legacy(kind)), Concat(legacy));
            EXPECT_EQ(ReadBytes("old/config.dat"), config);
          });
      // Counts the faults that went by with success and no lock left behind: exactly one for plain
      // errors, the close described above, and none for the other kinds of fault.
      EXPECT_EQ(harmless, fault == faults::Kind::Error ? 1u : 0u);
      // The three areas go in one batch: one write to each file.
      EXPECT_GE(points, fault == faults::Kind::Error ? 15u : 2u);
    }
    // The next kind expects to find only its own two files in the folder.
    fs::remove(Data(kind));
    fs::remove(Index(kind));
  }
}

}  // namespace
}  // namespace tamup::test
