// The files the msg, file and packers runs append to: the message and file
// areas (a data file and its index, written in batches) and the packers (one
// file of records). What a stopped run or a damaged file leaves, and what
// the next run makes of it.

#include <filesystem>
#include <fstream>
#include <map>

#include "legacy/config.h"
#include "library/file_area_store.h"
#include "library/in_step.h"
#include "library/msg_area_store.h"
#include "library/packer_store.h"
#include "tests/support/legacy_areas.h"
#include "tests/support/scratch.h"
#include "tests/support/texts.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kEntrySize = 32;
constexpr std::size_t kOffsetAt = 26;
// What opening a folder as a file gives.
#ifdef _WIN32
const std::string kFolderCause = "Permission denied";
#else
const std::string kFolderCause = "Is a directory";
#endif
// Enough areas for two groups of batches of either kind, the second group
// one short batch.
constexpr auto kAreasConverted =
    static_cast<std::int16_t>(InStepPair::GroupRecords(std::min(kMsgAreaFields.end(), kFileAreaFields.end())) + 5);

struct Files {
  Bytes data;
  Bytes index;  // none for packer.dat
};

Bytes Prefix(const Bytes& bytes, std::size_t size) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

bool StartsWith(const Bytes& bytes, const Bytes& prefix) {
  return bytes.size() >= prefix.size() && Prefix(bytes, prefix.size()) == prefix;
}

void Append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

// ---- the kinds ----

struct StoreKind {
  const char* keyword;
  std::string data;
  std::string index;  // empty: the kind has no index
  std::size_t record_size;
  void (*write_input)();
  // Records of the kind, as its store writes them, keyed `keys`.
  std::vector<RecordImage> (*records)(const std::vector<std::string>& keys);
};

void PrintTo(const StoreKind& kind, std::ostream* out) { *out << kind.keyword; }

template <typename Store>
std::vector<RecordImage> AreaRecords(const std::vector<std::string>& keys) {
  KeptWarnings warnings;
  Store store(platform::Env::Default(), "new/", warnings);
  std::vector<RecordImage> records;
  for (const std::string& key : keys) {
    store.Clear();
    Put(store.Key, key);
    Put(store.Name, "Area " + key);
    records.push_back(ImageOf<Store::kRecordFields>(store));
  }
  return records;
}

std::vector<RecordImage> PackerRecords(const std::vector<std::string>& keys) {
  std::vector<RecordImage> records;
  for (const std::string& key : keys) {
    PackerRecord packer;
    Put(packer.Key, key);
    Put(packer.Name, "Packer " + key);
    records.push_back(ImageOf<kPackerFields>(packer));
  }
  return records;
}

template <RecordImage (*Legacy)(const Area&)>
void WriteAreas(const char* path) {
  std::vector<RecordImage> areas;
  for (std::int16_t n = 1; n <= kAreasConverted; ++n) areas.push_back(Legacy({n, "TAG." + std::to_string(n), {}}));
  WriteRecords(path, areas);
}

void WriteMsgInput() {
  WriteBytes("old/config.dat", Bytes(8192, 0));
  WriteAreas<MsgArea>("old/sysmsg.dat");
}

void WriteFileInput() { WriteAreas<FileArea>("old/sysfile.dat"); }

void WritePackerInput() {
  legacy::ConfigBlock config;
  for (std::size_t i : {0u, 4u, 9u}) {
    config.Packers[i].Key = static_cast<std::uint8_t>('A' + i);
    config.Packers[i].Name = "Packer " + std::to_string(i);
  }
  WriteRecords("old/config.dat", {ImageOf<legacy::kConfigFields>(config)});
}

const StoreKind kMsg{
    "msg", "new/msg.dat", "new/msg.idx", kMsgAreaFields.end(), WriteMsgInput, AreaRecords<MsgAreaStore>};
const StoreKind kFile{
    "file", "new/file.dat", "new/file.idx", kFileAreaFields.end(), WriteFileInput, AreaRecords<FileAreaStore>};
