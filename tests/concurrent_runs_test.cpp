// The program itself, run in processes of its own: killed at any moment,
// and run several times at once into one folder. Processes are started and
// killed the POSIX way.
#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <numeric>
#include <random>
#include <thread>

#include "legacy/config.h"
#include "legacy/node.h"
#include "legacy/user.h"
#include "library/checksum.h"
#include "library/node_store.h"
#include "library/user_store.h"
#include "tests/support/run_inputs.h"
#include "tests/support/scratch.h"
#include "tests/support/texts.h"

extern char** environ;

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

// Starts the program with `args` in the current folder; its standard
// output is dropped and its standard error goes to `err_path`.
pid_t Start(const std::vector<std::string>& args, const std::string& err_path) {
  std::vector<std::string> words = {TAMUP_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(error, 0) << TAMUP_PROGRAM;
  return error == 0 ? pid : -1;
}

// The exit status, or -1 when the process did not exit by itself.
int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Text(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

class ConcurrentRunsTest : public ScratchTest {};

constexpr int kTries = 8;

// Runs the program with `args` once to see how long a whole run takes here,
// then kTries times more, each killed at a random moment spread over that
// time (within 80% of it, as a run may go faster once its files are
// cached): `restore` before every run, `check` after every kill. Returns
// how many runs the kill cut short.
unsigned KillAtRandomMoments(const std::vector<std::string>& args, const std::function<void()>& restore,
                             const std::function<void()>& check) {
  restore();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Wait(Start(args, "err.txt")), 0) << Text("err.txt");
  const auto whole_run = std::chrono::steady_clock::now() - started;

  std::mt19937 random(std::random_device{}());
  unsigned cut_short = 0;
  for (int t = 0; t < kTries; ++t) {
    restore();
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
        whole_run * 0.8 * (t + std::uniform_real_distribution<double>(0.1, 0.9)(random)) / kTries);
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " us");
    const pid_t run = Start(args, "err.txt");
    if (run <= 0) return cut_short;
    std::this_thread::sleep_for(delay);
    ::kill(run, SIGKILL);
    if (Wait(run) == -1) ++cut_short;
    check();
  }
  return cut_short;
}

// ---- runs killed at any moment ----

constexpr std::size_t kLegacyUsers = 40'000;
constexpr std::size_t kOldUsers = 3;

std::string LegacyName(std::size_t i) { return "Caller " + std::to_string(i); }
std::string OldName(std::size_t i) { return "Old user " + std::to_string(i); }

void WriteLegacyUsers(const std::string& path, std::size_t count) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::size_t i = 0; i < count; ++i) {
    legacy::LegacyUser user;
    user.Name = LegacyName(i);
    user.Level = 64;
    user.Calls = 1;
    const RecordImage r = ImageOf<legacy::kUserFields>(user);
    out.write(reinterpret_cast<const char*>(r.data()), static_cast<std::streamsize>(r.size()));
  }
  ASSERT_TRUE(out.good());
}

std::string NameOf(const Bytes& data, std::size_t record) {
  RecordImage image(kUserFields.end());
  std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(record * kUserFields.end()), image.size(), image.data());
  return image.GetText(OffsetOf(kUserFields, &UserRecord::Name), 48);
}

