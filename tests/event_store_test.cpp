/*
 * Checks the event store at two levels: the bytes a single record turns into, and the order and
 * content of the file left by a series of adds and a save. The record tests set fields and compare
 * the result with an image built by hand at fixed offsets. The order tests repeat Clear, fill the
 * fields and Add for each event, then Save once and read the file back. For long lists the
 * expected file comes from a slower model in this file, fed with the same record images, which
 * must also agree on every refusal and position.
 */
#include "library/event_store.h"

#include <random>
#include <string>
#include <vector>

#include "library/record_list.h"
#include "tests/support/event_labels.h"
#include "tests/support/texts.h"

namespace tamup::test {
namespace {

class EventStoreTest : public ScratchTest {};

// The fields first get values that differ from their cleared ones, so a Clear that skipped one of
// them would show in the saved bytes. Number80 goes from 7 to 30, not to 0, and the duration from
// 9 to 1.
TEST_F(EventStoreTest, RecordAfterClearHoldsOnlyTheDurationAndTheNumberAt80) {
  EventStore store(env(), "events.dat", warnings());
  store.Label = "x";
  store.StartHour = 5;
  store.Days = {1, 1, 1, 1, 1, 1, 1};
  store.Duration = 9;
  store.Options40 = {1, 1, 1, 1};
  store.Address = "1:2/3.0";
  store.Number80 = 7;
  store.Text152 = "y";
  store.Options284 = {1, 1, 1, 1};
  store.Clear();
  ASSERT_TRUE(store.Add().ok());
  ASSERT_TRUE(store.Save().ok());

  RecordImage expected(kEventSize);
  expected.Put16(36, 1);
  expected.Put16(80, 30);
  EXPECT_EQ(ReadBytes("events.dat"), Concat({expected}));
}

TEST_F(EventStoreTest, EveryFieldLandsAtItsOffset) {
  // The 16-bit values have two different bytes each, so a swapped byte order changes the image as
  // surely as a wrong offset does.
  EventStore store(env(), "events.dat", warnings());
  store.Label = "Label";
  store.StartHour = 0x11;
  store.StartMinute = 0x12;
  store.Days = {1, 0, 1, 0, 0, 0, 1};
  store.Duration = 0x1314;
  store.LastDay = 0x1516;
  store.Options40 = {0x21, 0x22, 0x23, 0x24};
  store.Address = "2:332/100.0";
  store.Options76 = {0x31, 0x32, 0x33, 0x34};
  store.Number80 = 0x4142;
  store.Options82 = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56};
  store.Text88 = "text at 88";
  store.Text152 = "text at 152";
  store.Number280 = 0x6162;
  store.Number282 = 0x7172;
  store.Options284 = {0x81, 0x82, 0x83, 0x84};

  RecordImage expected(kEventSize);
  expected.PutText(0, 32, "Label");
  expected.Put8(32, 0x11);
  expected.Put8(33, 0x12);
  // Day i is bit i: days 0, 2 and 6 give 1 + 4 + 64 = 0x45.
  expected.Put16(34, 0x45);
  expected.Put16(36, 0x1314);
  expected.Put16(38, 0x1516);
  for (std::uint8_t i = 0; i < 4; ++i) expected.Put8(40 + i, 0x21 + i);
  expected.PutText(44, 32, "2:332/100.0");
  for (std::uint8_t i = 0; i < 4; ++i) expected.Put8(76 + i, 0x31 + i);
  expected.Put16(80, 0x4142);
  for (std::uint8_t i = 0; i < 6; ++i) expected.Put8(82 + i, 0x51 + i);
  expected.PutText(88, 64, "text at 88");
  expected.PutText(152, 128, "text at 152");
  expected.Put16(280, 0x6162);
  expected.Put16(282, 0x7172);
  for (std::uint8_t i = 0; i < 4; ++i) expected.Put8(284 + i, 0x81 + i);
  EXPECT_EQ(ImageOf<kEventFields>(store), expected);
}

TEST_F(EventStoreTest, OnlyADayByteOfExactlyOneSetsItsDay) {
  struct Case {
    std::array<std::uint8_t, 7> days;
    std::uint16_t expected;
  };
  // The last case shows that a nonzero byte is not enough: of 2, 1, 2 and 255 only the 1 counts,
  // which leaves bit 1, or 0x0002.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0}, 0x0000}, {{1, 1, 1, 1, 1, 1, 1}, 0x007F},   {{1, 0, 0, 0, 0, 0, 0}, 0x0001},
      {{0, 0, 0, 0, 0, 0, 1}, 0x0040}, {{2, 1, 2, 255, 0, 0, 0}, 0x0002},
  };
  EventStore store(env(), "events.dat", warnings());
  for (const Case& c : cases) {
    store.Clear();
    store.Days = c.days;
    EXPECT_EQ(ImageOf<kEventFields>(store).Get16(34), c.expected) << "expected " << c.expected;
  }
}

