/*
 * Checks StatsStore, which reads and writes stats.dat: a 60-byte header followed by 208-byte
 * records, one per line of the board. Each test builds the file from HeaderValues and LineValues,
 * loads a line, may change it, saves it and compares the whole file byte for byte. LoadLine fills
 * Header and Line, and SaveLine writes both back, so a save has to follow a successful load on the
 * same object.
 */
#include "library/stats_store.h"

#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

// Fields are named by their byte offset in the record, which keeps the expected layout independent
// of the store's own names. The text takes the first 48 bytes.
struct HeaderValues {
  std::string text;
  std::uint32_t at48 = 0, at52 = 0, at56 = 0;
};

struct LineValues {
  std::uint16_t line = 0, at2 = 0;
  std::string at4, at52, at100, at148;
  std::uint32_t at196 = 0, at200 = 0, at204 = 0;
};

RecordImage HeaderImage(const HeaderValues& h) {
  // 48 bytes of text and three 4-byte counters make 60.
  RecordImage r(60);
  r.PutText(0, 48, h.text);
  r.Put32(48, h.at48);
  r.Put32(52, h.at52);
  r.Put32(56, h.at56);
  return r;
}

RecordImage LineImage(const LineValues& l) {
  // Two 2-byte numbers, four texts of 48 bytes and three 4-byte counters: 4 + 192 + 12 = 208.
  RecordImage r(208);
  r.Put16(0, l.line);
  r.Put16(2, l.at2);
  r.PutText(4, 48, l.at4);
  r.PutText(52, 48, l.at52);
  r.PutText(100, 48, l.at100);
  r.PutText(148, 48, l.at148);
  r.Put32(196, l.at196);
  r.Put32(200, l.at200);
  r.Put32(204, l.at204);
  return r;
}

// Every value different, so that a value read from or written to the wrong
// place shows.
LineValues Line(std::uint16_t line) {
  const std::uint32_t base = 0x01010101u * line;
  return {line,
          static_cast<std::uint16_t>(0x0202 * line),
          "caller " + std::to_string(line),
          "place",
          "date",
          "user " + std::to_string(line),
          base + 1,
          base + 2,
          base + 3};
}

// What a line without a record of its own is saved as.
LineValues DefaultLine(std::uint16_t number) {
  // The two remaining texts stay empty and the counters zero; just the last caller and the current
  // user read None.
  LineValues line;
  line.line = number;
  line.at4 = "None";
  line.at148 = "None";
  return line;
}

const HeaderValues kHeader{"The Board", 0x11121314, 0x21222324, 0x31323334};

class StatsStoreTest : public ScratchTest {};

TEST_F(StatsStoreTest, NoFileGivesAHeaderAndOneLineOfDefaults) {
  StatsStore stats(env(), warnings());
  ASSERT_TRUE(stats.LoadLine(1).ok());
  EXPECT_FALSE(Exists("stats.dat")) << "loading creates nothing";
  ASSERT_TRUE(stats.SaveLine().ok());
  EXPECT_EQ(ReadBytes("stats.dat"), Concat({HeaderImage({"None"}), LineImage(DefaultLine(1))}));
  // The 60-byte header and one record of 208.
  EXPECT_EQ(ReadBytes("stats.dat").size(), 268u);
}

TEST_F(StatsStoreTest, ALineIsLoadedAndSavedInPlace) {
  WriteRecords("stats.dat", {HeaderImage(kHeader), LineImage(Line(2)), LineImage(Line(1)), LineImage(Line(3))});
  StatsStore stats(env(), warnings());
  ASSERT_TRUE(stats.LoadLine(1).ok());
  EXPECT_EQ(stats.Header.LastCaller, "The Board");
  EXPECT_EQ(stats.Header.TotalMessages, 0x11121314u);
  EXPECT_EQ(stats.Header.TotalCalls, 0x21222324u);
  EXPECT_EQ(stats.Header.TotalFiles, 0x31323334u);
  EXPECT_EQ(stats.Line.Line, 1);
  EXPECT_EQ(stats.Line.LastBaud, 0x0202);
  EXPECT_EQ(stats.Line.LastCaller, "caller 1");
  EXPECT_EQ(stats.Line.LastCallerLocation, "place");
  EXPECT_EQ(stats.Line.LastCallDate, "date");
  EXPECT_EQ(stats.Line.CurrentUser, "user 1");
  EXPECT_EQ(stats.Line.MinutesToday, 0x01010102u);
  EXPECT_EQ(stats.Line.CallsToday, 0x01010103u);
  EXPECT_EQ(stats.Line.TotalCalls, 0x01010104u);

  // One change in the header and one in the line show that a single save writes both; at52 and
  // at200 below are the same two fields by offset.
  stats.Header.TotalCalls = 99;
  stats.Line.CallsToday = 7;
  ASSERT_TRUE(stats.SaveLine().ok());
  HeaderValues header = kHeader;
  header.at52 = 99;
  LineValues line = Line(1);
  line.at200 = 7;
  EXPECT_EQ(ReadBytes("stats.dat"),
            Concat({HeaderImage(header), LineImage(Line(2)), LineImage(line), LineImage(Line(3))}));
  EXPECT_FALSE(Exists("stats.dat.tmp"));
}

