/*
 * Checks the conversion of the old sched.dat into new/events.dat by running the whole program on
 * small schedules and comparing the bytes it writes. A Legacy value describes one old event,
 * SchedRecord turns it into a record image, and the new records are then read at fixed offsets.
 * The first tests cover single fields, the later ones the order of events, odd or missing input,
 * and what is left after a failure.
 */
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "legacy/event.h"
#include "tests/support/event_labels.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

// Size of one old record, used to build a file that ends in part of a second one.
constexpr std::size_t kLegacySize = 122;

// The defaults describe a plain event on all seven days, from midnight for an hour, with no
// address, so that a test names just the fields it is about. Start and the address parts are
// signed because negative values are tested too.
struct Legacy {
  std::uint16_t days = 0x7F;
  std::int16_t start = 0;
  std::uint16_t duration = 60;
  std::uint16_t options = 0;
  std::uint16_t number32 = 0;
  std::uint16_t number34 = 0;
  std::string label = "Event";
  std::int16_t zone = 0, net = 0, node = 0;
};

// Packs the event through the program's own field table, so these tests take the old layout from
// there, while the new layout is checked against offsets written out by hand.
RecordImage SchedRecord(const Legacy& e) {
  legacy::LegacyEvent event;
  event.Days = e.days;
  event.Start = e.start;
  event.Duration = e.duration;
  event.Options = e.options;
  event.Number32 = e.number32;
  event.Number34 = e.number34;
  event.Label = e.label;
  event.Zone = e.zone;
  event.Net = e.net;
  event.Node = e.node;
  return ImageOf<legacy::kEventFields>(event);
}

class ScheduleTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("old");
    fs::create_directories("new");
  }

  // Converts a sched.dat of the one event and returns its new record.
  static RecordImage Converted(const Legacy& event) {
    // Each call replaces both files, so a test may convert many events in a row; the size check
    // below fails if records of an earlier call pile up.
    WriteRecords("old/sched.dat", {SchedRecord(event)});
    const RunResult r = RunTamup({"sched", "old/", "new/"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes("new/events.dat").size(), kEventSize);
    return RecordAt("new/events.dat", kEventSize, 0);
  }
};

TEST_F(ScheduleTest, StartIsSplitByOneSignedDivision) {
  struct Case {
    std::int16_t start;
    std::uint8_t hour, minute;
  };
  // The hour is start / 60 and the minute start % 60, both truncated toward zero and stored as a
  // byte. 1439 gives 23 and 59; -1 gives 0 and -1, stored as 255; -61 gives -1 and -1, stored as
  // 255 and 255.
  const Case cases[] = {{0, 0, 0}, {1439, 23, 59}, {90, 1, 30}, {-1, 0, 255}, {-61, 255, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE("start " + std::to_string(c.start));
    const RecordImage r = Converted({.start = c.start});
    EXPECT_EQ(r.Get8(32), c.hour);
    EXPECT_EQ(r.Get8(33), c.minute);
  }
}

TEST_F(ScheduleTest, OptionBytesFollowTheOptionBitsAndTheAddress) {
  struct Case {
    std::uint16_t options;
    std::int16_t zone, net, node;
    std::array<std::uint8_t, 4> at40, at76;
    const char* address;
  };
  // Byte 40 follows bit 1, byte 41 bit 6, and byte 42 is set while bit 2 is clear. Byte 43 is set
  // by an address, which exists when the zone is not zero: 0:332/100 counts as none, -1:5/-6 as
  // one. Bytes 76 and 78 need bit 11 or an address, byte 77 bit 0 or an address, and byte 79 is
  // set in every case.
  const Case cases[] = {
      {0x0000, 0, 0, 0, {0, 0, 1, 0}, {0, 0, 0, 1}, ""},
      {0x0004, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 1}, ""},
      {0x0002, 0, 0, 0, {1, 0, 1, 0}, {0, 0, 0, 1}, ""},
      {0x0040, 0, 0, 0, {0, 1, 1, 0}, {0, 0, 0, 1}, ""},
      {0x0001, 0, 0, 0, {0, 0, 1, 0}, {0, 1, 0, 1}, ""},
      {0x0800, 0, 0, 0, {0, 0, 1, 0}, {1, 0, 1, 1}, ""},
      {0xF7B8, 0, 0, 0, {0, 0, 1, 0}, {0, 0, 0, 1}, ""},  // every bit that is not read
      {0x0000, 2, 332, 100, {0, 0, 1, 1}, {1, 1, 1, 1}, "2:332/100.0"},
      {0xFFFF, 2, 332, 100, {1, 1, 0, 1}, {1, 1, 1, 1}, "2:332/100.0"},
      {0x0000, 0, 332, 100, {0, 0, 1, 0}, {0, 0, 0, 1}, ""},
      {0x0000, -1, 5, -6, {0, 0, 1, 1}, {1, 1, 1, 1}, "-1:5/-6.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("options " + std::to_string(c.options) + " zone " + std::to_string(c.zone));
    const RecordImage r = Converted({.options = c.options, .zone = c.zone, .net = c.net, .node = c.node});
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(r.Get8(40 + i), c.at40[i]) << "byte " << 40 + i;
      EXPECT_EQ(r.Get8(76 + i), c.at76[i]) << "byte " << 76 + i;
    }
    EXPECT_EQ(r.GetText(44, 32), c.address);
  }
}

