/*
 * Runs the limits conversion on a made-up config.dat and compares the limits.dat it writes, byte
 * for byte, with records built here by hand. Config() and ExpectedLimits() are two halves of one
 * rule: both derive their numbers from the level index, so a change to one needs the same change
 * in the other. The remaining tests cover a cleared store record, a config that is too short or
 * missing, and a failure injected at each file operation in turn.
 */
#include <filesystem>

#include "legacy/config.h"
#include "library/limits_store.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

// The index is the level, 0 to 10, and pairs each key with the name at the same place in kNames;
// reordering one array alone breaks the expected records.
constexpr const char* kKeys[] = {"TWIT",    "DISGRACE", "LIMITED", "NORMAL",     "WORTHY", "PRIVEL",
                                 "FAVORED", "EXTRA",    "CLERK",   "ASST.SYSOP", "SYSOP"};
constexpr const char* kNames[] = {"Twit",    "Disgrace", "Limited", "Normal",     "Worthy", "Privel",
                                  "Favored", "Extra",    "Clerk",   "Asst.Sysop", "Sysop"};

class LimitsTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("old");
    fs::create_directories("new");
  }

  // A config.dat whose level i holds A = 100 + i, B = 200 + i, C = 10 * i,
  // and C = -1 for the sysop's level, written at the offsets of the old
  // layout: the level limits at 3578, 24 bytes each.
  static RecordImage Config() {
    RecordImage config(8192);
    for (std::size_t i = 0; i < 11; ++i) {
      const std::size_t at = 3578 + 24 * i;
      config.Put16(at, static_cast<std::uint16_t>(100 + i));
      config.Put16(at + 2, static_cast<std::uint16_t>(200 + i));
      // 0xFFFF is -1 in 16 bits; ExpectedLimits() wants it widened with its sign to 0xFFFFFFFF.
      config.Put16(at + 4, i == 10 ? 0xFFFF : static_cast<std::uint16_t>(10 * i));
      config.Put16(at + 6, 0x5555);  // bytes the conversion does not read
    }
    return config;
  }

  // A and B change places on the way: level 3 has A = 103 and B = 203 in the config, and is
  // expected with 203 at 88, 103 at 90 and 30 at 104.
  static Bytes ExpectedLimits() {
    std::vector<RecordImage> records;
    for (std::size_t i = 0; i < 11; ++i) {
      RecordImage r(132);
      r.PutText(0, 16, kKeys[i]);
      r.PutText(16, 32, kNames[i]);
      r.Put16(88, static_cast<std::uint16_t>(200 + i));
      r.Put16(90, static_cast<std::uint16_t>(100 + i));
      r.Put32(104, i == 10 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(10 * i));
      records.push_back(r);
    }
    return Concat(records);
  }
};

TEST_F(LimitsTest, ElevenRecordsAreWrittenInLevelOrderWithTheLimitsCrossed) {
  WriteRecords("old/config.dat", {Config()});
  // 500 bytes is no multiple of 132 and differs from the 1452 expected, so leftovers of the old
  // file would show in the size or the bytes.
  WriteBytes("limits.dat", Bytes(500, 0xEE));
  const RunResult r = RunTamup(env(), {"limits", "old/", "new/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Bytes written = ReadBytes("limits.dat");
  ASSERT_EQ(written.size(), 11u * 132u);
  EXPECT_EQ(written, ExpectedLimits());
  // Spot checks of the crossing and the sign extension, against the raw bytes.
  EXPECT_EQ(written[90], 100);
  EXPECT_EQ(written[88], 200);
  EXPECT_EQ(RecordAt("limits.dat", 132, 10).Get32(104), 0xFFFFFFFFu);
  EXPECT_TRUE(fs::is_empty("new")) << "limits never writes to the destination folder";
  EXPECT_FALSE(Exists("limits.dat.tmp"));
}

TEST_F(LimitsTest, StoreRecordAfterClearIsAllZeroButItsTexts) {
  LimitsStore store(env(), "x.dat");
  // Gives Clear() a value to wipe; otherwise a Clear() that skipped this field could pass.
  store.LimitA = 7;
  store.Clear();
  // Cut to 15 characters, which leaves the last byte of the 16-byte field zero.
  store.Key.CutToFit("A_KEY_LONGER_THAN_FIFTEEN");
  EXPECT_EQ(ImageOf<kLimitsFields>(store), [] {
    RecordImage r(132);
    r.PutText(0, 16, "A_KEY_LONGER_TH");
    return r;
  }());
}

TEST_F(LimitsTest, AShortConfigReadsAsZeroWithAWarning) {
  WriteBytes("old/config.dat", Bytes(100, 0x11));
  const RunResult r = RunTamup(env(), {"limits", "old/"});
  ASSERT_EQ(r.status, 0);
  // 3842 is the end of the last level's limits: 3578 + 11 * 24. The 100 bytes present end before
  // the first level, so its limits read as zero.
  EXPECT_EQ(r.err,
            "tamup: warning: old/config.dat: holds 100 bytes, fewer than the 3842 this conversion reads; the rest "
            "reads as zero\n");
  const RecordImage first = RecordAt("limits.dat", 132, 0);
  EXPECT_EQ(first.Get16(88), 0);
  EXPECT_EQ(first.Get16(90), 0);
}

TEST_F(LimitsTest, AMissingConfigLeavesTheExistingLimitsAsTheyWere) {
  const Bytes old(3 * 132, 0x42);
  WriteBytes("limits.dat", old);
  const RunResult r = RunTamup(env(), {"limits", "old/"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamup: " + Native("old/config.dat") + ": No such file or directory\n");
  EXPECT_EQ(ReadBytes("limits.dat"), old);
}

TEST_F(LimitsTest, AFailureAtAnyFileOperationLeavesTheOldLimitsWhole) {
  const Bytes old(3 * 132, 0x42);
  const RecordImage config = Config();
  for (faults::Kind kind : kFaultKinds) {
    Bytes converted;
    const unsigned points = ForEveryFailurePoint(
        env(), kind,
        [&] {
          // Both files are laid out afresh, since a run may already have replaced limits.dat.
          WriteRecords("old/config.dat", {config});
          WriteBytes("limits.dat", old);
        },
        [&] {
          RunTamup(env(), {"limits", "old/"});
          // Kept as the result to expect at those failure points where limits.dat was already
          // replaced.
          converted = ReadBytes("limits.dat");
        },
        [&](unsigned n) {
          const RunResult r = ForgetLeftLocks(RunTamup(env(), {"limits", "old/"}));
          SCOPED_TRACE("failure point " + std::to_string(n));
          // Only the lock file, deleted once limits.dat is in place, may
          // fail to go; the run warns of it.
          EXPECT_EQ(r.status, r.left_locks == 0 ? 2 : 0);
          EXPECT_EQ(r.ErrorLines().size(), r.left_locks == 0 ? 1u : 0u) << r.err;
          // A failed run may still leave the new contents, if it failed after the replacement;
          // either way the file is wholly old or wholly converted, not a mixture.
          EXPECT_EQ(ReadBytes("limits.dat"), r.left_locks == 0 && !ReplacedButNotSynced(r) ? old : converted);
          EXPECT_FALSE(Exists("limits.dat.tmp"));
          EXPECT_EQ(ReadBytes("old/config.dat"), Concat({config}));
        });
    // A floor on the number of points, so that the test can't pass by injecting few failures or
    // none.
    EXPECT_GE(points, 11u);
  }
}

}  // namespace
}  // namespace tamup::test