const StoreKind kPackers{"packers", "new/packer.dat", "", kPackerFields.end(), WritePackerInput, PackerRecords};
const StoreKind kKinds[] = {kMsg, kFile, kPackers};
const StoreKind kAreaKinds[] = {kMsg, kFile};

// The entry the area store writes for `record` at `offset`.
Bytes EntryFor(const Bytes& record, std::size_t offset) {
  RecordImage entry(kEntrySize);
  std::copy_n(record.begin() + OffsetOf(kAreaFields, &AreaFields::Key), 16, entry.data());
  std::copy_n(record.begin() + OffsetOf(kAreaFields, &AreaFields::FirstLevel), 10, entry.data() + 16);
  entry.Put32(kOffsetAt, static_cast<std::uint32_t>(offset));
  return Bytes(entry.data(), entry.data() + entry.size());
}

// Whole records with entries in order, each pointing at its record.
Files InStep(const StoreKind& kind, const std::vector<RecordImage>& records) {
  Files files;
  for (const RecordImage& record : records) {
    const Bytes bytes(record.data(), record.data() + record.size());
    if (!kind.index.empty()) Append(files.index, EntryFor(bytes, files.data.size()));
    Append(files.data, bytes);
  }
  return files;
}

// What putting `files` in step must give: the partial tails cut, and an
// entry for every record past those the entries point at. The entries of
// these files stand in record order.
Files PutInStep(const StoreKind& kind, const Files& files) {
  Files right{Prefix(files.data, files.data.size() - files.data.size() % kind.record_size), {}};
  if (kind.index.empty()) return right;
  right.index = Prefix(files.index, files.index.size() - files.index.size() % kEntrySize);
  for (std::size_t n = right.index.size() / kEntrySize; n < right.data.size() / kind.record_size; ++n) {
    const Bytes record(right.data.begin() + static_cast<std::ptrdiff_t>(n * kind.record_size),
                       right.data.begin() + static_cast<std::ptrdiff_t>((n + 1) * kind.record_size));
    Append(right.index, EntryFor(record, n * kind.record_size));
  }
  return right;
}

// The warnings a run gives when it finds `files` and puts them in step.
std::string RepairWarnings(const StoreKind& kind, const Files& files) {
  std::string warnings;
  const auto cut = [&](const std::string& path, std::size_t length, std::size_t unit, const char* what) {
    if (length % unit == 0) return;
    warnings += "tamup: warning: " + Native(path) + ": the last " + std::to_string(length % unit) +
                " bytes were not a whole " + what + " and were cut off\n";
  };
  cut(kind.data, files.data.size(), kind.record_size, "record");
  if (kind.index.empty()) return warnings;
  cut(kind.index, files.index.size(), kEntrySize, "entry");
  const std::size_t lacking = files.data.size() / kind.record_size - files.index.size() / kEntrySize;
  if (lacking == 1) {
    warnings += "tamup: warning: " + Native(kind.index) + ": the last record of " + Native(kind.data) +
                " had no entry; its entry was added\n";
  } else if (lacking > 1) {
    warnings += "tamup: warning: " + Native(kind.index) + ": the last " + std::to_string(lacking) + " records of " +
                Native(kind.data) + " had no entry; their entries were added\n";
  }
  return warnings;
}

