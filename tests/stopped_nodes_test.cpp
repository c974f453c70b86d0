// A nodes run stopped, failed or cut at every point, and what the next run
// makes of the nodes.new it left.

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "driver/conversions.h"
#include "legacy/config.h"
#include "legacy/node.h"
#include "library/checksum.h"
#include "library/run_lock.h"
#include "platform/file.h"
#include "tests/support/crash_states.h"
#include "tests/support/node_files.h"
#include "tests/support/sample_folder.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

// What a stop left: nodes.dat and nodes.new.
struct Stopped {
  Bytes data, left;
};

// Old nodes 1:1/10, 20, ... 11000, new ones between them and after them,
// more than one batch of the copy back; then a next run with one node of
// its own.
class StoppedNodesTest : public NodesTest {
 protected:
  static constexpr int kOld = 1100;

  void SetUp() override {
    NodesTest::SetUp();
    fs::create_directories("again");
    fs::create_directories("ref");
    for (int i = 1; i <= kOld; ++i) old_.push_back(SimpleStored(static_cast<std::int16_t>(10 * i), "old"));
    std::vector<Legacy> legacy;
    for (const int node : {295, 5, 141, 142, 143, 77, 231, 12, 13, 500}) {
      legacy.push_back(Simple(static_cast<std::int16_t>(node), "new"));
    }
    // And many after the old ones.
    for (int node = 301; node <= 320; ++node) legacy.push_back(Simple(static_cast<std::int16_t>(node), "new"));
    WriteRecords("old/config.dat", {Config()});
    WriteRecords("old/nodes.dat", LegacyImages(legacy));
    WriteRecords("again/config.dat", {Config()});
    WriteRecords("again/nodes.dat", {LegacyImage(Simple(150, "again"))});
    Compute();
  }

  // The unstopped run, and the next run after it or in its stead.
  void Compute() {
    WriteBytes("ref/nodes.dat", NodeBytes(old_));
    EXPECT_EQ(RunTamup(env(), {"nodes", "old/", "ref/"}).status, 0);
    result_ = ReadBytes("ref/nodes.dat");
    EXPECT_EQ(RunTamup(env(), {"nodes", "again/", "ref/"}).status, 0);
    finished_ = ReadBytes("ref/nodes.dat");
    WriteBytes("ref/nodes.dat", NodeBytes(old_));
    EXPECT_EQ(RunTamup(env(), {"nodes", "again/", "ref/"}).status, 0);
    discarded_ = ReadBytes("ref/nodes.dat");
  }

  void Restore() const {
    WriteBytes("new/nodes.dat", NodeBytes(old_));
    fs::remove("new/nodes.new");
  }

  // What a stop at every write, before it and in the middle of it, leaves;
  // and `journal_`, nodes.new whole, as the stops during the change of
  // nodes.dat leave it.
  std::vector<Stopped> StopEverywhere() {
    std::vector<Stopped> stops;
    for (const faults::Kind kind : kStopKinds) {
      ForEveryStopPoint(
          env(), kind, [&] { Restore(); }, {"nodes", "old/", "new/"},
          [&](unsigned) {
            stops.push_back({ReadBytes("new/nodes.dat"), ReadBytes("new/nodes.new")});
          });
    }
    journal_ = WholeJournal("new/nodes.dat");
    return stops;
  }

  void Place(const Bytes& data, const Bytes& left) const {
    WriteBytes("new/nodes.dat", data);
    WriteBytes("new/nodes.new", left);
  }