// users.dat and users.idx in step, holding the old users unchanged, then
// `names` in order: every entry at its place, pointing at its record.
void ExpectInStep(const Bytes& old_data, const Bytes& old_index, const std::vector<std::string>& names) {
  const Bytes data = ReadBytes("new/users.dat"), index = ReadBytes("new/users.idx");
  ASSERT_EQ(data.size(), old_data.size() + names.size() * kUserFields.end());
  ASSERT_EQ(index.size(), old_index.size() + names.size() * kUserIndexFields.end());
  EXPECT_TRUE(std::equal(old_data.begin(), old_data.end(), data.begin())) << "an old user changed";
  EXPECT_TRUE(std::equal(old_index.begin(), old_index.end(), index.begin())) << "an old entry changed";
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t record = kOldUsers + i;
    const std::uint8_t* entry = index.data() + record * kUserIndexFields.end();
    ASSERT_EQ(NameOf(data, record), names[i]) << "record " << record;
    ASSERT_EQ(DecodeFixed32(entry + OffsetOf(kUserIndexFields, &UserIndexEntry::Offset)), record * kUserFields.end())
        << "entry " << record;
    ASSERT_EQ(DecodeFixed32(entry + OffsetOf(kUserIndexFields, &UserIndexEntry::NameCrc)), StringCrc32(names[i]))
        << "entry " << record;
  }
}

// Where the group of users ends that holds the entry after the first
// `entered` of a run, counted in the run: each group twice the one before,
// up to the largest.
std::size_t GroupEnd(std::size_t entered) {
  std::size_t end = 0;
  for (std::uint64_t bytes = InStepPair::kGroupBytes; end <= entered;
       bytes = std::min(2 * bytes, InStepPair::kGroupBytesAtMost)) {
    end += InStepPair::GroupRecords(kUserFields.end(), bytes);
  }
  return end;
}

// Users are written a batch at a time, their entries a group of batches at
// a time after the records, so a kill can land between them; the next
// run's store then gives those records their entries before it adds a user
// of its own.
TEST_F(ConcurrentRunsTest, AUsersRunKilledAtAnyMomentLeavesEveryUserWholeAndTheNextRunInStep) {
  fs::create_directories("old");
  fs::create_directories("again");
  WriteLegacyUsers("old/users.bbs", kLegacyUsers);
  WriteLegacyUsers("again/users.bbs", 1);
  std::vector<RecordImage> old_records, old_entries;
  for (std::size_t i = 0; i < kOldUsers; ++i) {
    UserRecord user;
    Put(user.Name, OldName(i));
    UserIndexEntry entry;
    entry.NameCrc = StringCrc32(user.Name.str());
    entry.AliasCrc = StringCrc32("");
    entry.Offset = static_cast<std::uint32_t>(i * kUserFields.end());
    old_records.push_back(ImageOf<kUserFields>(user));
    old_entries.push_back(ImageOf<kUserIndexFields>(entry));
  }
  const Bytes old_data = Concat(old_records), old_index = Concat(old_entries);
  const auto restore = [&] {
    fs::remove_all("new");
    fs::create_directories("new");
    WriteBytes("new/users.dat", old_data);
    WriteBytes("new/users.idx", old_index);
  };

  unsigned between_writes = 0;
  const unsigned cut_short = KillAtRandomMoments({"users", "old/", "new/"}, restore, [&] {
    // What the kill left: whole users only, but perhaps records of the
    // group after the last whose entries were all written; a kill in the
    // middle of the one write of a group's entries can cut it short at a
    // page of the file.
    const std::size_t records = fs::file_size("new/users.dat") / kUserFields.end();
    const std::size_t entries = fs::file_size("new/users.idx") / kUserIndexFields.end();
    ASSERT_GE(entries, kOldUsers);
    ASSERT_TRUE(records >= entries && records <= kOldUsers + GroupEnd(entries - kOldUsers))
        << records << " records, " << entries << " entries";
    if (records > entries) ++between_writes;

    const std::size_t written = records - kOldUsers;
    ASSERT_EQ(Wait(Start({"users", "again/", "new/"}, "err.txt")), 0) << Text("err.txt");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < written; ++i) names.push_back(LegacyName(i));
    names.push_back(LegacyName(0));  // the one user of the next run
    ExpectInStep(old_data, old_index, names);
  });
  std::cout << "users: " << kTries << " runs killed, " << cut_short << " before they ended, " << between_writes
            << " between records and their entries\n";
  EXPECT_GT(cut_short, 0u);
}