TEST_F(StatsStoreTest, ALineWithoutARecordIsAppendedBehindTheOthers) {
  // The new record goes to the end of the file even though its number is the lowest; the records
  // are not kept sorted.
  WriteRecords("stats.dat", {HeaderImage(kHeader), LineImage(Line(2)), LineImage(Line(3))});
  StatsStore stats(env(), warnings());
  ASSERT_TRUE(stats.LoadLine(1).ok());
  EXPECT_EQ(stats.Line.Line, 1);
  EXPECT_EQ(stats.Line.LastCaller, "None");
  EXPECT_EQ(stats.Line.CurrentUser, "None");
  EXPECT_EQ(stats.Line.TotalCalls, 0u);
  ASSERT_TRUE(stats.SaveLine().ok());
  EXPECT_EQ(ReadBytes("stats.dat"),
            Concat({HeaderImage(kHeader), LineImage(Line(2)), LineImage(Line(3)), LineImage(DefaultLine(1))}));
}

TEST_F(StatsStoreTest, EmptyNamesOfTheHeaderAndTheCurrentUserReadAsNone) {
  LineValues stored = Line(1);
  stored.at4 = "";
  stored.at148 = "";
  HeaderValues header = kHeader;
  header.text = "";
  WriteRecords("stats.dat", {HeaderImage(header), LineImage(stored)});
  StatsStore stats(env(), warnings());
  ASSERT_TRUE(stats.LoadLine(1).ok());
  EXPECT_EQ(stats.Header.LastCaller, "None");
  EXPECT_EQ(stats.Line.CurrentUser, "None");
  EXPECT_EQ(stats.Line.LastCaller, "") << "only the current user of a line reads as None";
  ASSERT_TRUE(stats.SaveLine().ok());
  // The None put in on loading is written back by the save, so the file changes although the test
  // set no field.
  header.text = "None";
  stored.at148 = "None";
  EXPECT_EQ(ReadBytes("stats.dat"), Concat({HeaderImage(header), LineImage(stored)}));
}

TEST_F(StatsStoreTest, AFileShorterThanTheHeaderGetsAWholeHeaderAndTheLineBehindIt) {
  // Half a header is accepted, unlike part of a line: the 30 bytes there become the start of the
  // text and what is missing reads as zero. The save then completes the header to 60 bytes, so
  // that the line begins at its proper offset.
  WriteBytes("stats.dat", Bytes(30, 'A'));
  StatsStore stats(env(), warnings());
  ASSERT_TRUE(stats.LoadLine(1).ok());
  EXPECT_EQ(stats.Header.LastCaller, std::string(30, 'A'));
  EXPECT_EQ(stats.Header.TotalCalls, 0u);
  ASSERT_TRUE(stats.SaveLine().ok());
  EXPECT_EQ(ReadBytes("stats.dat"), Concat({HeaderImage({std::string(30, 'A')}), LineImage(DefaultLine(1))}));
}

// Loading fails on such a file, and so does saving when the file has come to
// end so since it was loaded; neither changes it.
TEST_F(StatsStoreTest, AFileEndingInPartOfALineIsRefusedAndLeftAsItIs) {
  const Bytes whole = Concat({HeaderImage(kHeader), LineImage(Line(1))});
  // The smallest remainder, one in between, and the largest that still falls short of a 208-byte
  // record.
  for (std::size_t stray : {1u, 40u, 207u}) {
    SCOPED_TRACE(stray);
    Bytes torn = whole;
    torn.insert(torn.end(), stray, 0x5A);
    const std::string cause = "the last " + std::to_string(stray) +
                              " bytes are not a whole line record (a 60-byte header, then 208 bytes per line); it "
                              "was left as it is";
    WriteBytes("stats.dat", torn);
    StatsStore loading(env(), warnings());
    const platform::Status loaded = loading.LoadLine(1);
    EXPECT_EQ(loaded.path(), "stats.dat");
    EXPECT_EQ(loaded.cause(), cause);

    WriteBytes("stats.dat", whole);
    // The load has to see the whole file to succeed; the file is torn only afterwards, so the save
    // must check the length again for itself.
    StatsStore saving(env(), warnings());
    ASSERT_TRUE(saving.LoadLine(1).ok());
    WriteBytes("stats.dat", torn);
    const platform::Status saved = saving.SaveLine();
    EXPECT_EQ(saved.cause(), cause);
    EXPECT_EQ(ReadBytes("stats.dat"), torn);
  }
  EXPECT_FALSE(Exists("stats.dat.tmp"));
}

}  // namespace
}  // namespace tamup::test
