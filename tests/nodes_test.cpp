#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>

#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;
namespace faults = platform::faults;

constexpr std::size_t kNodeSize = 719;
constexpr std::size_t kLegacySize = 256;

// One node of the old release's nodes.dat.
struct Legacy {
  std::int16_t zone = 0, net = 0, node = 0, point = 0;
  std::string text10, text30, text70, phone;
  std::int16_t packer = 0;
  std::string sysop, system;
  std::uint8_t byte185 = 0;
  std::string text202;
};

RecordImage LegacyImage(const Legacy& n) {
  RecordImage r(kLegacySize);
  for (std::size_t at = 0; at < kLegacySize; ++at) r.Put8(at, 0x5A);  // bytes nobody reads
  r.Put16(0, static_cast<std::uint16_t>(n.zone));
  r.Put16(2, static_cast<std::uint16_t>(n.net));
  r.Put16(4, static_cast<std::uint16_t>(n.node));
  r.Put16(6, static_cast<std::uint16_t>(n.point));
  r.PutText(10, 20, n.text10);
  r.PutText(30, 40, n.text30);
  r.PutText(70, 11, n.text70);
  r.PutText(81, 30, n.phone);
  r.Put16(111, static_cast<std::uint16_t>(n.packer));
  r.PutText(113, 36, n.sysop);
  r.PutText(149, 36, n.system);
  r.Put8(185, n.byte185);
  r.PutText(202, 54, n.text202);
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
  RecordImage config(8192);
  config.PutText(563, 64, node_file_dir);
  config.Put8(6560 + 42 * 0, 'Z');
  config.Put8(6560 + 42 * 3, 'A');
  config.Put8(6560 + 42 * 7, 'L');
  return config;
}

Legacy Simple(std::int16_t node, const std::string& system) {
  Legacy n;
  n.zone = 1;
  n.net = 1;
  n.node = node;
  n.system = system;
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
  const RunResult r = RunTamup({"nodes", "old/", "new/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "tamup: warning: old/nodes.dat node 1:9/9.0: the text at offset 30 of the old record was cut to 31 "
            "characters: was \"" + long30 + "\", now \"" + long30.substr(0, 31) + "\"\n"
            "tamup: warning: old/nodes.dat node 1:9/9.0: the text at offset 70 of the old record was cut to 8 "
            "characters: was \"0123456789\", now \"01234567\"\n"
            "tamup: warning: old/nodes.dat node 1:9/9.0: the text at offset 70 of the old record (in place of the "
            "empty one at 202) was cut to 8 characters: was \"0123456789\", now \"01234567\"\n"
            "tamup: warning: old/nodes.dat node 2:332/402.0: the text at offset 202 of the old record was cut to 8 "
            "characters: was \"" + long202 + "\", now \"wwwwwwww\"\n"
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
    const char* used;                                         // the system name converted
  } cases[] = {
      {"as named", "nodelist/", {{"nodelist/nodes.dat", "as named"}}, "as named"},
      {"within the source folder", "nodelist/", {{"old/nodelist/nodes.dat", "within"}}, "within"},
      {"as named before within", "nodelist/",
       {{"nodelist/nodes.dat", "as named"}, {"old/nodelist/nodes.dat", "within"}}, "as named"},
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
    const RunResult r = RunTamup({"nodes", "old/", "new/"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadBytes("new/nodes.dat"), NodeBytes({SimpleStored(1, c.used)}));
  }
}

TEST_F(NodesTest, AnOldNodeFileFoundUnderNeitherNameIsAnErrorAndNothingIsWritten) {
  WriteRecords("old/config.dat", {Config("nodelist/")});
  const RunResult r = RunTamup({"nodes", "old/", "new/"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamup: old/nodelist/nodes.dat: No such file or directory (nor as nodelist/nodes.dat)\n");
  EXPECT_TRUE(fs::is_empty("new"));
}

TEST_F(NodesTest, AMissingConfigIsAnErrorAndNothingIsWritten) {
  WriteRecords("old/nodes.dat", {LegacyImage(Simple(1, "x"))});
  const RunResult r = RunTamup({"nodes", "old/", "new/"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "tamup: old/config.dat: No such file or directory\n");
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
    const RunResult r = RunTamup({"nodes", "old/", "new/"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(fs::is_empty("new"));
  }
}

TEST_F(NodesTest, TwoRunsStoreEveryNodeTwiceTheSecondRunsAfterTheFirsts) {
  WriteRecords("old/config.dat", {Config()});
  for (const char* run : {"1", "2"}) {
    WriteRecords("old/nodes.dat", LegacyImages({Simple(2, std::string("b") + run), Simple(1, std::string("a") + run)}));
    ASSERT_EQ(RunTamup({"nodes", "old/", "new/"}).status, 0);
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
    const RunResult r = RunTamup({"nodes", "old/", c.to});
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
  std::sort(expected.begin(), expected.end(),
            [](const Node& x, const Node& y) { return std::stoi(x.address.substr(4)) < std::stoi(y.address.substr(4)); });

  std::vector<pid_t> children;
  for (const char* from : {"a/", "b/"}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(RunTamup({"nodes", from, "new/"}).status);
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
    ASSERT_EQ(RunTamup({"nodes", "old/", "new/"}).status, 0);
    states.push_back(ReadBytes("new/nodes.dat"));
  }
  for (faults::Kind kind : kFaultKinds) {
    const unsigned points = ForEveryFailurePoint(
        kind, [&] { restore(legacy.size()); }, [] { RunTamup({"nodes", "old/", "new/"}); },
        [&](unsigned n) {
          const RunResult r = RunTamup({"nodes", "old/", "new/"});
          SCOPED_TRACE("failure point " + std::to_string(n));
          const Bytes written = ReadBytes("new/nodes.dat");
          if (r.status == 0) {
            // Closing the old node file once it has been read loses nothing.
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

}  // namespace
}  // namespace tamup::test