// The nodes go in front of the 2,000 already there, so nearly the whole of
// a run is spent moving those up; a kill lands there.
TEST_F(ConcurrentRunsTest, ANodesRunKilledAtAnyMomentLeavesEveryNodeNodesDatHad) {
  constexpr int kOldNodes = 2'000, kNewNodes = 20;
  std::vector<RecordImage> old_nodes, legacy_nodes;
  for (int i = 0; i < kOldNodes; ++i) {
    NodeRecord r;
    Put(r.Address, "2:331/" + std::to_string(1000 + i));
    r.SystemName = "There before";
    old_nodes.push_back(ImageOf<kNodeFields>(r));
  }
  for (int i = 0; i < kNewNodes; ++i) {
    legacy::LegacyNode node;
    node.Zone = 2;
    node.Net = 331;
    node.Node = static_cast<std::int16_t>(1 + i);
    legacy_nodes.push_back(ImageOf<legacy::kNodeFields>(node));
  }
  fs::create_directories("old");
  fs::create_directories("again");
  WriteRecords("old/config.dat", {ImageOf<legacy::kConfigFields>(legacy::ConfigBlock())});
  WriteRecords("again/config.dat", {ImageOf<legacy::kConfigFields>(legacy::ConfigBlock())});
  WriteRecords("old/nodes.dat", legacy_nodes);
  WriteRecords("again/nodes.dat", {legacy_nodes.front()});
  const auto restore = [&] {
    fs::remove_all("new");
    fs::create_directories("new");
    WriteRecords("new/nodes.dat", old_nodes);
  };
  const std::vector<Bytes> old = SplitRecords(Concat(old_nodes), kNodeFields.end());

  // What a whole run writes, and the next run after it or in its stead.
  restore();
  ASSERT_EQ(RunTamup({"nodes", "old/", "new/"}).status, 0);
  const std::vector<Bytes> converted = SplitRecords(ReadBytes("new/nodes.dat"), kNodeFields.end());
  ASSERT_EQ(RunTamup({"nodes", "again/", "new/"}).status, 0);
  const Bytes finished = ReadBytes("new/nodes.dat");
  restore();
  ASSERT_EQ(RunTamup({"nodes", "again/", "new/"}).status, 0);
  const Bytes discarded = ReadBytes("new/nodes.dat");

  const unsigned cut_short = KillAtRandomMoments({"nodes", "old/", "new/"}, restore, [&] {
    // Every node that was there still is, in its order, or, once the copy
    // back has begun, in nodes.dat or in nodes.new; any other record is one
    // the run writes (some perhaps twice, those being moved up).
    const std::vector<Bytes> killed = SplitRecords(ReadBytes("new/nodes.dat"), kNodeFields.end());
    const Bytes journal = Exists("new/nodes.new") ? ReadBytes("new/nodes.new") : Bytes{};
    if (!IsSubsequence(old, killed)) {
      for (const Bytes& node : old) {
        EXPECT_TRUE(std::find(killed.begin(), killed.end(), node) != killed.end() ||
                    std::search(journal.begin(), journal.end(), node.begin(), node.end()) != journal.end())
            << "a node nodes.dat had is gone";
      }
    }
    // A kill in the middle of a write can cut it short at a page of the
    // file, tearing the one record the cut lands in.
    const auto of_no_node = std::count_if(killed.begin(), killed.end(), [&](const Bytes& record) {
      return std::find(converted.begin(), converted.end(), record) == converted.end();
    });
    ASSERT_LE(of_no_node, 1) << "records of no node";
    // The next run finishes the killed one from nodes.new, or discards
    // what it did, saying which.
    ASSERT_EQ(Wait(Start({"nodes", "again/", "new/"}, "err.txt")), 0) << Text("err.txt");
    const Bytes after = ReadBytes("new/nodes.dat");
    const std::string warned = Text("err.txt");
    EXPECT_TRUE(after == finished || after == discarded) << warned;
    if (warned.find("held the whole result") != std::string::npos) {
      EXPECT_EQ(after, finished);
    }
    EXPECT_FALSE(Exists("new/nodes.new"));
  });
  std::cout << "nodes: " << kTries << " runs killed, " << cut_short << " before they ended\n";
  EXPECT_GT(cut_short, 0u);
}