TEST_F(ScheduleTest, DaysKeepOnlyTheSevenWeekdays) {
  // The new value is the old one masked with 0x7F: 0x00FF becomes 0x007F, and 0xFF80, with none of
  // the low seven bits, becomes 0.
  const std::pair<std::uint16_t, std::uint16_t> cases[] = {
      {0x00FF, 0x007F}, {0xFF80, 0x0000}, {0x0041, 0x0041}, {0x0000, 0x0000}};
  for (const auto& [legacy, expected] : cases) {
    EXPECT_EQ(Converted({.days = legacy}).Get16(34), expected) << "legacy days " << legacy;
  }
}

TEST_F(ScheduleTest, ConvertedEventFieldByField) {
  RecordImage legacy = SchedRecord({.days = 0x0155,
                                    .start = 615,
                                    .duration = 45,
                                    .options = 0x0843,
                                    .number32 = 0x1234,
                                    .number34 = 0x5678,
                                    .label = "Nightly mail",
                                    .zone = 2,
                                    .net = 331,
                                    .node = 1});
  // Bytes the conversion does not read.
  for (std::size_t at : {6u, 20u, 25u, 28u, 31u, 36u, 37u, 104u, 121u}) legacy.Put8(at, 0xEE);
  WriteRecords("old/sched.dat", {legacy});
  const RunResult r = RunTamup(env(), {"sched", "old/", "new/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // The whole file is compared with this image, so a byte that should stay blank but is written
  // fails the test too.
  RecordImage expected(kEventSize);
  expected.PutText(0, 32, "Nightly mail");
  // 615 minutes is 10 hours and 15 minutes.
  expected.Put8(32, 10);
  expected.Put8(33, 15);
  // 0x0155 loses bit 8 to the weekday mask and leaves 0x0055.
  expected.Put16(34, 0x0055);
  expected.Put16(36, 45);
  expected.Put8(40, 1);  // option bit 1
  expected.Put8(41, 1);  // option bit 6
  expected.Put8(42, 1);  // option bit 2 clear
  expected.Put8(43, 1);  // an address
  expected.PutText(44, 32, "2:331/1.0");
  // Options 0x0843 have bits 0 and 11 set and there is an address as well, so bytes 76 to 78 are
  // set on both grounds.
  expected.Put8(76, 1);
  expected.Put8(77, 1);
  expected.Put8(78, 1);
  expected.Put8(79, 1);
  expected.Put16(80, 30);
  // The two numbers change places: the old number34 comes first, at 280, and number32 follows at
  // 282.
  expected.Put16(280, 0x5678);
  expected.Put16(282, 0x1234);
  EXPECT_EQ(ReadBytes("new/events.dat"), Concat({expected}));
}

TEST_F(ScheduleTest, EventsAreWrittenByEndTimeAndTiesReversed) {
  // The sort key is start plus duration: ten ends at 630, late at 1381, half past nine at 630 and
  // all day at 1500. The two that tie at 630 come out in reverse of their input order. The sum is
  // not wrapped at midnight, or all day would count as 60 and come first.
  WriteRecords("old/sched.dat", {SchedRecord({.start = 600, .duration = 30, .label = "ten"}),
                                 SchedRecord({.start = 23 * 60, .duration = 1, .label = "late"}),
                                 SchedRecord({.start = 570, .duration = 60, .label = "half past nine"}),
                                 SchedRecord({.start = 60, .duration = 1440, .label = "all day"})});
  const RunResult r = RunTamup(env(), {"events", "old/", "new/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(EventLabels("new/events.dat"), (std::vector<std::string>{"half past nine", "ten", "late", "all day"}));
}

TEST_F(ScheduleTest, ALabelLongerThan31IsCutWithAWarningNamingTheEvent) {
  // The new name field has 32 bytes, the last kept for the closing zero, so 31 characters are the
  // most that fit uncut and unwarned.
  const std::string fits(31, 'a');
  const std::string longer = std::string(31, 'b') + "cdef";
  WriteRecords("old/sched.dat", {SchedRecord({.start = 1, .label = fits}), SchedRecord({.start = 2, .label = longer})});
  const RunResult r = RunTamup(env(), {"sched", "old/", "new/"});
  ASSERT_EQ(r.status, 0);
  // The event number counts from 1, and the warning quotes the full old name, so the sysop can
  // find the event.
  EXPECT_EQ(r.err, "tamup: warning: old/sched.dat event 2 (" + longer +
                       "): the event's name was cut to 31 characters: "
                       "was \"" +
                       longer + "\", now \"" + std::string(31, 'b') + "\"\n");
  EXPECT_EQ(EventLabels("new/events.dat"), (std::vector<std::string>{fits, std::string(31, 'b')}));
  EXPECT_EQ(RecordAt("new/events.dat", kEventSize, 1).Get8(31), 0);
}

TEST_F(ScheduleTest, AnEmptyScheduleEmptiesTheEvents) {
  // A schedule of no bytes is valid input with no events: the old file is emptied, neither kept
  // nor deleted.
  WriteBytes("old/sched.dat", {});
  WriteBytes("new/events.dat", Bytes(2 * kEventSize, 0x42));
  const RunResult r = RunTamup(env(), {"sched", "old/", "new/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(Exists("new/events.dat"));
  EXPECT_EQ(ReadBytes("new/events.dat"), Bytes{});
}

TEST_F(ScheduleTest, APartialLastRecordIsIgnoredWithAWarning) {
  Bytes bytes = Concat({SchedRecord({.label = "whole"})});
  // One whole record of 122 bytes and 50 bytes of a second, 172 in all.
  bytes.resize(kLegacySize + 50, 0x11);
  WriteBytes("old/sched.dat", bytes);
  const RunResult r = RunTamup(env(), {"sched", "old/", "new/"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "tamup: warning: old/sched.dat: the last 50 bytes are not a whole record and were ignored\n");
  EXPECT_EQ(EventLabels("new/events.dat"), std::vector<std::string>{"whole"});
}

TEST_F(ScheduleTest, AMissingScheduleLeavesTheEventsAsTheyWere) {
  const Bytes old(2 * kEventSize, 0x42);
  WriteBytes("new/events.dat", old);
  const RunResult r = RunTamup(env(), {"sched", "old/", "new/"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamup: " + Native("old/sched.dat") + ": No such file or directory\n");
  EXPECT_EQ(ReadBytes("new/events.dat"), old);

  // With no events file to begin with, the failed run must not leave one, nor a lock or temporary
  // file, in the folder.
  fs::remove("new/events.dat");
  EXPECT_EQ(RunTamup(env(), {"sched", "old/", "new/"}).status, 2);
  EXPECT_TRUE(fs::is_empty("new"));
}

TEST_F(ScheduleTest, AFolderInCapitalsReceivesTheEventsInPlaceOfTheOldFile) {
  fs::create_directories("NEW2");
  WriteBytes("NEW2/EVENTS.DAT", Bytes(3 * kEventSize, 0x42));
  WriteRecords("old/sched.dat", {SchedRecord({.label = "one"})});
  const RunResult r = RunTamup(env(), {"sched", "old/", "NEW2/"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Where names differ by case, an events.dat written beside EVENTS.DAT would show up as a second
  // entry in this listing.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("NEW2")) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"EVENTS.DAT"});
  EXPECT_EQ(EventLabels("NEW2/EVENTS.DAT"), std::vector<std::string>{"one"});
}

TEST_F(ScheduleTest, AFailureAtAnyFileOperationLeavesTheOldEventsWhole) {
  const Bytes old(2 * kEventSize, 0x42);
  const Bytes sched = Concat({SchedRecord({.start = 60, .label = "a"}), SchedRecord({.start = 30, .label = "b"}),
                              SchedRecord({.start = 90, .label = "c"})});
  for (faults::Kind kind : kFaultKinds) {
    // Filled by a run in the second callback and compared against in the third; the size check
    // after the loop makes sure it holds three real events.
    Bytes converted;
    unsigned harmless = 0;
    const unsigned points = ForEveryFailurePoint(
        env(), kind,
        [&] {
          WriteBytes("old/sched.dat", sched);
          WriteBytes("new/events.dat", old);
        },
        [&] {
          RunTamup(env(), {"sched", "old/", "new/"});
          converted = ReadBytes("new/events.dat");
        },
        [&](unsigned n) {
          // Left lock files are counted in left_locks and their warnings dropped from err, so the
          // checks below see just what the conversion itself reported.
          const RunResult r = ForgetLeftLocks(RunTamup(env(), {"sched", "old/", "new/"}));
          SCOPED_TRACE("failure point " + std::to_string(n));
          EXPECT_FALSE(Exists("new/events.dat.tmp"));
          EXPECT_EQ(ReadBytes("old/sched.dat"), sched);
          if (r.status == 0) {
            // Closing sched.dat after its last read may fail without harm:
            // every event has been read by then. A lock file left behind
            // is warned of.
            if (r.left_locks == 0) ++harmless;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(ReadBytes("new/events.dat"), converted);
            return;
          }
          EXPECT_EQ(r.status, 2);
          EXPECT_EQ(r.ErrorLines().size(), 1u) << r.err;
          // A run can fail after the new file has taken the old one's place, when just the sync is
          // left; then the new content is there in full. In every other failure the old content
          // must be.
          EXPECT_EQ(ReadBytes("new/events.dat"), ReplacedButNotSynced(r) ? converted : old);
        });
    EXPECT_EQ(converted.size(), 3 * kEventSize);
    EXPECT_EQ(harmless, kind == faults::Kind::Error ? 1u : 0u);
    // The events are written in one go.
    EXPECT_GE(points, kind == faults::Kind::Error ? 3u : 1u);
  }
}

}  // namespace
}  // namespace tamup::test