  // The next run refuses, names both files and what to do, and changes
  // nothing.
  void ExpectRefused(const RunResult& r, const Bytes& data, const Bytes& left, const std::string& why) const {
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "tamup: new/nodes.new: " + why + "\n");
    EXPECT_EQ(ReadBytes("new/nodes.dat"), data);
    EXPECT_EQ(ReadBytes("new/nodes.new"), left);
  }

  // nodes.new as the run leaves it once it is whole, beside the nodes.dat
  // at `path`, which it names: the head (its mark, the records of nodes.dat
  // before the run and the bytes of a partial one after them, its volume
  // and index, the place of the first new node, the nodes added) and its
  // checksum, the seal (the bytes of the entries, a checksum of each MiB of
  // them folded in order, and a checksum of those two), then an entry for
  // every record of the result from the first new node on: the record and
  // whether the run added it. 64-bit values are two 32-bit words.
  Bytes WholeJournal(const std::string& path) const {
    platform::File file;
    platform::FileIdentity identity;
    EXPECT_TRUE(file.Open(env(), path, platform::kReadOnly).ok());
    EXPECT_TRUE(file.Identity(identity).ok());
    const std::vector<Bytes> had = SplitRecords(NodeBytes(old_), kNodeSize);
    const std::vector<Bytes> result = SplitRecords(result_, kNodeSize);
    std::vector<bool> added(result.size());
    std::uint64_t first = result.size(), count = 0;
    for (std::size_t i = 0; i < result.size(); ++i) {
      added[i] = std::string(result[i].begin() + 64, result[i].begin() + 67) == "new" && result[i][67] == 0;
      if (added[i]) first = std::min<std::uint64_t>(first, i), ++count;
    }
    Bytes journal;
    const auto put32 = [&](std::uint64_t value) {
      for (int i = 0; i < 4; ++i) journal.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto put64 = [&](std::uint64_t value) {
      put32(value & 0xFFFFFFFF);
      put32(value >> 32);
    };
    const std::string mark = "tamup nodes.new";
    journal.insert(journal.end(), mark.begin(), mark.end());
    journal.resize(16);
    put32(had.size());
    put32(0);
    put64(identity.volume);
    put64(identity.index);
    put32(first);
    put32(count);
    put64(Checksum64(journal));
    Bytes entries;
    for (std::size_t i = first; i < result.size(); ++i) {
      entries.insert(entries.end(), result[i].begin(), result[i].end());
      entries.push_back(added[i] ? 1 : 0);
    }
    std::uint64_t sum = 0;
    for (std::size_t at = 0; at < entries.size(); at += 1 << 20) {
      sum = CombineChecksums(
          sum, Checksum64(std::span(entries).subspan(at, std::min<std::size_t>(1 << 20, entries.size() - at))));
    }
    const std::size_t seal = journal.size();
    put64(entries.size());
    put64(sum);
    put64(Checksum64(std::span(journal).subspan(seal)));
    journal.insert(journal.end(), entries.begin(), entries.end());
    return journal;
  }

  std::vector<Node> old_;
  Bytes result_, finished_, discarded_, journal_;
};

const std::string kUnreadable =
    "does not hold what a tamup nodes run leaves; neither it nor new/nodes.dat was changed. It may be a file of "
    "yours: move it out of the folder (do not delete it), then run again";
std::string NotAsLeft(const std::string& what) {
  return "holds the whole result of a run that did not finish, but new/nodes.dat " + what +
         "; nothing was changed. new/nodes.new holds every node of that result: keep it (do not delete it), then "
         "put back the nodes.dat that run wrote to and run again, or move new/nodes.new out of the folder to go on "
         "with new/nodes.dat as it is";
}
const std::string kChanged = NotAsLeft("is no longer as that run left it");
const std::string kOtherFile = NotAsLeft(
    "is not the file that run wrote to (nodes.new comes from another folder, or new/nodes.dat was put in place since)");
const std::string kNotAsFound =
    "holds the start of the result of a run that stopped before it changed new/nodes.dat, but new/nodes.dat is no "
    "longer as that run found it (changed since by another program, or by that run if new/nodes.new was damaged "
    "since); nothing was changed. Keep new/nodes.new (do not delete it): move it out of the folder to go on with "
    "new/nodes.dat as it is";
// The bytes of nodes.new before its entries: the head, its checksum and the
// seal.
constexpr std::size_t kJournalTop = 48 + 32;
constexpr std::size_t kEntrySize = kNodeSize + 1;