// ---- several node runs into one folder ----

constexpr int kNodeRuns = 4;
constexpr int kNodesPerRun = 60;

// Run r's nodes are 2:331/r, r + kNodeRuns, ... written last to first, so
// that every insertion of one run lands between records of the others.
void WriteLegacyNodes(const std::string& folder, int run) {
  fs::create_directories(folder);
  WriteRecords(folder + "config.dat", {ImageOf<legacy::kConfigFields>(legacy::ConfigBlock())});
  std::vector<RecordImage> nodes;
  for (int i = kNodesPerRun - 1; i >= 0; --i) {
    legacy::LegacyNode r;
    const int node = 1 + run + kNodeRuns * i;
    r.Zone = 2;
    r.Net = 331;
    r.Node = static_cast<std::int16_t>(node);
    r.SystemName = "System " + std::to_string(node) + " of run " + std::to_string(run);
    nodes.push_back(ImageOf<legacy::kNodeFields>(r));
  }
  WriteRecords(folder + legacy::LegacyNode::kFileName, nodes);
}

TEST_F(ConcurrentRunsTest, NodeRunsIntoOneFolderAtOnceLoseNoNode) {
  fs::create_directories("new");
  fs::create_directories("one_by_one");
  NodeRecord old;
  old.Address = "2:331/0";
  old.SystemName = "There before";
  WriteRecords("new/nodes.dat", {ImageOf<kNodeFields>(old)});
  WriteRecords("one_by_one/nodes.dat", {ImageOf<kNodeFields>(old)});
  for (int run = 0; run < kNodeRuns; ++run) WriteLegacyNodes("run" + std::to_string(run) + "/", run);

  std::vector<pid_t> runs;
  for (int run = 0; run < kNodeRuns; ++run) {
    runs.push_back(Start({"nodes", "run" + std::to_string(run) + "/", "new/"}, "err" + std::to_string(run) + ".txt"));
  }
  for (int run = 0; run < kNodeRuns; ++run) {
    EXPECT_EQ(Wait(runs[run]), 0) << Text("err" + std::to_string(run) + ".txt");
  }

  // Added one run after the other, the nodes end up the same: in address
  // order, every one of them once.
  for (int run = 0; run < kNodeRuns; ++run) {
    ASSERT_EQ(RunTamup({"nodes", "run" + std::to_string(run) + "/", "one_by_one/"}).status, 0);
  }
  const Bytes expected = ReadBytes("one_by_one/nodes.dat");
  ASSERT_EQ(expected.size(), (1 + kNodeRuns * kNodesPerRun) * kNodeFields.end());
  EXPECT_EQ(ReadBytes("new/nodes.dat"), expected);
  EXPECT_FALSE(Exists("new/nodes.new"));
}

// ---- several runs of every other kind into one folder ----

constexpr int kRuns = 3;
constexpr int kRounds = 2;

void WriteRunInputs(const RunKind& kind) {
  for (int run = 0; run < kRuns; ++run) {
    const std::string folder = "run" + std::to_string(run) + "/";
    fs::create_directories(folder);
    kind.write_inputs(folder, run);
  }
}

void StartAfresh() {
  fs::remove_all("new");
  fs::create_directories("new");
  fs::remove("limits.dat");
  fs::remove("stats.dat");
}

// A run of the program stamps each user with the time it ran, a run in the
// test's process with the test clock: the stamps are left out.
Bytes WithoutClock(const std::string& path, Bytes bytes) {
  if (!path.ends_with("users.dat")) return bytes;
  for (std::size_t at = 0; at + kUserFields.end() <= bytes.size(); at += kUserFields.end()) {
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + OffsetOf(kUserFields, &UserRecord::FirstCall)), 4, 0);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at + OffsetOf(kUserFields, &UserRecord::LastCall)), 4, 0);
  }
  return bytes;
}