class AreaRecoveryTest : public ScratchTest, public ::testing::WithParamInterface<StoreKind> {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("old");
    fs::create_directories("new");
  }

  const StoreKind& kind() const { return GetParam(); }

  void Place(const Files& files) const {
    GetParam().write_input();
    WriteBytes(kind().data, files.data);
    if (!kind().index.empty()) WriteBytes(kind().index, files.index);
  }

  Files Read() const { return {ReadBytes(kind().data), kind().index.empty() ? Bytes{} : ReadBytes(kind().index)}; }

  RunResult Run() const { return RunTamup(env(), {kind().keyword, "old/", "new/"}); }

  // What a run that is not stopped leaves on files that are in step.
  Files RunOn(const Files& in_step) const {
    Place(in_step);
    const RunResult r = Run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WithoutHeldKeys(r.err), "");
    return Read();
  }

  void ExpectInStep(const Files& files) const {
    if (kind().index.empty()) return;
    ASSERT_EQ(files.data.size() % kind().record_size, 0u);
    ASSERT_EQ(files.index.size() / kEntrySize, files.data.size() / kind().record_size);
    const auto slice = [](const Bytes& bytes, std::size_t at, std::size_t size) {
      return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    };
    for (std::size_t n = 0; n < files.index.size() / kEntrySize; ++n) {
      const std::size_t at = n * kind().record_size;
      EXPECT_EQ(slice(files.index, n * kEntrySize, kEntrySize), EntryFor(slice(files.data, at, kind().record_size), at))
          << "entry " << n;
    }
  }

  // Stops a run at every write in turn, starting from `start`; after each
  // stop, the files hold what they held before (its whole records) and a
  // start of what the run writes, the index never ahead. The next run puts
  // right exactly what the stop left, saying so, and then adds its own
  // records: it leaves what an unstopped run leaves on the files that the
  // stopped run would have left, had it ended after its last whole record.
  void EveryStopPoint(faults::Kind fault, const Files& start, unsigned& records_without_entries,
                      unsigned& partial_tails) const {
    const Files whole_start = PutInStep(kind(), start);
    const Files full = RunOn(whole_start);
    const unsigned points = ForEveryStopPoint(
        env(), fault, [&] { Place(start); }, {kind().keyword, "old/", "new/"},
        [&](unsigned n) {
          SCOPED_TRACE("stopped at write " + std::to_string(n));
          const Files stopped = Read();
          EXPECT_TRUE(StartsWith(stopped.data, whole_start.data)) << "a record it had was lost";
          EXPECT_TRUE(
              StartsWith(stopped.index, Prefix(start.index, start.index.size() - start.index.size() % kEntrySize)));
          const Files right = PutInStep(kind(), stopped);
          EXPECT_TRUE(StartsWith(full.data, right.data)) << "a record the run does not write";
          EXPECT_TRUE(StartsWith(full.index, right.index)) << "an entry the run does not write";
          if (!kind().index.empty()) {
            EXPECT_LE(stopped.index.size() / kEntrySize, stopped.data.size() / kind().record_size)
                << "the index got ahead of its data file";
          }
          records_without_entries += right.index.size() - stopped.index.size() >= kEntrySize;
          partial_tails += right.data.size() != stopped.data.size() || stopped.index.size() % kEntrySize != 0;

          const RunResult next = Run();
          EXPECT_EQ(next.status, 0) << next.err;
          EXPECT_EQ(WithoutHeldKeys(next.err), RepairWarnings(kind(), stopped));
          const Files after = Read();
          ExpectInStep(after);
          const Files expected = RunOn(right);
          EXPECT_EQ(after.data, expected.data);
          EXPECT_EQ(after.index, expected.index);
        });
    EXPECT_GE(points, kind().index.empty() ? 3u : 4u);
  }
};

TEST_P(AreaRecoveryTest, ARunStoppedAtAnyWriteIsPutRightByTheNextWithEveryRecordKept) {
#ifdef _WIN32
  GTEST_SKIP() << "a run is stopped in a child process of its own, which needs fork";
#endif
  const Files old = InStep(kind(), kind().records({"OLD1", "OLD2"}));
  // A start that is itself what a stop left: records without entries and
  // partial tails on both files.
  Files leftover = InStep(kind(), kind().records({"OLD1", "OLD2", "LOST1", "LOST2", "LOST3"}));
  Append(leftover.data, Bytes(kind().record_size / 2, 0x5A));
  if (!kind().index.empty()) {
    leftover.index = Prefix(leftover.index, 2 * kEntrySize);
    Append(leftover.index, Bytes(10, 0x5A));
  }

  for (faults::Kind fault : {faults::Kind::Stop, faults::Kind::StopMidWrite}) {
    for (const Files* start : {&old, static_cast<const Files*>(&leftover)}) {
      SCOPED_TRACE(std::string(fault == faults::Kind::Stop ? "stopped before a write" : "stopped in a write") +
                   (start == &old ? ", files in step" : ", files left by a stop"));
      unsigned without_entries = 0, partial = 0;
      EveryStopPoint(fault, *start, without_entries, partial);
      if (start == &old && !kind().index.empty()) {
        EXPECT_GT(without_entries, 0u) << "no stop left records without entries";
      }
      if (start == &old && fault == faults::Kind::StopMidWrite) {
        EXPECT_GT(partial, 0u) << "no stop tore a record";
      }
    }
  }
}