// A run stopped at any write, before it or in the middle of it: nodes.dat
// is as it was until nodes.new is whole, and from then on holds no record
// but the result's, each node it had being in nodes.dat or in nodes.new.
// The next run finishes the stopped one's change when nodes.new is whole,
// so that nodes.dat becomes what the stopped run and then the next one
// would have made, or discards it, so that nodes.dat becomes the old nodes
// and the next run's; either way with a warning saying which. No stop
// leaves a nodes.new that the next run must refuse.
TEST_F(StoppedNodesTest, ARunStoppedAtAnyWriteLeavesEveryNodeAndTheNextRunFinishesOrDiscardsIt) {
#ifdef _WIN32
  GTEST_SKIP() << "runs are stopped in a child process, which needs fork";
#endif
  const std::vector<Bytes> old = SplitRecords(NodeBytes(old_), kNodeSize);
  const std::vector<Bytes> result = SplitRecords(result_, kNodeSize);
  const Bytes had = NodeBytes(old_);
  unsigned finished = 0, discarded = 0, untouched = 0;
  const std::vector<Stopped> stops = StopEverywhere();
  EXPECT_NE(std::find_if(stops.begin(), stops.end(), [&](const Stopped& stop) { return stop.left == journal_; }),
            stops.end());
  for (std::size_t n = 0; n < stops.size(); ++n) {
    SCOPED_TRACE("stop " + std::to_string(n));
    const auto& [stopped, left] = stops[n];
    const std::vector<Bytes> records = SplitRecords(stopped, kNodeSize);
    for (const Bytes& record : records) {
      ASSERT_NE(std::find(result.begin(), result.end(), record), result.end()) << "a record of no node";
    }
    const bool whole = left == journal_;
    if (whole) {
      for (const Bytes& node : old) {
        EXPECT_TRUE(std::find(records.begin(), records.end(), node) != records.end() ||
                    std::search(left.begin(), left.end(), node.begin(), node.end()) != left.end())
            << "a node nodes.dat had is in neither file";
      }
    } else {
      EXPECT_EQ(stopped, had) << "nodes.dat touched before nodes.new was whole";
      // What was written is the start of the whole, but for the seal,
      // written last.
      ASSERT_LE(left.size(), journal_.size());
      for (std::size_t i = 0; i < left.size(); ++i) {
        if (i < 48 + 8 || i >= kJournalTop) {
          EXPECT_EQ(left[i], journal_[i]) << "nodes.new byte " << i;
        }
      }
    }

    Place(stopped, left);
    const RunResult r = RunTamup(env(), {"nodes", "again/", "new/"});
    EXPECT_EQ(r.status, 0) << r.err;
    if (whole) {
      ++finished;
      EXPECT_EQ(WithoutHeldKeys(r.err),
                "tamup: warning: new/nodes.new: held the whole result of a run that did not finish (30 "
                "nodes added); new/nodes.dat was completed from it first\n");
      EXPECT_EQ(ReadBytes("new/nodes.dat"), finished_);
    } else if (left.empty()) {
      ++untouched;
      EXPECT_EQ(WithoutHeldKeys(r.err), "");
      EXPECT_EQ(ReadBytes("new/nodes.dat"), discarded_);
    } else {
      ++discarded;
      EXPECT_EQ(WithoutHeldKeys(r.err), "tamup: warning: new/nodes.new: held " + std::to_string(left.size()) +
                                            " bytes of a run that stopped before it changed new/nodes.dat; "
                                            "discarded, so that run added no node\n");
      EXPECT_EQ(ReadBytes("new/nodes.dat"), discarded_);
    }
    EXPECT_FALSE(Exists("new/nodes.new"));
    EXPECT_FALSE(Exists("new/nodes.dat.lck"));
  }
  // Writes: the lock file's, the head, the entries, the seal, then the
  // change of nodes.dat; each stopped before it and in its middle.
  EXPECT_GE(untouched, 2u);
  EXPECT_EQ(discarded, 2u * 3u - 1u);  // a stop before the head leaves nodes.new empty
  EXPECT_EQ(finished, 2u);
  EXPECT_EQ(finished + discarded + untouched, stops.size());
}

