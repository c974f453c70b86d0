#include <algorithm>
#include <filesystem>

#include "legacy/config.h"
#include "library/packer_store.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

// The sum of the fields: 16 key, 32 name, 128 pack, 128 unpack, 32 id, 4 offset and 2 flags.
constexpr std::size_t kPackerSize = 342;

struct Packer {
  // The slot in the old table. It only places the entry there and is not stored in the new record.
  std::size_t index;
  char key;
  std::string name;
  std::int16_t id_offset;
  std::string id, pack, unpack;
};

// Slots 0, 3 and 7 leave gaps, so a run that stopped at the first unused entry would lose two
// packers. Keep the list in slot order, as the expected records are built in the order given here.
const std::vector<Packer> kUsed = {
    {0, 'Z', "Zip", 0, "504B0304", "pkzip -a %1 %2", "pkunzip -o %1 %3"},
    {3, 'A', "Arc", -2, "1A", "pkpak a %1 %2", "pkunpak -e %1 %3"},
    {7, 'L', std::string(18, 'n'), 2, std::string(19, '9'), std::string(29, 'p'), std::string(39, 'u')},
};

RecordImage Config(const std::vector<Packer>& packers) {
  legacy::ConfigBlock block;
  for (const Packer& p : packers) {
    block.Packers[p.index] = {static_cast<std::uint8_t>(p.key), p.name, p.id_offset, p.id, p.pack, p.unpack};
  }
  RecordImage config = ImageOf<legacy::kConfigFields>(block);
  // After the NUL of the first name: not read.
  config.Put8(legacy::kPackerTable.EntryAt(0) + OffsetOf(legacy::kPackerFields, &legacy::PackerEntry::Name) + 10, 0x77);
  return config;
}

RecordImage PackerImage(const Packer& p) {
  RecordImage r(kPackerSize);
  r.PutText(0, 16, std::string(1, p.key));
  r.PutText(16, 32, p.name);
  r.PutText(48, 128, p.pack);
  r.PutText(176, 128, p.unpack);
  r.PutText(304, 32, p.id);
  // Widened with its sign: -2 is stored as FFFFFFFE, not as 0000FFFE. The flags at 340 are not set
  // here.
  r.Put32(336, static_cast<std::uint32_t>(static_cast<std::int32_t>(p.id_offset)));
  return r;
}

Bytes PackerBytes(const std::vector<Packer>& packers) {
  std::vector<RecordImage> images;
  for (const Packer& p : packers) images.push_back(PackerImage(p));
  return Concat(images);
}

class PackersTest : public ScratchTest {
 protected:
  void SetUp() override {
    // Comes first, as the relative folder names below are meant to land in the scratch folder.
    ScratchTest::SetUp();
    fs::create_directories("old");
    fs::create_directories("new");
  }
};

TEST_F(PackersTest, EachUsedEntryIsAppendedInTableOrderWithFlagsZero) {
  WriteRecords("old/config.dat", {Config(kUsed)});
  // Two records of filler, which the run has to leave as they are and append behind.
  const Bytes earlier(2 * kPackerSize, 0x42);
  WriteBytes("new/packer.dat", earlier);
  const RunResult r = RunTamup(env(), {"packers", "old/", "new"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Bytes expected = earlier;
  const Bytes added = PackerBytes(kUsed);
  expected.insert(expected.end(), added.begin(), added.end());
  EXPECT_EQ(ReadBytes("new/packer.dat"), expected);
  // Counted from 0: the two earlier records and Zip come first, so Arc is record 3, at byte 1026.
  const RecordImage arc = RecordAt("new/packer.dat", kPackerSize, 3);
  EXPECT_EQ(arc.GetSigned32(336), -2);
  EXPECT_EQ(arc.Get16(340), 0);
}

TEST_F(PackersTest, TheStoreSetsOneFlagBitPerYesAndClearEmptiesTheRecord) {
  PackerStore store(env(), "new", warnings());
  EXPECT_EQ(store.path(), "new\\packer.dat");
  store.Key = "Z";
  store.IdOffset = -2;
  store.Flags = {true, false, true, true};
  RecordImage expected(kPackerSize);
  expected.PutText(0, 16, "Z");
  expected.Put32(336, 0xFFFFFFFEu);
  expected.Put16(340, 0x000D);
  EXPECT_EQ(ImageOf<kPackerFields>(store), expected);
  store.Clear();
  EXPECT_EQ(ImageOf<kPackerFields>(store), RecordImage(kPackerSize));
}

TEST_F(PackersTest, WithoutAUsedEntryOrWithoutConfigNoPackerDatIsCreated) {
  const struct {
    const char* what;
    bool config;
    int status;
    const char* err;
  } cases[] = {
      {"no used entry", true, 0, ""},
      {"no config.dat", false, 2, "tamup: old/config.dat: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("old/config.dat");
    if (c.config) WriteRecords("old/config.dat", {Config({})});
    const RunResult r = RunTamup(env(), {"packers", "old/", "new/"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, Native(c.err));
    EXPECT_TRUE(fs::is_empty("new"));
  }
}

TEST_F(PackersTest, AFailureAtAnyFileOperationLeavesPackerDatWholeWithEveryEarlierRecord) {
  const RecordImage config = Config(kUsed);
  const Bytes earlier(2 * kPackerSize, 0x42);
  // What packer.dat may hold afterwards: what it held and the first so many
  // packers.
  std::vector<Bytes> states;
  for (std::size_t added = 0; added <= kUsed.size(); ++added) {
    Bytes state = earlier;
    const Bytes packers = PackerBytes(std::vector<Packer>(kUsed.begin(), kUsed.begin() + added));
    state.insert(state.end(), packers.begin(), packers.end());
    states.push_back(state);
  }
  for (faults::Kind kind : kFaultKinds) {
    const unsigned points = ForEveryFailurePoint(
        env(), kind,
        [&] {
          WriteRecords("old/config.dat", {config});
          WriteBytes("new/packer.dat", earlier);
        },
        [&] {
          RunTamup(env(), {"packers", "old/", "new/"});
        },
        [&](unsigned n) {
          const RunResult r = ForgetLeftLocks(RunTamup(env(), {"packers", "old/", "new/"}));
          SCOPED_TRACE("failure point " + std::to_string(n));
          // Only the lock file, deleted once every packer is in, may fail
          // to go; the run warns of it.
          EXPECT_EQ(r.status, r.left_locks == 0 ? 2 : 0);
          EXPECT_EQ(r.ErrorLines().size(), r.left_locks == 0 ? 1u : 0u) << r.err;
          const Bytes after = ReadBytes("new/packer.dat");
          EXPECT_TRUE(r.left_locks == 0 ? std::find(states.begin(), states.end(), after) != states.end()
                                        : after == states.back());
          EXPECT_EQ(ReadBytes("old/config.dat"), Concat({config}));
        });
    EXPECT_GE(points, 3u);
  }
}

}  // namespace
}  // namespace tamup::test
