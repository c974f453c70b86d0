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
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNodeSize = 719;

// One node of the old release's nodes.dat.
using Legacy = legacy::LegacyNode;

RecordImage LegacyImage(const Legacy& n) {
  RecordImage r(legacy::LegacyNode::kSize);
  for (std::size_t at = 0; at < r.size(); ++at) r.Put8(at, 0x5A);  // bytes nobody reads
  EncodeFields<legacy::kNodeFields>(n, r);
  return r;
}

std::vector<RecordImage> LegacyImages(const std::vector<Legacy>& nodes) {
  std::vector<RecordImage> images;
  for (const Legacy& n : nodes) images.push_back(LegacyImage(n));
  return images;
}

// One record of the new nodes.dat, with the fields the conversion fills.
struct Node {
  std::string address, system, sysop, phone, text360, text392, text424, text433;
  std::uint8_t byte474 = 0;
  std::string packer_key;
};

RecordImage NodeImage(const Node& n) {
  RecordImage r(kNodeSize);
  r.PutText(0, 64, n.address);
  r.PutText(64, 64, n.system);
  r.PutText(128, 48, n.sysop);
  r.PutText(232, 48, n.phone);
  r.PutText(360, 32, n.text360);
  r.PutText(392, 32, n.text392);
  r.PutText(424, 9, n.text424);
  r.PutText(433, 9, n.text433);
  r.Put8(474, n.byte474);
  r.PutText(605, 16, n.packer_key);
  return r;
}

Bytes NodeBytes(const std::vector<Node>& nodes) {
  std::vector<RecordImage> images;
  for (const Node& n : nodes) images.push_back(NodeImage(n));
  return Concat(images);
}

// A config.dat whose packer entries 0, 3 and 7 are used, with keys Z, A, L.
RecordImage Config(const std::string& node_file_dir = "") {
  legacy::ConfigBlock config;
  config.NodeFileDir = node_file_dir;
  config.Packers[0].Key = 'Z';
  config.Packers[3].Key = 'A';
  config.Packers[7].Key = 'L';
  return ImageOf<legacy::kConfigFields>(config);
}

Legacy Simple(std::int16_t node, const std::string& system) {
  Legacy n;
  n.Zone = 1;
  n.Net = 1;
  n.Node = node;
  n.SystemName = system;
  return n;
}

Node SimpleStored(std::int16_t node, const std::string& system) {
  return {"1:1/" + std::to_string(node), system, "", "", "", "", "", "", 0, "Z"};
}

class NodesTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    fs::create_directories("old");
    fs::create_directories("new");
  }
};