// packer.dat is replaced whole, so a stopped run leaves it as it was: the
// crash-state sweeps hold it to that.
const StoreKind kAppendedKinds[] = {kMsg, kFile};
INSTANTIATE_TEST_SUITE_P(Kinds, AreaRecoveryTest, ::testing::ValuesIn(kAppendedKinds),
                         [](const auto& info) { return std::string(info.param.keyword); });

class AreaFilesTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("old");
    fs::create_directories("new");
  }

  static void Place(const StoreKind& kind, const Files& files) {
    kind.write_input();
    WriteBytes(kind.data, files.data);
    if (!kind.index.empty()) WriteBytes(kind.index, files.index);
  }

  static Files Read(const StoreKind& kind) {
    return {ReadBytes(kind.data), kind.index.empty() ? Bytes{} : ReadBytes(kind.index)};
  }

  RunResult Run(const StoreKind& kind) const { return RunTamup(env(), {kind.keyword, "old/", "new/"}); }
};

Files Damaged(const StoreKind& kind, const std::vector<std::string>& keys, std::size_t entries, const Bytes& data_tail,
              const Bytes& index_tail) {
  Files files = InStep(kind, kind.records(keys));
  if (!kind.index.empty()) files.index = Prefix(files.index, entries * kEntrySize);
  Append(files.data, data_tail);
  Append(files.index, index_tail);
  return files;
}

struct DamageCase {
  const char* what;
  const StoreKind& kind;
  Files found;
  std::string refusal;  // empty: the damage is put right
};

TEST_F(AreaFilesTest, ADamagedFileIsPutRightWithAWarningOrRefusedWithNothingChanged) {
  const Bytes stray(10, 0x5A);
  const DamageCase cases[] = {
      {"10 stray bytes after the entries", kMsg, Damaged(kMsg, {"A", "B"}, 2, {}, stray), ""},
      {"10 stray bytes after the entries", kFile, Damaged(kFile, {"A", "B"}, 2, {}, stray), ""},
      {"5 stray bytes after the packers", kPackers, Damaged(kPackers, {"A", "B"}, 0, Bytes(5, 0x5A), {}), ""},
      {"100 stray bytes after the records", kMsg, Damaged(kMsg, {"A", "B"}, 2, Bytes(100, 0), {}), ""},
      {"two whole areas without entries", kFile, Damaged(kFile, {"A", "B", "C", "D"}, 2, {}, {}), ""},
      {"no index at all", kMsg, Damaged(kMsg, {"A", "B"}, 0, {}, {}), ""},
      {"a record without entry that is no area", kMsg, Damaged(kMsg, {"A", "B"}, 2, Bytes(755, 0x5A), {}),
       "tamup: new/msg.dat: record 3 has no entry in new/msg.idx and does not begin with its length, 755; neither "
       "file was changed\n"},
      {"a record without entry that is no area", kFile, Damaged(kFile, {"A"}, 1, Bytes(2 * 738 + 9, 0), {}),
       "tamup: new/file.dat: record 2 has no entry in new/file.idx and does not begin with its length, 738; neither "
       "file was changed\n"},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(std::string(c.kind.keyword) + ": " + c.what);
    Place(c.kind, c.found);
    const RunResult r = Run(c.kind);
    if (!c.refusal.empty()) {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, Native(c.refusal));
      EXPECT_EQ(Read(c.kind).data, c.found.data);
      EXPECT_EQ(Read(c.kind).index, c.found.index);
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(WithoutHeldKeys(r.err), RepairWarnings(c.kind, c.found));
    const Files after = Read(c.kind);
    Place(c.kind, PutInStep(c.kind, c.found));
    ASSERT_EQ(Run(c.kind).status, 0);
    EXPECT_EQ(after.data, Read(c.kind).data);
    EXPECT_EQ(after.index, Read(c.kind).index);
  }
}

