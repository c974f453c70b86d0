// What a stopped or damaged msg, file or packers run leaves, and what the
// next run makes of it: the message and file areas (a data file and its
// index) and the packers (one file of records).

#include <filesystem>
#include <fstream>

#include "legacy/config.h"
#include "library/file_area_store.h"
#include "library/msg_area_store.h"
#include "library/packer_store.h"
#include "tests/support/legacy_areas.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;
namespace faults = platform::faults;

constexpr std::size_t kEntrySize = 32;
constexpr std::size_t kOffsetAt = 26;
// Enough areas for three batches, the last one short.
constexpr std::int16_t kAreasConverted = 2 * 64 + 5;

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
  Store store("new/");
  std::vector<RecordImage> records;
  for (const std::string& key : keys) {
    store.Clear();
    store.Key = key;
    store.Name = "Area " + key;
    records.push_back(store.Image());
  }
  return records;
}

std::vector<RecordImage> PackerRecords(const std::vector<std::string>& keys) {
  std::vector<RecordImage> records;
  for (const std::string& key : keys) {
    PackerRecord packer;
    packer.Key = key;
    packer.Name = "Packer " + key;
    records.push_back(packer.Image());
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
  using namespace legacy::config_layout;
  RecordImage config(kSize);
  for (std::size_t i : {0u, 4u, 9u}) {
    config.Put8(kPackerTable + kPackerEntrySize * i, static_cast<std::uint8_t>('A' + i));
    config.PutText(kPackerTable + kPackerEntrySize * i + 1, kPackerNameRoom, "Packer " + std::to_string(i));
  }
  WriteRecords("old/config.dat", {config});
}

const StoreKind kMsg{"msg", "new/msg.dat", "new/msg.idx", msg_dat_layout::kSize, WriteMsgInput,
                     AreaRecords<MsgAreaStore>};
const StoreKind kFile{"file", "new/file.dat", "new/file.idx", file_dat_layout::kSize, WriteFileInput,
                      AreaRecords<FileAreaStore>};
const StoreKind kPackers{"packers", "new/packer.dat", "", packer_layout::kSize, WritePackerInput, PackerRecords};
const StoreKind kKinds[] = {kMsg, kFile, kPackers};
const StoreKind kAreaKinds[] = {kMsg, kFile};

// The entry the area store writes for `record` at `offset`.
Bytes EntryFor(const Bytes& record, std::size_t offset) {
  RecordImage entry(kEntrySize);
  std::copy_n(record.begin() + area_dat_layout::kKey, 16, entry.data());
  std::copy_n(record.begin() + area_dat_layout::kFirstLevel, 10, entry.data() + 16);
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
    warnings += "tamup: warning: " + path + ": the last " + std::to_string(length % unit) + " bytes were not a whole " +
                what + " and were cut off\n";
  };
  cut(kind.data, files.data.size(), kind.record_size, "record");
  if (kind.index.empty()) return warnings;
  cut(kind.index, files.index.size(), kEntrySize, "entry");
  const std::size_t lacking = files.data.size() / kind.record_size - files.index.size() / kEntrySize;
  if (lacking == 1) {
    warnings += "tamup: warning: " + kind.index + ": the last record of " + kind.data + " had no entry; its entry was added\n";
  } else if (lacking > 1) {
    warnings += "tamup: warning: " + kind.index + ": the last " + std::to_string(lacking) + " records of " + kind.data +
                " had no entry; their entries were added\n";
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

  RunResult Run() const { return RunTamup({kind().keyword, "old/", "new/"}); }

  // What a run that is not stopped leaves on files that are in step.
  Files RunOn(const Files& in_step) const {
    Place(in_step);
    const RunResult r = Run();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return Read();
  }

  void ExpectInStep(const Files& files) const {
    if (kind().index.empty()) return;
    ASSERT_EQ(files.data.size() % kind().record_size, 0u);
    ASSERT_EQ(files.index.size() / kEntrySize, files.data.size() / kind().record_size);
    for (std::size_t n = 0; n < files.index.size() / kEntrySize; ++n) {
      const std::size_t at = n * kind().record_size;
      EXPECT_EQ(Prefix(Bytes(files.index.begin() + static_cast<std::ptrdiff_t>(n * kEntrySize), files.index.end()),
                       kEntrySize),
                EntryFor(Bytes(files.data.begin() + static_cast<std::ptrdiff_t>(at), files.data.end()), at))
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
        fault, [&] { Place(start); }, {kind().keyword, "old/", "new/"},
        [&](unsigned n) {
          SCOPED_TRACE("stopped at write " + std::to_string(n));
          const Files stopped = Read();
          EXPECT_TRUE(StartsWith(stopped.data, whole_start.data)) << "a record it had was lost";
          EXPECT_TRUE(StartsWith(stopped.index, Prefix(start.index, start.index.size() - start.index.size() % kEntrySize)));
          const Files right = PutInStep(kind(), stopped);
          EXPECT_TRUE(StartsWith(full.data, right.data)) << "a record the run does not write";
          EXPECT_TRUE(StartsWith(full.index, right.index)) << "an entry the run does not write";
          if (!kind().index.empty()) {
            EXPECT_LE(stopped.index.size() / kEntrySize, stopped.data.size() / kind().record_size)
                << "the index got ahead of its data file";
          }
          records_without_entries += right.index.size() - stopped.index.size() >= kEntrySize;
          partial_tails += right.data.size() != stopped.data.size() ||
                           stopped.index.size() % kEntrySize != 0;

          const RunResult next = Run();
          EXPECT_EQ(next.status, 0) << next.err;
          EXPECT_EQ(next.err, RepairWarnings(kind(), stopped));
          const Files after = Read();
          ExpectInStep(after);
          const Files expected = RunOn(right);
          EXPECT_EQ(after.data, expected.data);
          EXPECT_EQ(after.index, expected.index);
        });
    EXPECT_GE(points, kind().index.empty() ? 3u : 6u);
  }
};

TEST_P(AreaRecoveryTest, ARunStoppedAtAnyWriteIsPutRightByTheNextWithEveryRecordKept) {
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

INSTANTIATE_TEST_SUITE_P(Kinds, AreaRecoveryTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.keyword); });

}  // namespace
}  // namespace tamup::test