TEST_F(EventStoreTest, EventsAreListedByEndTimeWithANewEventBeforeThoseEndingWithIt) {
  struct Event {
    const char* label;
    std::uint8_t hour, minute;
    std::uint16_t duration;
    std::uint16_t position;  // after its Add
  };
  struct Case {
    const char* name;
    std::vector<Event> added;
    std::vector<std::string> saved;
  };
  // An event ends at hour * 60 + minute + duration, kept to 16 bits. In the wrapping case c ends
  // at 60 + 65535 - 65536 = 59, so it sorts before b at 100 and a at 65535.
  const Case cases[] = {
      {"three ending at 630 come out reversed",
       {{"a", 10, 0, 30, 1}, {"b", 9, 30, 60, 1}, {"c", 8, 30, 120, 1}},
       {"c", "b", "a"}},
      {"08:00 for 10 ends before 07:00 for 90", {{"a", 8, 0, 10, 1}, {"b", 7, 0, 90, 2}}, {"a", "b"}},
      {"23:00 for 1 ends before 01:00 for 1440", {{"a", 1, 0, 1440, 1}, {"b", 23, 0, 1, 1}}, {"b", "a"}},
      {"an end past 65535 wraps and sorts by its rest",
       {{"a", 0, 0, 65535, 1}, {"b", 0, 0, 100, 1}, {"c", 1, 0, 65535, 1}},
       {"c", "b", "a"}},
      {"between two, and in front of the one it ties with",
       {{"a", 0, 0, 100, 1}, {"b", 0, 0, 300, 2}, {"c", 0, 0, 200, 2}, {"d", 0, 0, 200, 2}, {"e", 0, 0, 400, 5}},
       {"a", "d", "c", "b", "e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case saves over the file of the one before, so the labels read back also show that Save
    // replaces the old records.
    EventStore store(env(), "events.dat", warnings());
    for (const Event& e : c.added) {
      store.Clear();
      Put(store.Label, e.label);
      store.StartHour = e.hour;
      store.StartMinute = e.minute;
      store.Duration = e.duration;
      ASSERT_TRUE(store.Add().ok());
      // Positions count from 1 and hold only right after the Add, since a later event may push
      // this one back.
      EXPECT_EQ(store.Position, e.position) << e.label;
    }
    ASSERT_TRUE(store.Save().ok());
    EXPECT_EQ(EventLabels("events.dat"), c.saved);
  }
}

// The plain rule, one event at a time, in the library's list: walk from the
// first record and insert in front of the first that ends at the same minute
// or later, the way the list allows it (only after its cursor).
class OneByOne {
 public:
  // Returns false when the list has no room, and leaves the list as it was. The position is set
  // even then, so it means something only after true.
  bool Add(const RecordImage& record, std::uint16_t& position) {
    const std::uint16_t end = End(record.data());
    position = 1;
    const std::uint8_t* listed = list_.First();
    // The strict comparison stops at a tie, which puts the new event in front of those ending at
    // the same minute.
    while (listed != nullptr && End(listed) < end) {
      listed = list_.Next();
      ++position;
    }
    if (listed == nullptr) return list_.Add(record.bytes());
    // Previous moves the cursor back one record, so inserting after it lands just in front of the
    // record found. Null means that record is the first.
    if (list_.Previous() != nullptr) return list_.InsertAfter(record.bytes());
    // Nothing can be inserted before the first record F, so the new one N goes in behind it, a
    // copy of F behind that, and the old F is removed: F, then F N, then F N F, then N F. For a
    // moment the list holds one record more than it ends up with, so this path needs room for two.
    const Bytes first(listed, listed + kEventSize);
    if (!list_.InsertAfter(record.bytes())) return false;
    if (!list_.InsertAfter(first)) {
      // The cursor is still on the new record, so this takes back the first insertion.
      list_.Remove();
      return false;
    }
    list_.First();
    list_.Remove();
    return true;
  }

  Bytes Listed() {
    Bytes all;
    for (const std::uint8_t* r = list_.First(); r != nullptr; r = list_.Next()) {
      all.insert(all.end(), r, r + kEventSize);
    }
    return all;
  }

 private:
  static std::uint16_t End(const std::uint8_t* r) {
    // The duration is stored low byte first. The sum is worked out as an int, and the cast drops
    // what lies above 16 bits.
    return static_cast<std::uint16_t>(r[32] * 60 + r[33] + (r[36] | r[37] << 8));
  }

  RecordList list_;
};

struct Timed {
  std::uint8_t hour, minute;
  std::uint16_t duration;
};

std::vector<Timed> Repeated(std::size_t count, Timed event) { return std::vector<Timed>(count, event); }

// Durations from `first` on, each `step` more than the one before.
std::vector<Timed> Stepped(std::size_t count, Timed first, int step) {
  // With step -1 from 500, the 500 events get durations 500 down to 1; the 0 computed last is not
  // used.
  std::vector<Timed> events;
  for (std::size_t i = 0; i < count; ++i) {
    events.push_back(first);
    first.duration = static_cast<std::uint16_t>(first.duration + step);
  }
  return events;
}

std::vector<Timed> Seeded(unsigned seed, std::size_t count, unsigned hours, unsigned durations) {
  std::mt19937 random(seed);
  std::vector<Timed> events;
  // Plain remainders of mt19937 give the same events with every standard library, which a
  // distribution would not. The bounds are exclusive: 2 hours and 3 durations allow ends from 0 to
  // 121 only, so 3000 events must share them.
  for (std::size_t i = 0; i < count; ++i) {
    events.push_back({static_cast<std::uint8_t>(random() % hours), static_cast<std::uint8_t>(random() % 60),
                      static_cast<std::uint16_t>(random() % durations)});
  }
  return events;
}

std::vector<Timed> Then(std::vector<Timed> events, const std::vector<Timed>& more) {
  events.insert(events.end(), more.begin(), more.end());
  return events;
}

// The store sorts once when it saves; the list, its places, and where it
// runs out of room must be those of adding each event by the plain rule,
// and each event's texts, held apart, must come back with it.
TEST_F(EventStoreTest, SortingOnceGivesTheListOfAddingOneAtATime) {
  constexpr std::size_t kMost = 65535;
  const Timed noon{12, 0, 0};
  const Timed later{12, 0, 1};
  const Timed earlier{11, 59, 0};
  // In the last case the 65534 noon events each tie with the first and go in front. Of the six
  // that follow, the earlier and the noon one are refused, the first later one is appended as
  // number 65535, and the other three find the list full.
  const std::pair<const char*, std::vector<Timed>> cases[] = {
      {"no events", {}},
      {"all ending at one minute", Repeated(300, noon)},
      {"ascending ends", Stepped(500, {0, 0, 0}, 1)},
      {"descending ends", Stepped(500, {0, 0, 500}, -1)},
      {"many duplicates among a few ends", Seeded(1, 3000, 2, 3)},
      {"ends across the day", Seeded(2, 3000, 24, 240)},
      {"ends that wrap past 65535", Seeded(3, 3000, 256, 65536)},
      // Beside 65534 others only an event that does not go first finds room;
      // beside 65535 none does.
      {"the most held", Then(Repeated(kMost - 1, noon), {earlier, noon, later, later, noon, earlier})},
  };
  for (const auto& [name, events] : cases) {
    SCOPED_TRACE(name);
    EventStore store(env(), "events.dat", warnings());
    OneByOne plain;
    for (std::size_t i = 0; i < events.size(); ++i) {
      store.Clear();
      // The number makes every record different, so events with equal ends cannot trade places
      // unnoticed.
      Put(store.Label, "event " + std::to_string(i));
      // Some give the long texts, which the store holds apart.
      if (i % 3 == 0) Put(store.Text88, "text at 88 of " + std::to_string(i));
      // With steps of 3 and 5, events occur with both texts, with either one alone and with
      // neither.
      if (i % 5 == 0) Put(store.Text152, "text at 152 of " + std::to_string(i));
      store.StartHour = events[i].hour;
      store.StartMinute = events[i].minute;
      store.Duration = events[i].duration;
      std::uint16_t position = 0;
      // The model takes its image from the very fields the store is about to add, so both get the
      // same record.
      const bool held = plain.Add(ImageOf<kEventFields>(store), position);
      ASSERT_EQ(store.Add().ok(), held) << "event " << i;
      if (held) {
        ASSERT_EQ(store.Position, position) << "event " << i;
      }
    }
    ASSERT_TRUE(store.Save().ok());
    // Compared inside EXPECT_TRUE so that a mismatch does not print both files, which can run to
    // millions of bytes.
    EXPECT_TRUE(ReadBytes("events.dat") == plain.Listed());
  }
}

TEST_F(EventStoreTest, SavingAnEmptyListEmptiesTheFile) {
  // Two old records are there beforehand, so a Save that skipped writing because it had no events
  // would be caught.
  WriteBytes("events.dat", Bytes(2 * kEventSize, 0x42));
  EventStore store(env(), "events.dat", warnings());
  ASSERT_TRUE(store.Save().ok());
  EXPECT_TRUE(Exists("events.dat"));
  EXPECT_EQ(ReadBytes("events.dat"), Bytes{});
  EXPECT_FALSE(Exists("events.dat.tmp"));
}

// Only the part after the last slash or backslash is lower-cased. The dot is looked for in the
// whole path, so the one in Old.Dir is enough to keep .dat from being added.
TEST_F(EventStoreTest, TheFileNameIsLowerCasedAndGetsDatWhenThePathHasNoDot) {
  const std::pair<const char*, const char*> cases[] = {
      {"NEW\\EVENTS.DAT", "NEW\\events.dat"},
      {"New/Events", "New/events.dat"},
      {"C:\\BBS/Out\\Events", "C:\\BBS/Out\\events.dat"},
      {"EVENTS", "events.dat"},
      {"Old.Dir/EVENTS", "Old.Dir/events"},
      {"events.bak", "events.bak"},
  };
  for (const auto& [given, kept] : cases) EXPECT_EQ(EventStore(env(), given, warnings()).path(), kept) << given;
}

}  // namespace
}  // namespace tamup::test