// Every file and folder in new/, with the bytes of each file.
std::map<std::string, Bytes> NewFolder() {
  std::map<std::string, Bytes> entries;
  for (const auto& entry : fs::recursive_directory_iterator("new")) {
    const std::string name = entry.path().generic_string();
    entries[name] = entry.is_directory() ? Bytes{} : ReadBytes(name);
  }
  return entries;
}

// An output that cannot be opened stops the run before any is changed, and
// a run that fails before it has written anything leaves no file it created.
TEST_F(AreaFilesTest, ARunThatFailsBeforeWritingChangesNoFileAndLeavesNoNewOne) {
  enum class Block { Folder, FailedOpens, FailedWrite };
  struct BlockCase {
    const StoreKind& kind;
    std::string blocked;  // made a folder, failing every open, or failing its first write
    Block block;
    bool others_exist;
    std::string cause;
    // The file the error names, when it is not the one blocked: packer.dat
    // is written as its temporary file first.
    std::string named = {};
  };
  const BlockCase cases[] = {
      {kMsg, kMsg.index, Block::Folder, false, kFolderCause},
      {kMsg, kMsg.data, Block::Folder, false, kFolderCause},
      {kMsg, kMsg.index, Block::FailedOpens, false, "Input/output error"},
      {kMsg, kMsg.index, Block::FailedOpens, true, "Input/output error"},
      {kMsg, kMsg.data, Block::FailedWrite, false, "Input/output error"},
      {kMsg, kMsg.index, Block::FailedWrite, false, "Input/output error"},
      {kFile, kFile.index, Block::Folder, true, kFolderCause},
      {kFile, kFile.data, Block::FailedOpens, false, "Input/output error"},
      {kFile, kFile.index, Block::FailedWrite, false, "Input/output error"},
      {kPackers, kPackers.data, Block::Folder, false, kFolderCause},
      {kPackers, kPackers.data, Block::FailedWrite, false, "Input/output error", kPackers.data + ".tmp"},
  };
  for (const BlockCase& c : cases) {
    const char* how[] = {" is a folder", " cannot be opened", " fails its first write"};
    SCOPED_TRACE(c.blocked + how[static_cast<int>(c.block)] + (c.others_exist ? ", the other file there" : ""));
    fs::remove_all("new");
    fs::create_directories("new");
    c.kind.write_input();
    const Files old = InStep(c.kind, c.kind.records({"A"}));
    if (c.others_exist) {
      WriteBytes(c.blocked == c.kind.data ? c.kind.index : c.kind.data,
                 c.blocked == c.kind.data ? old.index : old.data);
    }
    if (c.block == Block::Folder) fs::create_directories(c.blocked);
    const std::map<std::string, Bytes> before = NewFolder();
    env().Reset();
    // The run's process id goes into its lock file first, then the records,
    // a batch a write, before their entries.
    const std::size_t first_group =
        std::min<std::size_t>(kAreasConverted, InStepPair::GroupRecords(c.kind.record_size));
    const std::size_t batches = (first_group + InStepPair::kBatchRecords - 1) / InStepPair::kBatchRecords;
    const auto first_write = static_cast<unsigned>(c.blocked == c.kind.data ? 2 : 2 + batches);
    if (c.block == Block::FailedWrite) env().FailNth(faults::Bit(faults::Op::Write), first_write);
    if (c.block == Block::FailedOpens) env().FailOpensOf(c.blocked.substr(3));  // "/file.dat", not sysfile.dat
    const RunResult r = Run(c.kind);
    env().Reset();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tamup: " + Native(c.named.empty() ? c.blocked : c.named) + ": " + c.cause + "\n");
    EXPECT_EQ(NewFolder(), before) << "a file changed, created or left behind";
  }
}