std::vector<Bytes> Outputs(const RunKind& kind) {
  std::vector<Bytes> outputs;
  for (const std::string& path : kind.outputs) outputs.push_back(WithoutClock(path, ReadBytes(path)));
  return outputs;
}

// Lock files and temporary files anywhere below the current folder.
std::vector<std::string> LeftBehind() {
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".lck" || extension == ".tmp") left.push_back(entry.path().string());
  }
  return left;
}

// What the runs of `kind` leave when run one after another, for every order
// of the runs.
std::vector<std::vector<Bytes>> EveryOrder(const RunKind& kind) {
  std::vector<std::vector<Bytes>> results;
  std::vector<int> order(kRuns);
  std::iota(order.begin(), order.end(), 0);
  do {
    StartAfresh();
    for (int run : order) EXPECT_EQ(RunTamup(RunArgs(kind, run)).status, 0);
    results.push_back(Outputs(kind));
  } while (std::next_permutation(order.begin(), order.end()));
  return results;
}

class ConcurrentKindsTest : public ScratchTest, public ::testing::WithParamInterface<RunKind> {};

// Runs that take turns leave exactly what the same runs leave one after
// another, in the order in which they had their turns: every record of
// each, none mixed with another's or torn.
TEST_P(ConcurrentKindsTest, RunsIntoOneFolderAtOnceLeaveWhatTheyLeaveOneAfterAnother) {
  const RunKind& kind = GetParam();
  WriteRunInputs(kind);
  const std::vector<std::vector<Bytes>> orders = EveryOrder(kind);
  ASSERT_NE(orders.front(), orders.back()) << "the order of the runs must show";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    StartAfresh();
    std::vector<pid_t> runs;
    for (int run = 0; run < kRuns; ++run) {
      runs.push_back(Start(RunArgs(kind, run), "err" + std::to_string(run) + ".txt"));
    }
    for (int run = 0; run < kRuns; ++run) {
      EXPECT_EQ(Wait(runs[run]), 0) << Text("err" + std::to_string(run) + ".txt");
    }
    EXPECT_NE(std::find(orders.begin(), orders.end(), Outputs(kind)), orders.end()) << "records lost, mixed or torn";
    EXPECT_EQ(LeftBehind(), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ConcurrentKindsTest, ::testing::ValuesIn(RunKinds()),
                         [](const auto& info) { return std::string(info.param.kind); });

// Message areas and users are different files: neither run waits for the
// other, and both end as either would alone.
TEST_F(ConcurrentRunsTest, RunsOfDifferentKindsIntoOneFolderBothConvertEverything) {
  const RunKind& msg = RunKindNamed("msg");
  const RunKind& users = RunKindNamed("users");
  WriteRunInputs(msg);
  WriteRunInputs(users);
  StartAfresh();
  ASSERT_EQ(RunTamup(RunArgs(msg, 0)).status, 0);
  ASSERT_EQ(RunTamup(RunArgs(users, 0)).status, 0);
  const std::vector<Bytes> msg_alone = Outputs(msg), users_alone = Outputs(users);

  StartAfresh();
  const pid_t msg_run = Start(RunArgs(msg, 0), "err0.txt");
  const pid_t users_run = Start(RunArgs(users, 0), "err1.txt");
  EXPECT_EQ(Wait(msg_run), 0) << Text("err0.txt");
  EXPECT_EQ(Wait(users_run), 0) << Text("err1.txt");
  EXPECT_EQ(Outputs(msg), msg_alone);
  EXPECT_EQ(Outputs(users), users_alone);
}

}  // namespace
}  // namespace tamup::test

#endif  // _WIN32