// nodes.new as any stop left it, cut at any byte or followed by bytes no
// run wrote, beside the nodes.dat of that stop: the next run either comes
// to what the stopped run and then it would have made, or to what it alone
// would have made, or refuses, changes nothing and never tells the sysop to
// delete nodes.new. It never drops a node. A nodes.dat the stopped run
// changed stands only beside a whole nodes.new, which was synced before;
// cut short since, that nodes.new was damaged, and the run must see it from
// what is left: its whole head, and the length of nodes.dat.
TEST_F(StoppedNodesTest, ANodesNewCutAnywhereOrWithBytesAddedIsNeverTakenForMoreThanItShows) {
#ifdef _WIN32
  GTEST_SKIP() << "runs are stopped in a child process, which needs fork";
#endif
  // Few nodes, so that every cut of every stop is tried: 1:1/10 and 20, one
  // new node before them, one between and one after.
  old_ = {SimpleStored(10, "old"), SimpleStored(20, "old")};
  WriteRecords("old/nodes.dat", LegacyImages({Simple(25, "new"), Simple(5, "new"), Simple(15, "new")}));
  Compute();
  const std::vector<Stopped> stops = StopEverywhere();
  const Bytes had = NodeBytes(old_);
  // Each state of nodes.dat once, beside the whole nodes.new, every cut of
  // which is tried.
  std::vector<Stopped> states;
  for (const Stopped& stop : stops) {
    const auto same = std::find_if(states.begin(), states.end(), [&](const Stopped& s) { return s.data == stop.data; });
    if (same == states.end()) states.push_back({stop.data, journal_});
  }
  unsigned tried = 0;
  const auto check = [&](const Bytes& data, const Bytes& left) {
    Place(data, left);
    const RunResult r = RunTamup(env(), {"nodes", "again/", "new/"});
    ++tried;
    if (r.status == 0) {
      const Bytes after = ReadBytes("new/nodes.dat");
      EXPECT_TRUE(after == finished_ || (after == discarded_ && left != journal_)) << r.err;
      EXPECT_FALSE(Exists("new/nodes.new"));
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.ErrorLines().size(), 1u) << r.err;
      EXPECT_NE(r.err.find("new/nodes.dat"), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("do not delete it"), std::string::npos) << r.err;
      EXPECT_EQ(ReadBytes("new/nodes.dat"), data);
      EXPECT_EQ(ReadBytes("new/nodes.new"), left);
    }
  };
  // Every cut but those in the middle of the entries, where every cut
  // tells the same (and each run that proceeds syncs its files): there at
  // both sides of each entry's start and now and then between.
  const auto tells_more = [&](std::size_t cut) {
    const std::size_t in = (cut - kJournalTop) % kEntrySize;
    return cut <= kJournalTop || in <= 1 || in == kEntrySize - 1 || in % 7 == 0;
  };
  for (const Stopped& state : states) {
    SCOPED_TRACE("nodes.dat of " + std::to_string(state.data.size()) + " bytes");
    const std::size_t from = state.data == had ? 1 : 48 + 8;
    for (std::size_t cut = from; cut < state.left.size(); ++cut) {
      if (tells_more(cut)) {
        check(state.data, Bytes(state.left.begin(), state.left.begin() + static_cast<std::ptrdiff_t>(cut)));
      }
    }
  }
  for (const Stopped& stop : stops) {
    if (stop.left.empty()) continue;
    // What a power cut leaves, noise, and the rest of the journal with one
    // byte changed.
    Bytes rest(journal_.begin() + static_cast<std::ptrdiff_t>(stop.left.size()), journal_.end());
    if (rest.empty()) rest = Bytes(48, 0x20);
    rest[rest.size() / 2] ^= 0x01;
    for (const Bytes& tail : {Bytes(4096, 0), Bytes(100, 0xA5), rest}) {
      Bytes left = stop.left;
      left.insert(left.end(), tail.begin(), tail.end());
      check(stop.data, left);
    }
  }
  EXPECT_GT(tried, 1000u);
}