// The offsets in msg.idx and file.idx are 32 bits: a data file stops short
// of 4 GiB with every area before that point added, none after it. The data
// file is sparse, so that no 4 GiB are written.
TEST_F(AreaFilesTest, ADataFileStopsShortOf4GiBWithAnErrorAndEveryAreaThatFitsAdded) {
  for (const StoreKind& kind : kAreaKinds) {
    SCOPED_TRACE(kind.keyword);
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 32;
    // Room for exactly one more record.
    const std::uint64_t records = kLimit / kind.record_size - 1;
    const std::uint64_t length = records * kind.record_size;
    kind.write_input();
    const Files last = InStep(kind, kind.records({"LAST"}));
    WriteBytes(kind.index, EntryFor(last.data, length - kind.record_size));
    WriteBytes(kind.data, {});
    fs::resize_file(kind.data, length);
    const RunResult r = Run(kind);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tamup: " + kind.data + ": cannot grow past 4 GiB, the farthest the 32-bit offsets in " +
                         kind.index + " reach; the records before that point were added\n");
    EXPECT_EQ(fs::file_size(kind.data), length + kind.record_size);
    const Bytes index = ReadBytes(kind.index);
    ASSERT_EQ(index.size(), 2 * kEntrySize);
    EXPECT_EQ(DecodeFixed32(index.data() + kEntrySize + kOffsetAt), length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(index.data() + kEntrySize)), "1");
    char key[16] = {};
    {
      std::ifstream data(kind.data, std::ios::binary);
      data.seekg(static_cast<std::streamoff>(length + OffsetOf(kAreaFields, &AreaFields::Key)));
      data.read(key, sizeof key);
    }
    EXPECT_EQ(std::string(key), "1");

    // Records without entries past 4 GiB could get no entry that finds them.
    fs::resize_file(kind.data, length + 2 * kind.record_size);
    WriteBytes(kind.index, {});
    const RunResult refused = Run(kind);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "tamup: " + Native(kind.data) +
                               ": holds records without entries past 4 GiB, beyond the reach of "
                               "the offsets in " +
                               Native(kind.index) + "; neither file was changed\n");
    EXPECT_EQ(fs::file_size(kind.data), length + 2 * kind.record_size);
    EXPECT_EQ(fs::file_size(kind.index), 0u);
    fs::remove(kind.data);
  }
}

// The areas are written in batches and their entries in groups of batches;
// what they give is exactly what adding one area at a time gives, at and
// across a batch's and a group's end, with or without areas already there.
template <typename Store>
void ExpectBatchesAsOneAtATime(const StoreKind& kind) {
  struct BatchCase {
    std::size_t existing, added;
  };
  // Each group twice the one before.
  const std::size_t group = InStepPair::GroupRecords(kind.record_size);
  const std::size_t three_groups = group + InStepPair::GroupRecords(kind.record_size, 2 * InStepPair::kGroupBytes) +
                                   InStepPair::GroupRecords(kind.record_size, 4 * InStepPair::kGroupBytes);
  const BatchCase cases[] = {{0, 1},
                             {0, 63},
                             {0, 64},
                             {0, 65},
                             {3, 64},
                             {2, 130},
                             {1, 200},
                             {0, group - 1},
                             {0, group},
                             {0, group + 1},
                             {5, group + 64},
                             {1, 2 * group + 70},
                             {0, three_groups},
                             {2, three_groups + 1}};
  for (const BatchCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.added) + " areas after " + std::to_string(c.existing));
    std::vector<std::string> old_keys, keys;
    for (std::size_t i = 0; i < c.existing; ++i) old_keys.push_back("OLD" + std::to_string(i));
    for (std::size_t i = 0; i < c.added; ++i) keys.push_back("NEW" + std::to_string(i));
    const Files old = InStep(kind, kind.records(old_keys));
    WriteBytes(kind.data, old.data);
    WriteBytes(kind.index, old.index);
    KeptWarnings warnings;
    Store store(platform::Env::Default(), "new/", warnings);
    for (const std::string& key : keys) {
      store.Clear();
      Put(store.Key, key);
      Put(store.Name, "Area " + key);
      ASSERT_TRUE(store.Add().ok());
    }
    ASSERT_TRUE(store.Close().ok());
    std::vector<std::string> all = old_keys;
    all.insert(all.end(), keys.begin(), keys.end());
    const Files one_at_a_time = InStep(kind, kind.records(all));
    EXPECT_EQ(ReadBytes(kind.data), one_at_a_time.data);
    EXPECT_EQ(ReadBytes(kind.index), one_at_a_time.index);
  }
}