TEST_F(NodesTest, EveryFieldIsCopiedAndTheNodesComeOutInAddressOrder) {
  const std::string long30(39, 'q');
  const std::string long202(53, 'w');
  const std::vector<Legacy> legacy = {
      {2, 332, 402, 5, "pw", "thirty", "seventy", "46-8-555", 3, "Sy Op", "Point Five", 0xFE, ""},
      {2, 332, 402, 0, "pw10", "t30", "t70", "46-8-556", 0, "Ann", "First Equal", 0x01, "t202"},
      {1, 9, 9, 0, "", long30, "0123456789", "", 7, "", "Cut Texts", 0x03, ""},
      {2, 332, 402, 0, "", "", "", "", 5, "", "Second Equal", 0, long202},
      {-1, 2, 3, 0, "", "", "", "", 10, "", "Index Ten", 0, ""},
      {3, 1, 1, 0, "", "", "", "", -1, "", "Index Minus One", 0, ""},
  };
  WriteRecords("old/config.dat", {Config()});
  WriteRecords("old/nodes.dat", LegacyImages(legacy));
  const RunResult r = RunTamup(env(), {"nodes", "old/", "new/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.err,
      "tamup: warning: old/nodes.dat node 1:9/9.0: the text at offset 30 of the old record was cut to 31 "
      "characters: was \"" +
          long30 + "\", now \"" + long30.substr(0, 31) +
          "\"\n"
          "tamup: warning: old/nodes.dat node 1:9/9.0: the text at offset 70 of the old record was cut to 8 "
          "characters: was \"0123456789\", now \"01234567\"\n"
          "tamup: warning: old/nodes.dat node 1:9/9.0: the text at offset 70 of the old record (in place of the "
          "empty one at 202) was cut to 8 characters: was \"0123456789\", now \"01234567\"\n"
          "tamup: warning: old/nodes.dat node 2:332/402.0: the text at offset 202 of the old record was cut to 8 "
          "characters: was \"" +
          long202 +
          "\", now \"wwwwwwww\"\n"
          "tamup: warning: old/nodes.dat node 2:332/402.0: the packer number names an unused packer entry of "
          "config.dat, so the packer key is left empty: was \"5\", now \"\"\n"
          "tamup: warning: old/nodes.dat node -1:2/3.0: the packer number is outside 0 to 9, so the packer key is "
          "left empty: was \"10\", now \"\"\n"
          "tamup: warning: old/nodes.dat node 3:1/1.0: the packer number is outside 0 to 9, so the packer key is "
          "left empty: was \"-1\", now \"\"\n");
  EXPECT_EQ(ReadBytes("new/nodes.dat"),
            NodeBytes({
                {"1:9/9", "Cut Texts", "", "", "", long30.substr(0, 31), "01234567", "01234567", 1, "L"},
                {"2:332/402", "First Equal", "Ann", "46-8-556", "pw10", "t30", "t70", "t202", 1, "Z"},
                {"2:332/402", "Second Equal", "", "", "", "", "", long202.substr(0, 8), 0, ""},
                {"2:332/402.5", "Point Five", "Sy Op", "46-8-555", "pw", "thirty", "seventy", "seventy", 0, "A"},
                {"3:1/1", "Index Minus One", "", "", "", "", "", "", 0, ""},
                {"65535:2/3", "Index Ten", "", "", "", "", "", "", 0, ""},
            }));
  EXPECT_FALSE(Exists("new/nodes.new"));
}

TEST_F(NodesTest, TheOldNodeFileIsFoundAsNamedOrElseWithinTheSourceFolder) {
  const struct {
    const char* what;
    const char* node_file_dir;
    std::vector<std::pair<std::string, std::string>> files;  // path, the system name in it
    const char* used;                                        // the system name converted
  } cases[] = {
      {"as named", "nodelist/", {{"nodelist/nodes.dat", "as named"}}, "as named"},
      {"within the source folder", "nodelist/", {{"old/nodelist/nodes.dat", "within"}}, "within"},
      {"as named before within",
       "nodelist/",
       {{"nodelist/nodes.dat", "as named"}, {"old/nodelist/nodes.dat", "within"}},
       "as named"},
      {"an empty folder name", "", {{"old/nodes.dat", "in old"}}, "in old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* folder : {"nodelist", "old/nodelist", "new"}) fs::remove_all(folder);
    fs::remove("old/nodes.dat");
    fs::create_directories("new");
    WriteRecords("old/config.dat", {Config(c.node_file_dir)});
    for (const auto& [path, system] : c.files) {
      fs::create_directories(fs::path(path).parent_path());
      WriteRecords(path, {LegacyImage(Simple(1, system))});
    }
    const RunResult r = RunTamup(env(), {"nodes", "old/", "new/"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBytes("new/nodes.dat"), NodeBytes({SimpleStored(1, c.used)}));
  }
}

TEST_F(NodesTest, AnOldNodeFileFoundUnderNeitherNameIsAnErrorAndNothingIsWritten) {
  WriteRecords("old/config.dat", {Config("nodelist/")});
  const RunResult r = RunTamup(env(), {"nodes", "old/", "new/"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "tamup: " + Native("old/nodelist/nodes.dat") + ": No such file or directory (nor as nodelist/nodes.dat)\n");
  EXPECT_TRUE(fs::is_empty("new"));
}

TEST_F(NodesTest, AMissingConfigIsAnErrorAndNothingIsWritten) {
  WriteRecords("old/nodes.dat", {LegacyImage(Simple(1, "x"))});
  const RunResult r = RunTamup(env(), {"nodes", "old/", "new/"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamup: " + Native("old/config.dat") + ": No such file or directory\n");
  EXPECT_TRUE(fs::is_empty("new"));
}

TEST_F(NodesTest, AnOldNodeFileWithoutAWholeRecordCreatesNoNodesDat) {
  const struct {
    std::size_t bytes;
    const char* err;
  } cases[] = {
      {0, ""},
      {100, "tamup: warning: old/nodes.dat: the last 100 bytes are not a whole record and were ignored\n"},
  };
  WriteRecords("old/config.dat", {Config()});
  for (const auto& c : cases) {
    WriteBytes("old/nodes.dat", Bytes(c.bytes, 0x31));
    const RunResult r = RunTamup(env(), {"nodes", "old/", "new/"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(fs::is_empty("new"));
  }
}

TEST_F(NodesTest, TwoRunsStoreEveryNodeTwiceTheSecondRunsAfterTheFirsts) {
  WriteRecords("old/config.dat", {Config()});
  for (const char* run : {"1", "2"}) {
    WriteRecords("old/nodes.dat", LegacyImages({Simple(2, std::string("b") + run), Simple(1, std::string("a") + run)}));
    ASSERT_EQ(RunTamup(env(), {"nodes", "old/", "new/"}).status, 0);
  }
  EXPECT_EQ(ReadBytes("new/nodes.dat"),
            NodeBytes({SimpleStored(1, "a1"), SimpleStored(1, "a2"), SimpleStored(2, "b1"), SimpleStored(2, "b2")}));
}

TEST_F(NodesTest, TheOldNodeFileIsNeverTheOneWrittenTo) {
  const struct {
    const char* legacy;  // where the old node file is, found through an empty NodeFileDir
    const char* to;
  } cases[] = {
      {"old/nodes.dat", "old"},
      {"old/nodes.dat", "OLD\\"},
      {"old/nodes.dat", "./old/"},
      {"nodes.dat", ""},
  };
  WriteRecords("old/config.dat", {Config()});
  const Bytes legacy = Concat({LegacyImage(Simple(2, "b")), LegacyImage(Simple(1, "a"))});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    fs::remove("nodes.dat");
    fs::remove("old/nodes.dat");
    WriteBytes(c.legacy, legacy);
    const RunResult r = RunTamup(env(), {"nodes", "old/", c.to});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("tamup: ") + c.legacy +
                         ": is also the nodes.dat to be written; give a destination folder other than the one the old "
                         "node file is read from\n");
    EXPECT_EQ(ReadBytes(c.legacy), legacy);
    EXPECT_FALSE(Exists("old/nodes.new"));
    EXPECT_FALSE(Exists("nodes.new"));
  }
}

#ifndef _WIN32
// The two runs are two processes; where there is no fork, the node store
// tests hold nodes.new from a second handle instead.
TEST_F(NodesTest, TwoRunsAddingToOneNodesDatAtOnceLoseNoNode) {
  constexpr int kPerRun = 30;
  std::vector<Node> expected;
  for (const char* run : {"a", "b"}) {
    const std::string from = std::string(run) + "/";
    fs::create_directories(from);
    WriteRecords(from + "config.dat", {Config()});
    // The two runs' nodes interleave, so that every insertion of one run
    // lands between records of the other.
    std::vector<Legacy> nodes;
    for (int i = kPerRun - 1; i >= 0; --i) {
      const auto node = static_cast<std::int16_t>(2 * i + (run[0] == 'b'));
      nodes.push_back(Simple(node, run));
      expected.push_back(SimpleStored(node, run));
    }
    WriteRecords(from + "nodes.dat", LegacyImages(nodes));
  }
  std::sort(expected.begin(), expected.end(), [](const Node& x, const Node& y) {
    return std::stoi(x.address.substr(4)) < std::stoi(y.address.substr(4));
  });

  std::vector<pid_t> children;
  for (const char* from : {"a/", "b/"}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(RunTamup(env(), {"nodes", from, "new/"}).status);
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(ReadBytes("new/nodes.dat"), NodeBytes(expected));
  EXPECT_FALSE(Exists("new/nodes.new"));
}
#endif

TEST_F(NodesTest, AFailureAtAnyFileOperationLosesNoNodeNodesDatHeld) {
  const RecordImage config = Config();
  const std::vector<RecordImage> legacy = LegacyImages({Simple(5, "new5"), Simple(1, "new1"), Simple(3, "new3")});
  const Bytes old = NodeBytes({SimpleStored(2, "old2"), SimpleStored(4, "old4")});
  const auto restore = [&](std::size_t legacy_count) {
    WriteRecords("old/config.dat", {config});
    WriteRecords("old/nodes.dat", std::vector<RecordImage>(legacy.begin(), legacy.begin() + legacy_count));
    WriteBytes("new/nodes.dat", old);
    fs::remove("new/nodes.new");
  };
  // What nodes.dat may hold afterwards: what it held, with the first so
  // many of the old nodes added.
  std::vector<Bytes> states;
  for (std::size_t added = 0; added <= legacy.size(); ++added) {
    restore(added);
    ASSERT_EQ(RunTamup(env(), {"nodes", "old/", "new/"}).status, 0);
    states.push_back(ReadBytes("new/nodes.dat"));
  }
  for (faults::Kind kind : kFaultKinds) {
    const unsigned points = ForEveryFailurePoint(
        env(), kind, [&] { restore(legacy.size()); },
        [&] {
          RunTamup(env(), {"nodes", "old/", "new/"});
        },
        [&](unsigned n) {
          const RunResult r = ForgetLeftLocks(RunTamup(env(), {"nodes", "old/", "new/"}));
          SCOPED_TRACE("failure point " + std::to_string(n));
          const Bytes written = ReadBytes("new/nodes.dat");
          if (r.status == 0) {
            // Closing the old node file once it has been read loses
            // nothing; nor does a lock file that could not be deleted.
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(written, states.back());
          } else {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.ErrorLines().size(), 1u) << r.err;
            EXPECT_NE(std::find(states.begin(), states.end(), written), states.end());
          }
          if (Exists("new/nodes.new")) {
            EXPECT_NE(r.err.find("nodes.new"), std::string::npos) << "only a failure to delete it leaves it";
          }
          EXPECT_EQ(ReadBytes("old/nodes.dat"), Concat(legacy));
          EXPECT_EQ(ReadBytes("old/config.dat"), Concat({config}));
        });
    // Writes: nodes.new whole, then the new end of nodes.dat and its records
    // from the first new one's place on.
    EXPECT_GE(points, kind == faults::Kind::Error ? 9u : 3u);
  }
}

// Runs the node conversion as the program would, through `env`, with `wait`
// as the most it waits for another run's turn; the exit status and standard
// error.
RunResult ConvertWaiting(platform::Env& env, std::chrono::milliseconds wait) {
  std::ostringstream out, err;
  Diagnostics diag(err, "tamup");
  Session session{Edition::Release241, out, diag, env, wait};
  RunResult result;
  result.status = ConvertNodes(session, "old/", "new/") ? 0 : 2;
  result.err = err.str();
  return result;
}

TEST_F(NodesTest, ARunWaitsForTheTurnOfAnotherAtNodesDatAndThenDoesAllItsWork) {
  WriteRecords("old/config.dat", {Config()});
  WriteRecords("old/nodes.dat", LegacyImages({Simple(1, "a")}));
  RunLock other_run(env());
  ASSERT_TRUE(other_run.Take("new/nodes.dat").ok());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    (void)other_run.Release();
  });
  const RunResult r = RunTamup(env(), {"nodes", "old/", "new/"});
  release.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes("new/nodes.dat"), NodeBytes({SimpleStored(1, "a")}));
  EXPECT_EQ(std::distance(fs::directory_iterator("new"), fs::directory_iterator()), 1) << "only nodes.dat is left";
}

TEST_F(NodesTest, ARunThatGivesUpWaitingNamesTheFileAndTheRunAndChangesNothing) {
  WriteRecords("old/config.dat", {Config()});
  WriteRecords("old/nodes.dat", LegacyImages({Simple(1, "a")}));
  const Bytes old = NodeBytes({SimpleStored(2, "old")});
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "nodes.dat existed" : "no nodes.dat");
    fs::remove("new/nodes.dat");
    if (existed) WriteBytes("new/nodes.dat", old);
    RunLock other_run(env());
    ASSERT_TRUE(other_run.Take("new/nodes.dat").ok());
    const RunResult r = ConvertWaiting(env(), std::chrono::milliseconds(100));
    EXPECT_EQ(r.status, 2);
    const std::string run = "tamup: new/nodes.dat: is in use by another tamup run (process " +
                            std::to_string(env().ProcessId()) + ", holding new/nodes.dat.lck); ";
    EXPECT_EQ(r.err, run + "waiting up to 100 ms for it\n" + run + "gave up after 100 ms\n");
    EXPECT_EQ(Exists("new/nodes.dat"), existed);
    if (existed) {
      EXPECT_EQ(ReadBytes("new/nodes.dat"), old);
    }
    EXPECT_FALSE(Exists("new/nodes.new"));
    EXPECT_TRUE(Exists("new/nodes.dat.lck")) << "the other run's lock is not touched";
  }
}

#ifndef _WIN32
// Whoever may write in the folder could plant a link at the name of a file
// the run makes; the run refuses before it writes anything.
TEST_F(NodesTest, ALinkPlantedAtNodesNewOrTheLockIsRefusedAndItsTargetKept) {
  WriteRecords("old/config.dat", {Config()});
  WriteRecords("old/nodes.dat", LegacyImages({Simple(1, "a")}));
  const Bytes old = NodeBytes({SimpleStored(2, "old")});
  const Bytes target = {'k', 'e', 'e', 'p'};
  for (const char* name : {"new/nodes.new", "new/nodes.dat.lck"}) {
    SCOPED_TRACE(name);
    fs::remove_all("new");
    fs::create_directories("new");
    WriteBytes("new/nodes.dat", old);
    WriteBytes("outside", target);
    fs::create_symlink("../outside", name);
    const RunResult r = RunTamup(env(), {"nodes", "old/", "new/"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              std::string("tamup: ") + name + ": is a link; refused, as this file is never written through a link\n");
    EXPECT_EQ(ReadBytes("outside"), target);
    EXPECT_EQ(ReadBytes("new/nodes.dat"), old);
    EXPECT_TRUE(fs::is_symlink(name));
  }
}

// A second name of a file of the sysop's at nodes.new is neither read as a
// journal nor written through, whatever the file holds.
TEST_F(NodesTest, AHardLinkAtNodesNewIsRefusedAndTheFileKept) {
  WriteRecords("old/config.dat", {Config()});
  WriteRecords("old/nodes.dat", LegacyImages({Simple(1, "a")}));
  const Bytes old = NodeBytes({SimpleStored(2, "old")});
  for (const Bytes& target : {Bytes{}, Bytes{'k', 'e', 'e', 'p'}}) {
    SCOPED_TRACE(target.size());
    fs::remove("new/nodes.new");
    WriteBytes("new/nodes.dat", old);
    WriteBytes("users.dat", target);
    fs::create_hard_link("users.dat", "new/nodes.new");
    const RunResult r = RunTamup(env(), {"nodes", "old/", "new/"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "tamup: new/nodes.new: has more than one link; refused, as this file is never written "
              "through a link\n");
    EXPECT_EQ(ReadBytes("users.dat"), target);
    EXPECT_EQ(ReadBytes("new/nodes.dat"), old);
    EXPECT_EQ(fs::hard_link_count("users.dat"), 2u);
  }
}
#endif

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
  // and `journal_`, nodes.new whole, as the stops during the copy back
  // leave it.
  std::vector<Stopped> StopEverywhere() {
    std::vector<Stopped> stops;
    for (const faults::Kind kind : kStopKinds) {
      ForEveryStopPoint(
          env(), kind, [&] { Restore(); }, {"nodes", "old/", "new/"},
          [&](unsigned) {
            stops.push_back({ReadBytes("new/nodes.dat"), ReadBytes("new/nodes.new")});
          });
    }
    for (const Stopped& stop : stops) {
      if (stop.left.size() > journal_.size()) journal_ = stop.left;
    }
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
  // at `path`, which it names: the head (the length and the records of
  // nodes.dat before the run, its volume and index, the place of the first
  // new node), the held records and their block (a checksum of them and one
  // of the records they overwrite), a block of the checksums of each 512
  // records past the old end, and the end block (the places of the new
  // nodes). Every block is its mark, the number of its values, the values
  // and a checksum of all that.
  Bytes WholeJournal(const std::string& path) const {
    platform::File file;
    platform::FileIdentity identity;
    EXPECT_TRUE(file.Open(env(), path, platform::kReadOnly).ok());
    EXPECT_TRUE(file.Identity(identity).ok());
    const std::vector<Bytes> had = SplitRecords(NodeBytes(old_), kNodeSize);
    const std::vector<Bytes> result = SplitRecords(result_, kNodeSize);
    std::vector<std::uint64_t> places;
    for (std::size_t i = 0; i < result.size(); ++i) {
      if (std::string(result[i].begin() + 64, result[i].begin() + 67) == "new" && result[i][67] == 0) {
        places.push_back(i);
      }
    }
    Bytes journal;
    const auto put64 = [&](std::uint64_t value) {
      for (int i = 0; i < 8; ++i) journal.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    const auto block = [&](const std::string& mark, const std::vector<std::uint64_t>& values) {
      const std::size_t start = journal.size();
      journal.insert(journal.end(), mark.begin(), mark.end());
      journal.resize(start + 16);
      put64(values.size());
      for (const std::uint64_t value : values) put64(value);
      put64(Checksum64(std::span(journal).subspan(start)));
    };
    const std::uint64_t first = places.front();
    block("tamup nodes.new", {had.size() * kNodeSize, had.size(), identity.volume, identity.index, first});
    std::uint64_t held_sum = 0, old_sum = 0;
    for (std::size_t i = first; i < had.size(); ++i) {
      journal.insert(journal.end(), result[i].begin(), result[i].end());
      held_sum = CombineChecksums(held_sum, Checksum64(result[i]));
      old_sum = CombineChecksums(old_sum, Checksum64(had[i]));
    }
    block("tamup nodes.old", {held_sum, old_sum});
    for (std::size_t i = had.size(); i < result.size(); i += 512) {
      std::vector<std::uint64_t> sums;
      for (std::size_t j = i; j < std::min(i + 512, result.size()); ++j) sums.push_back(Checksum64(result[j]));
      block("tamup nodes.sum", sums);
    }
    block("tamup nodes.end", places);
    return journal;
  }

  std::vector<Node> old_;
  Bytes result_, finished_, discarded_, journal_;
};

const std::string kUnreadable =
    "does not hold what a tamup nodes run leaves, or is damaged; neither it nor new/nodes.dat was changed (keep a copy "
    "of both, then delete new/nodes.new to keep new/nodes.dat as it is)";
std::string NotAsLeft(const std::string& what) {
  return "is left from a run that did not finish, but new/nodes.dat " + what +
         "; nothing was changed (delete new/nodes.new to keep new/nodes.dat as it is)";
}
const std::string kChanged = NotAsLeft("is no longer as that run left it");
const std::string kOtherFile = NotAsLeft(
    "is not the file that run wrote to (nodes.new comes from another folder, or new/nodes.dat was put in place since)");

// A run stopped at any write, before it or in the middle of it: nodes.dat
// holds no record but the result's, and every node it had, in order, or,
// once nodes.new is whole, each in nodes.dat or in nodes.new; a nodes.new
// that is not whole means no record of nodes.dat was overwritten, only some
// added at its end. The next run finishes the
// stopped one's copy back when nodes.new is whole, so that nodes.dat becomes
// what the stopped run and then the next one would have made, or discards
// it, so that nodes.dat becomes the old nodes and the next run's; either way
// with a warning saying which. Only a stop in the middle of the first write
// of nodes.new leaves too little of it to tell, and the next run refuses
// until it is deleted.
TEST_F(StoppedNodesTest, ARunStoppedAtAnyWriteLeavesEveryNodeAndTheNextRunFinishesOrDiscardsIt) {
#ifdef _WIN32
  GTEST_SKIP() << "runs are stopped in a child process, which needs fork";
#endif
  const std::vector<Bytes> old = SplitRecords(NodeBytes(old_), kNodeSize);
  const std::vector<Bytes> result = SplitRecords(result_, kNodeSize);
  const Bytes had = NodeBytes(old_);
  unsigned finished = 0, discarded = 0, refused = 0;
  const std::vector<Stopped> stops = StopEverywhere();
  EXPECT_EQ(journal_, WholeJournal("new/nodes.dat"));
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
      EXPECT_TRUE(IsSubsequence(old, records)) << "a node nodes.dat had is gone or out of order";
    }
    EXPECT_TRUE(std::equal(left.begin(), left.end(), journal_.begin())) << "nodes.new is not a part of the whole";
    if (!whole) {
      ASSERT_GE(stopped.size(), had.size());
      EXPECT_TRUE(std::equal(had.begin(), had.end(), stopped.begin()))
          << "a node overwritten before nodes.new was whole";
    }

    Place(stopped, left);
    RunResult r = RunTamup(env(), {"nodes", "again/", "new/"});
    if (!left.empty() && left.size() < 72) {
      ++refused;
      ExpectRefused(r, stopped, left, kUnreadable);
      fs::remove("new/nodes.new");
      r = RunTamup(env(), {"nodes", "again/", "new/"});
      EXPECT_EQ(WithoutHeldKeys(r.err), "");
    }
    EXPECT_EQ(r.status, 0) << r.err;
    if (whole) {
      ++finished;
      EXPECT_EQ(WithoutHeldKeys(r.err),
                "tamup: warning: new/nodes.new: held the whole result of a run that did not finish (30 "
                "nodes added); new/nodes.dat was completed from it first\n");
      EXPECT_EQ(ReadBytes("new/nodes.dat"), finished_);
    } else {
      ++discarded;
      const std::string held =
          "tamup: warning: new/nodes.new: held " + std::to_string(left.size()) + " bytes of a run ";
      if (left.size() >= 72) {
        EXPECT_EQ(WithoutHeldKeys(r.err),
                  stopped.size() == had.size()
                      ? held +
                            "that stopped before it changed new/nodes.dat; discarded, so that run added no "
                            "node\n"
                      : held + "that stopped before it overwrote a node of new/nodes.dat; discarded, and the " +
                            std::to_string(stopped.size() - had.size()) +
                            " bytes that run had added to its end cut off, so that run added no node\n");
      }
      EXPECT_EQ(ReadBytes("new/nodes.dat"), discarded_);
    }
    EXPECT_FALSE(Exists("new/nodes.new"));
    EXPECT_FALSE(Exists("new/nodes.dat.lck"));
  }
  // Writes: the lock file's, the head, the held records (three batches),
  // the held block, the new end's checksums and records, the end block;
  // then the copy back (three batches). Only the head's write cut short
  // leaves too little.
  EXPECT_EQ(refused, 1u);
  EXPECT_EQ(discarded, 2u * 9u);
  EXPECT_EQ(finished, 2u * 3u);
  EXPECT_EQ(finished + discarded, stops.size());
}

// nodes.new as any stop left it, cut at any byte or followed by bytes no
// run wrote, beside the nodes.dat of that stop: the next run either comes
// to what the stopped run and then it would have made, or to what it alone
// would have made, or refuses and changes nothing. It never drops a node.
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
  // Each state of nodes.dat once, with the longest nodes.new it was left
  // with: the shorter ones are cuts of it.
  std::vector<Stopped> states;
  for (const Stopped& stop : stops) {
    const auto same = std::find_if(states.begin(), states.end(), [&](const Stopped& s) { return s.data == stop.data; });
    if (same == states.end()) {
      states.push_back(stop);
    } else if (stop.left.size() > same->left.size()) {
      same->left = stop.left;
    }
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
      EXPECT_NE(r.err.find("delete new/nodes.new"), std::string::npos) << r.err;
      EXPECT_EQ(ReadBytes("new/nodes.dat"), data);
      EXPECT_EQ(ReadBytes("new/nodes.new"), left);
    }
  };
  // Every cut but those in the middle of the held records, where every
  // cut tells the same (and each run that proceeds syncs its files): there
  // at both sides of each record's start and now and then between.
  const std::size_t held_from = 72, held_to = 72 + 2 * kNodeSize;
  const auto tells_more = [&](std::size_t cut) {
    const std::size_t in = (cut - held_from) % kNodeSize;
    return cut <= held_from || cut >= held_to || in <= 1 || in == kNodeSize - 1 || in % 37 == 0;
  };
  for (const Stopped& state : states) {
    SCOPED_TRACE("nodes.dat of " + std::to_string(state.data.size()) + " bytes");
    for (std::size_t cut = 1; cut < state.left.size(); ++cut) {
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

// The next run failing at any file operation while it finishes a stopped
// one, or a write of it storing only a part: the failure leaves what a stop
// could have left, so that the run after it still comes to the same end,
// with the failed run's node in it once more if that run had stored it
// before it failed.
TEST_F(StoppedNodesTest, ARunThatFailsWhileFinishingAStoppedOneLeavesItToBeFinished) {
  // Stopped once its new end was written and nodes.new sealed.
  Bytes grown = NodeBytes(old_);
  grown.insert(grown.end(), result_.begin() + static_cast<std::ptrdiff_t>(grown.size()), result_.end());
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
    EXPECT_GE(points, 10u);
  }
}

// A stop in the middle of a write over a record, cut at any byte, leaves it
// part new, part old, as does a power cut that takes some of the copy back's
// pages to the disk and not others; the next run still finishes it.
TEST_F(StoppedNodesTest, RecordsWrittenInPartByTheCopyBackAreFinishedToo) {
  Bytes grown = NodeBytes(old_);
  grown.insert(grown.end(), result_.begin() + static_cast<std::ptrdiff_t>(grown.size()), result_.end());
  WriteBytes("new/nodes.dat", grown);
  journal_ = WholeJournal("new/nodes.dat");
  const std::size_t last = (kOld - 1) * kNodeSize;
  const struct {
    const char* what;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // taken from the result: offset, bytes
  } cases[] = {
      {"the last old node, overwritten first, half new", {{last, 300}}},
      {"pages of the copy back here and there", {{last + 100, 200}, {4096, 4096}, {12288, 1000}, {kNodeSize, 5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes stopped = grown;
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
  // nodes.new as the run leaves it up to its first write to nodes.dat.
  const std::size_t held_end = 72 + kOld * kNodeSize + 48;  // the first new node, 1:1/5, goes before every old one
  const Bytes held(journal_.begin(), journal_.begin() + static_cast<std::ptrdiff_t>(held_end));
  const Bytes head(journal_.begin(), journal_.begin() + 72);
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
      {"only the head, and a node added since", appended, head, kChanged},
      {"held records, and a node added since", appended, held, kChanged},
      {"a record fewer", shorter, held, kChanged},
      {"a head that does not add up", had, odd_head, kUnreadable},
      {"bytes after the end block", result_,
       [&] {
         Bytes b = journal_;
         b.push_back(0);
         return b;
       }(),
       kUnreadable},
      {"not a journal at all", had, Bytes(500, 'j'), kUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Place(c.stopped, c.left);
    ExpectRefused(RunTamup(env(), {"nodes", "again/", "new/"}), c.stopped, c.left, c.err);
  }

  // The same bytes in another file: nodes.new copied from another folder,
  // or nodes.dat put back in place. Each new file is made while the one it
  // stands in for still exists, so that it is another file.
  Bytes grown = had;
  grown.insert(grown.end(), result_.begin() + static_cast<std::ptrdiff_t>(had.size()), result_.end());
  const Stopped sealed{grown, journal_};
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