// A power cut at any call of a run keeps what was synced and, of what was
// written since, any page: nodes.dat is never touched before nodes.new is
// whole and synced, so the next run either finishes the change or discards
// nodes.new, and is never refused.
TEST_F(StoppedNodesTest, APowerCutAtAnyCallLeavesWhatTheNextRunFinishesOrDiscards) {
  Restore();
  unsigned finished = 0, discarded = 0;
  const RunResult first = crash::ForEachCrashState(
      {"nodes", "old/", "new/"}, [&](const crash::CrashState& state, const crash::FolderImage&, platform::Env& next) {
        SCOPED_TRACE(state.how);
        const RunResult r = RunTamup(next, {"nodes", "again/", "new/"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes after = ReadBytes("new/nodes.dat");
        EXPECT_TRUE(after == finished_ || after == discarded_);
        ++(after == finished_ ? finished : discarded);
        EXPECT_FALSE(Exists("new/nodes.new"));
      });
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_GT(finished, 0u);
  EXPECT_GT(discarded, 0u);
}

// tamdump shows what a stopped run left in nodes.new: its head and seal,
// and each record of the result with whether that run added it.
TEST_F(StoppedNodesTest, TamdumpShowsTheHeaderAndEveryEntryOfNodesNew) {
  WriteBytes("new/nodes.dat", NodeBytes(old_));
  WriteBytes("new/nodes.new", WholeJournal("new/nodes.dat"));
  const RunResult r = RunTamdump({"--fields=OldCount,OldTail,First,Added,Address,SystemName", "new/nodes.new"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> all;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  }();
  ASSERT_EQ(lines.size(), 2u + kOld + 30u) << r.out;
  // A title, the header's row, then a row per entry: 1:1/5 first, added.
  EXPECT_NE(lines[1].find("1100"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("\"1:1/5\""), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("\"new\""), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("\"1:1/10\""), std::string::npos) << lines[3];
  EXPECT_NE(lines[3].find("\"old\""), std::string::npos) << lines[3];
}

// The next run failing at any file operation while it finishes a stopped
// one, or a write of it storing only a part: the failure leaves what a stop
// could have left, so that the run after it still comes to the same end,
// with the failed run's node in it once more if that run had stored it
// before it failed.
TEST_F(StoppedNodesTest, ARunThatFailsWhileFinishingAStoppedOneLeavesItToBeFinished) {
  // Stopped once nodes.new was sealed, before nodes.dat was touched.
  const Bytes grown = NodeBytes(old_);
  WriteBytes("new/nodes.dat", grown);
  journal_ = WholeJournal("new/nodes.dat");
  const auto stopped = [&] { Place(grown, journal_); };
  WriteBytes("ref/nodes.dat", finished_);
  ASSERT_EQ(RunTamup(env(), {"nodes", "again/", "ref/"}).status, 0);
  const Bytes twice = ReadBytes("ref/nodes.dat");
  for (const faults::Kind kind : kFaultKinds) {
    const unsigned points = ForEveryFailurePoint(
        env(), kind, stopped,
        [&] {
          RunTamup(env(), {"nodes", "again/", "new/"});
        },
        [&](unsigned n) {
          SCOPED_TRACE("failure point " + std::to_string(n));
          const RunResult r = ForgetLeftLocks(RunTamup(env(), {"nodes", "again/", "new/"}));
          if (r.status == 0) {
            EXPECT_EQ(ReadBytes("new/nodes.dat"), finished_);
          } else {
            EXPECT_EQ(r.status, 2);
            const std::vector<std::string> lines = r.ErrorLines();
            EXPECT_EQ(
                std::count_if(lines.begin(), lines.end(),
                              [](const std::string& line) { return line.find(": warning: ") == std::string::npos; }),
                1)
                << r.err;
            env().Reset();
            const RunResult next = RunTamup(env(), {"nodes", "again/", "new/"});
            EXPECT_EQ(next.status, 0) << next.err;
            const Bytes after = ReadBytes("new/nodes.dat");
            EXPECT_TRUE(after == finished_ || after == twice);
          }
          EXPECT_FALSE(Exists("new/nodes.new"));
        });
    // Writes: the lock file's, the change of nodes.dat, then this run's
    // own head, entries, seal and change.
    EXPECT_GE(points, kind == faults::Kind::Error ? 10u : 5u);
  }
}

// A stop in the middle of a write over a record, cut at any byte, leaves it
// part new, part old, as does a power cut that takes some of the change's
// pages to the disk and not others, and past the old end pages of nothing
// where the file grew; the next run still finishes it.
TEST_F(StoppedNodesTest, RecordsWrittenInPartByTheChangeAreFinishedToo) {
  const Bytes had = NodeBytes(old_);
  WriteBytes("new/nodes.dat", had);
  journal_ = WholeJournal("new/nodes.dat");
  const std::size_t last = (kOld - 1) * kNodeSize;
  const std::size_t end = had.size();
  const struct {
    const char* what;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // taken from the result: offset, bytes
    std::size_t grown;  // bytes past the old end, of nothing but where the spans put the result
  } cases[] = {
      {"the last old node half new", {{last, 300}}, 0},
      {"pages here and there", {{last + 100, 200}, {4096, 4096}, {12288, 1000}, {kNodeSize, 5}}, 0},
      {"grown, with pages of nothing", {{0, 8192}, {end, 4096}, {end + 8192, 100}}, result_.size() - end},
      {"grown in part", {{end, 3 * kNodeSize + 17}}, 3 * kNodeSize + 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes stopped = had;
    stopped.resize(had.size() + c.grown, 0);
    for (const auto& [offset, bytes] : c.spans) {
      std::copy_n(result_.begin() + static_cast<std::ptrdiff_t>(offset), bytes,
                  stopped.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    Place(stopped, journal_);
    const RunResult r = RunTamup(env(), {"nodes", "again/", "new/"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBytes("new/nodes.dat"), finished_);
    EXPECT_FALSE(Exists("new/nodes.new"));
  }
}

// A nodes.new beside a nodes.dat that no stop of the run that left it can
// have left (a record changed since, more records than the result has or
// than that run found, fewer), beside another file than that run wrote to,
// or whose head does not add up, is no leftover of a run: the run refuses
// and changes nothing.
TEST_F(StoppedNodesTest, ANodesNewNoStopCanHaveLeftIsRefusedAndNothingChanges) {
  const Bytes had = NodeBytes(old_);
  WriteBytes("new/nodes.dat", had);
  journal_ = WholeJournal("new/nodes.dat");
  // nodes.new as the run leaves it before it is sealed: the head, and the
  // head with entries.
  const Bytes head = [&] {
    Bytes b(journal_.begin(), journal_.begin() + kJournalTop);
    std::fill(b.begin() + 48 + 8, b.end(), 0);
    return b;
  }();
  Bytes held = head;
  held.insert(held.end(), journal_.begin() + kJournalTop, journal_.begin() + kJournalTop + 3 * kEntrySize);
  Bytes changed = result_;
  changed[5 * kNodeSize + 64] = 'X';
  Bytes longer = result_;
  longer.insert(longer.end(), result_.begin(), result_.begin() + kNodeSize);
  Bytes appended = had;  // by another program, after the stop
  appended.insert(appended.end(), result_.begin(), result_.begin() + kNodeSize);
  const Bytes shorter(had.begin(), had.end() - kNodeSize);
  Bytes odd_head = head;
  odd_head[30] ^= 1;
  const struct {
    const char* what;
    Bytes stopped, left;
    std::string err;
  } cases[] = {
      {"a record changed", changed, journal_, kChanged},
      {"a record more", longer, journal_, kChanged},
      {"a record fewer", shorter, journal_, kChanged},
      {"only the head, and a node added since", appended, head, kNotAsFound},
      {"entries, and a node added since", appended, held, kNotAsFound},
      {"entries, and a record fewer", shorter, held, kNotAsFound},
      {"whole, with bytes after it, beside a nodes.dat that run changed", result_,
       [&] {
         Bytes b = journal_;
         b.push_back(0);
         return b;
       }(),
       kNotAsFound},
      {"a head that does not add up", had, odd_head, kUnreadable},
      {"not a journal at all", had, Bytes(500, 'j'), kUnreadable},
      {"a short file of another kind", had, Bytes(20, 'j'), kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Place(c.stopped, c.left);
    ExpectRefused(RunTamup(env(), {"nodes", "again/", "new/"}), c.stopped, c.left, c.err);
  }

  // The same bytes in another file: nodes.new copied from another folder,
  // or nodes.dat put back in place. Each new file is made while the one it
  // stands in for still exists, so that it is another file.
  const Stopped sealed{had, journal_};
  for (const bool from_another_folder : {true, false}) {
    SCOPED_TRACE(from_another_folder ? "nodes.new from another folder" : "nodes.dat put in place");
    Place(sealed.data, sealed.left);
    if (from_another_folder) {
      fs::create_directories("other");
      WriteBytes("other/nodes.dat", sealed.data);
      fs::copy_file("new/nodes.new", "other/nodes.new");
      fs::rename("new", "was");
      fs::rename("other", "new");
    } else {
      fs::rename("new/nodes.dat", "new/nodes.dat.was");
      fs::copy_file("new/nodes.dat.was", "new/nodes.dat");
    }
    ExpectRefused(RunTamup(env(), {"nodes", "again/", "new/"}), sealed.data, sealed.left, kOtherFile);
    if (from_another_folder) {
      fs::remove_all("new");
      fs::rename("was", "new");
    } else {
      fs::remove("new/nodes.dat.was");
    }
  }
}

#ifndef _WIN32
// A run against a nodes.dat that is no file (a fifo) fails and leaves
// nodes.new; once the sysop puts the real nodes.dat back, the next run
// keeps every node of it.
TEST_F(NodesTest, ANodesNewLeftBesideAFifoIsNotAppliedToTheRealNodesDat) {
  WriteRecords("old/config.dat", {Config()});
  WriteRecords("old/nodes.dat", LegacyImages({Simple(1, "new")}));
  ASSERT_EQ(::mkfifo("new/nodes.dat", 0600), 0);
  const RunResult failed = RunTamup(env(), {"nodes", "old/", "new/"});
  EXPECT_EQ(failed.status, 2);
  fs::remove("new/nodes.dat");
  std::vector<Node> real;
  for (int i = 1; i <= 700; ++i) real.push_back(SimpleStored(static_cast<std::int16_t>(i + 1), "real"));
  const Bytes kept = NodeBytes(real);
  WriteBytes("new/nodes.dat", kept);
  const bool left = Exists("new/nodes.new");
  const Bytes journal = left ? ReadBytes("new/nodes.new") : Bytes{};
  const RunResult r = RunTamup(env(), {"nodes", "old/", "new/"});
  if (left) {
    // The real nodes.dat may have been given the number the fifo had, so
    // that only its records tell it from the file that run wrote to.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err == "tamup: new/nodes.new: " + kOtherFile + "\n" ||
                r.err == "tamup: new/nodes.new: " + kChanged + "\n")
        << r.err;
    EXPECT_EQ(ReadBytes("new/nodes.dat"), kept);
    EXPECT_EQ(ReadBytes("new/nodes.new"), journal);
  } else {
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes expected = NodeBytes({SimpleStored(1, "new")});
    expected.insert(expected.end(), kept.begin(), kept.end());
    EXPECT_EQ(ReadBytes("new/nodes.dat"), expected);
  }
}
#endif

}  // namespace
}  // namespace tamup::test