TEST_F(AreaFilesTest, BatchedAreasGiveExactlyTheBytesOfOneAddAfterAnother) {
  ExpectBatchesAsOneAtATime<MsgAreaStore>(kMsg);
  ExpectBatchesAsOneAtATime<FileAreaStore>(kFile);
}

// While a group is written, the system is asked to begin writing it to disk
// a megabyte of whole pages at a time, each byte once, and only bytes
// already written, so that the group's flush finds at most the last
// megabyte, batch and page of it left.
template <typename Store>
void ExpectWritebackAhead(FaultEnv& env, const StoreKind& kind) {
  constexpr std::size_t kExisting = 5;  // so that no group begins on a page
  std::vector<std::string> old_keys;
  for (std::size_t i = 0; i < kExisting; ++i) old_keys.push_back("OLD" + std::to_string(i));
  const Files old = InStep(kind, kind.records(old_keys));
  WriteBytes(kind.data, old.data);
  WriteBytes(kind.index, old.index);
  std::vector<std::uint64_t> group_ends{kExisting * kind.record_size};
  std::size_t added = 0;
  for (std::uint64_t bytes = InStepPair::kGroupBytes; group_ends.size() <= 3; bytes *= 2) {
    added += InStepPair::GroupRecords(kind.record_size, bytes);
    group_ends.push_back((kExisting + added) * kind.record_size);
  }
  env.Reset();
  env.NoteWrites();
  KeptWarnings warnings;
  Store store(env, "new/", warnings);
  for (std::size_t i = 0; i < added; ++i) {
    store.Clear();
    Put(store.Key, "NEW" + std::to_string(i));
    ASSERT_TRUE(store.Add().ok());
  }
  ASSERT_TRUE(store.Close().ok());
  const std::vector<faults::WritebackNote> hints = env.NotedWritebacks();
  env.Reset();

  constexpr std::uint64_t kPage = WritebackAhead::kPageBytes;
  const std::uint64_t left_at_most = WritebackAhead::kBytes + InStepPair::kBatchRecords * kind.record_size + kPage;
  std::size_t next = 0;
  for (std::size_t g = 1; g < group_ends.size(); ++g) {
    SCOPED_TRACE("group " + std::to_string(g));
    std::uint64_t from = group_ends[g - 1] / kPage * kPage;
    for (; next < hints.size() && hints[next].offset + hints[next].length <= group_ends[g]; ++next) {
      const faults::WritebackNote& hint = hints[next];
      EXPECT_EQ(hint.name, kind.data);
      EXPECT_EQ(hint.offset, from);
      EXPECT_EQ(hint.length % kPage, 0u);
      EXPECT_GE(hint.length, WritebackAhead::kBytes);
      EXPECT_LE(hint.offset + hint.length, hint.file_length);
      from = hint.offset + hint.length;
    }
    EXPECT_LT(group_ends[g] - from, left_at_most);
  }
  EXPECT_EQ(next, hints.size());
  fs::remove(kind.data);
  fs::remove(kind.index);
}

TEST_F(AreaFilesTest, EachGroupIsHandedToTheSystemToWriteWhileItIsWritten) {
  ExpectWritebackAhead<MsgAreaStore>(env(), kMsg);
  ExpectWritebackAhead<FileAreaStore>(env(), kFile);
}

}  // namespace
}  // namespace tamup::test
