#include "library/node_store.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <tuple>

#include "library/node_batch.h"
#include "platform/file.h"
#include "tests/support/reference_files.h"
#include "tests/support/scratch.h"
#include "tests/support/texts.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

// The last field takes 32 bytes from offset 687, which ends the record at 719.
constexpr std::size_t kNodeSize = 719;

// A record of nodes.dat as the new release lays it out, with the two texts
// these tests tell records apart by.
RecordImage NodeImage(const std::string& address, const std::string& system = "") {
  RecordImage r(kNodeSize);
  r.PutText(0, 64, address);
  r.PutText(64, 64, system);
  return r;
}

class NodeStoreTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // The store does not make a missing folder: Add fails on one, as the test of a failing open
    // expects.
    fs::create_directories("new");
  }

  static platform::Status Add(NodeStore& store, const std::string& address, const std::string& system = "") {
    store.Clear();
    Put(store.Address, address);
    Put(store.SystemName, system);
    return store.Add();
  }
};

// The separator added is a backslash, while one already there is kept as written. An empty folder
// gets none, so the names stay relative to the current folder. Other tests read new\nodes.dat back
// as new/nodes.dat, so both spellings have to lead to the same file.
TEST_F(NodeStoreTest, TheFilesAreNamedAfterTheFolderWithASeparatorAddedWhenItHasNone) {
  const struct {
    const char* to;
    const char* data;
    const char* copy;
  } cases[] = {
      {"", "nodes.dat", "nodes.new"},
      {"new", "new\\nodes.dat", "new\\nodes.new"},
      {"new\\", "new\\nodes.dat", "new\\nodes.new"},
      {"new/", "new/nodes.dat", "new/nodes.new"},
  };
  for (const auto& c : cases) {
    const NodeStore store(env(), c.to);
    EXPECT_EQ(store.data_path(), c.data) << c.to;
    EXPECT_EQ(store.copy_path(), c.copy) << c.to;
  }
}

TEST_F(NodeStoreTest, EveryFieldLandsAtItsOffsetAndClearEmptiesThemAll) {
  NodeStore store(env(), "new");
  store.Address = "1:2/3";
  store.SystemName = "System";
  store.SysopName = "Sysop";
  store.Location = "Here";
  store.Speed = 0x01020304;
  store.Number228 = 0x05060708;
  store.Phone = "555";
  store.NodelistFlags = "CM";
  store.Text328 = "t328";
  store.Text360 = "t360";
  store.Text392 = "t392";
  store.Text424.CutToFit("t424-long");  // one character more than the field holds
  store.Text433 = "t433";
  store.Text442 = "t442";
  store.Byte474 = 1;
  store.Byte475 = 0x75;
  store.Byte476 = 0x76;
  store.Text477 = "t477";
  store.PackerKey = "Z";
  store.Byte621 = 0x21;
  store.Byte622 = 0x22;
  store.Text623 = "t623";
  store.Text687 = "t687";

  RecordImage expected(kNodeSize);
  expected.PutText(0, 64, "1:2/3");
  expected.PutText(64, 64, "System");
  expected.PutText(128, 48, "Sysop");
  expected.PutText(176, 48, "Here");
  expected.Put32(224, 0x01020304);
  expected.Put32(228, 0x05060708);
  expected.PutText(232, 48, "555");
  expected.PutText(280, 48, "CM");
  expected.PutText(328, 32, "t328");
  expected.PutText(360, 32, "t360");
  expected.PutText(392, 32, "t392");
  expected.PutText(424, 9, "t424-lon");
  expected.PutText(433, 9, "t433");
  expected.PutText(442, 32, "t442");
  expected.Put8(474, 1);
  expected.Put8(475, 0x75);
  expected.Put8(476, 0x76);
  expected.PutText(477, 128, "t477");
  expected.PutText(605, 16, "Z");
  expected.Put8(621, 0x21);
  expected.Put8(622, 0x22);
  expected.PutText(623, 64, "t623");
  expected.PutText(687, 32, "t687");
  EXPECT_EQ(ImageOf<kNodeFields>(store), expected);

  ASSERT_TRUE(store.Add().ok());
  EXPECT_EQ(ReadBytes("new/nodes.dat"), Concat({expected})) << "a missing nodes.dat is created with the one record";
  bool found = false;
  NodeAddress address;
  address.Parse(std::string_view("1:2/3"));
  ASSERT_TRUE(store.Find(address, found).ok());
  ASSERT_TRUE(found);
  EXPECT_EQ(ImageOf<kNodeFields>(store), expected) << "a stored record reads back whole";

  store.Clear();
  EXPECT_EQ(ImageOf<kNodeFields>(store), RecordImage(kNodeSize));
  EXPECT_EQ(store.address().Text.str(), "");
}

TEST_F(NodeStoreTest, EachRecordIsInsertedAtItsPlaceByAddress) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> added;  // address, system name
    std::vector<std::pair<std::string, std::string>> stored;
  };
  const Case cases[] = {
      {"before, between and after",
       {{"1:2/4", ""}, {"2:1/1", ""}, {"1:2/3", ""}, {"1:2/3.1", ""}},
       {{"1:2/3", ""}, {"1:2/3.1", ""}, {"1:2/4", ""}, {"2:1/1", ""}}},
      {"a point of 0 is dropped, another kept", {{"1:2/3.5", ""}, {"1:2/3.0", ""}}, {{"1:2/3", ""}, {"1:2/3.5", ""}}},
      {"equal addresses in the order they were added",
       {{"1:2/3", "first"}, {"1:2/4", ""}, {"1:2/3", "second"}, {"1:2/3.0", "third"}},
       {{"1:2/3", "first"}, {"1:2/3", "second"}, {"1:2/3", "third"}, {"1:2/4", ""}}},
      {"numbers compare unsigned, so zone -1 is zone 65535",
       {{"-1:2/3", ""}, {"2:1/1", ""}, {"0:9/9", ""}},
       {{"0:9/9", ""}, {"2:1/1", ""}, {"65535:2/3", ""}}},
      {"numbers decide before domains", {{"1:2/4@aaa", ""}, {"1:2/2@zzz", ""}}, {{"1:2/2@zzz", ""}, {"1:2/4@aaa", ""}}},
      {"domains decide between equal numbers, letter case aside",
       {{"1:2/3@Beta", ""}, {"1:2/3@alpha", ""}, {"1:2/3", ""}, {"1:2/3@ALPHA", "later"}},
       {{"1:2/3", ""}, {"1:2/3@alpha", ""}, {"1:2/3@ALPHA", "later"}, {"1:2/3@Beta", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("new/nodes.dat");
    NodeStore store(env(), "new");
    for (const auto& [address, system] : c.added) {
      ASSERT_TRUE(Add(store, address, system).ok());
      EXPECT_FALSE(Exists("new/nodes.new"));
    }
    std::vector<RecordImage> expected;
    for (const auto& [address, system] : c.stored) expected.push_back(NodeImage(address, system));
    EXPECT_EQ(ReadBytes("new/nodes.dat"), Concat(expected));
  }
}

// Random nodes.dat files, sorted or not, with addresses that repeat, in
// other spellings and with domains in other letter cases; seeded, so that a
// failure can be replayed.
class RandomNodes {
 public:
  explicit RandomNodes(unsigned seed) : random_(seed) {}

  std::string Address() {
    std::string text = std::to_string(Pick(3)) + ":" + std::to_string(Pick(3)) + "/" + std::to_string(Pick(3));
    switch (Pick(6)) {
      case 0:
        text += ".0";
        break;
      case 1:
        text += "." + std::to_string(1 + Pick(2));
        break;
      case 2:
        text = "-" + text;
        break;
      default:
        break;
    }
    const char* domains[] = {"", "", "", "alpha", "Alpha", "ALPHA", "beta"};
    const std::string domain = domains[Pick(7)];
    return domain.empty() ? text : text + "@" + domain;
  }

  // Up to 1,100 records, so that they span more than one chunk of 512,
  // mostly far fewer; now and then sorted, now and then with a partial
  // record.
  Bytes NodesDat() {
    std::vector<std::pair<NodeAddress, RecordImage>> records;
    // One file in ten may have up to 1,100 records, the others have at most 24. A count of 0 gives
    // a file without a whole record.
    const unsigned count = Pick(10) == 0 ? Pick(1101) : Pick(25);
    for (unsigned i = 0; i < count; ++i) {
      const std::string address = Address();
      NodeAddress parsed;
      parsed.Parse(address);
      // The number in the system name makes records with equal addresses differ, so a wrong order
      // among them changes the bytes.
      records.emplace_back(parsed, NodeImage(address, "old " + std::to_string(i)));
    }
    if (Pick(4) == 0) {
      // Sorts by the four numbers alone, so even a sorted file can have its domains out of order.
      std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        const auto order = [](const NodeAddress& x) { return std::tuple(x.Zone, x.Net, x.Node, x.Point); };
        return order(a.first) < order(b.first);
      });
    }
    Bytes file;
    for (const auto& [parsed, image] : records) file.insert(file.end(), image.data(), image.data() + image.size());
    // Adds 1 to 718 bytes, so the tail can never be taken for a whole record.
    if (Pick(5) == 0) file.insert(file.end(), 1 + Pick(kNodeSize - 1), 0xEE);
    return file;
  }

  // Each is added one by one for comparison, every Add syncing twice: a few
  // dozen at most.
  std::vector<std::string> NewAddresses() {
    std::vector<std::string> addresses(Pick(25));
    for (std::string& address : addresses) address = Address();
    return addresses;
  }

 private:
  // Gives a number from 0 to n - 1; n must not be 0.
  unsigned Pick(unsigned n) { return static_cast<unsigned>(random_() % n); }

  std::mt19937 random_;
};

// The node conversion stores all nodes at once; adding them one after
// another must give the same bytes, whether the nodes are sorted in memory
// or in batches of a few that wait in the scratch file.
TEST_F(NodeStoreTest, AddingAllAtOnceGivesTheBytesOfAddingOneAfterAnother) {
  fs::create_directories("ref");
  for (unsigned seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomNodes random(seed);
    const Bytes before = random.NodesDat();
    const std::vector<std::string> addresses = random.NewAddresses();
    PlaceFile("new/nodes.dat", before);
    PlaceFile("ref/nodes.dat", before);

    NodeStore one_by_one(env(), "ref");
    NodeStore all_at_once(env(), "new");
    {
      NodeBatch nodes(env(), "new", seed % 3 == 0 ? NodeBatch::kBatchNodes : 1 + seed % 5);
      for (std::size_t i = 0; i < addresses.size(); ++i) {
        ASSERT_TRUE(Add(one_by_one, addresses[i], "new " + std::to_string(i)).ok());
        NodeRecord node = one_by_one;
        Put(node.Address, addresses[i]);  // as given, not as stored
        ASSERT_TRUE(nodes.Put(ImageOf<kNodeFields>(node)).ok());
      }
      ASSERT_TRUE(all_at_once.AddAll(nodes).ok());
    }
    ExpectSameFile("new/nodes.dat", "ref/nodes.dat");
    EXPECT_FALSE(Exists("new/nodes.new"));
    EXPECT_EQ(std::distance(fs::directory_iterator("new"), fs::directory_iterator()), 1)
        << "only nodes.dat is left once the nodes are stored";
    if (!addresses.empty()) {
      EXPECT_EQ(ImageOf<kNodeFields>(all_at_once), ImageOf<kNodeFields>(one_by_one)) << "the last node is current";
    }
  }
}

// A batch holds its nodes packed, their runs of zeros counted: a node of
// any bytes comes back as it was put, whether it waited in memory or in the
// scratch file. Runs of zeros of every length from 1 to 300 and stretches
// without a zero longer than 255 bytes, behind the address.
TEST_F(NodeStoreTest, ANodeOfAnyBytesComesBackFromTheBatchAsItWasPut) {
  constexpr std::size_t kSize = kNodeFields.end();
  std::vector<RecordImage> put;
  for (std::size_t run = 1; run <= 300; run += 13) {
    RecordImage node = NodeImage("1:1/" + std::to_string(run));
    for (std::size_t at = 64, i = 0; at < kSize; ++at, ++i) {
      node.data()[at] = i % (run + 7) < run ? 0 : static_cast<std::uint8_t>(1 + (at % 251));
    }
    put.push_back(node);
  }
  RecordImage full = NodeImage("1:2/1");
  std::fill(full.data() + 64, full.data() + kSize, 0xFF);
  put.push_back(full);
  for (const std::size_t batch : {std::size_t{1}, std::size_t{3}, NodeBatch::kBatchNodes}) {
    SCOPED_TRACE("batches of " + std::to_string(batch));
    fs::remove("new/nodes.dat");
    NodeStore store(env(), "new");
    NodeBatch nodes(env(), "new", batch);
    for (const RecordImage& node : put) ASSERT_TRUE(nodes.Put(node).ok());
    ASSERT_TRUE(store.AddAll(nodes).ok());
    EXPECT_EQ(ReadBytes("new/nodes.dat"), Concat(put));
  }
}

// One node before, among or after many moves every record after it up by
// one, over more than two batches of the copy back: each record ends one
// place further on, whole.
TEST_F(NodeStoreTest, OneNodeBeforeAmongOrAfterManyMovesEveryLaterRecordUpByOne) {
  std::vector<RecordImage> many;
  // The nets run from 100 to 1399, one node in each. Nets 100 to 699 make 600 records, so 2:699/5
  // goes right behind 2:699/1, at index 600.
  for (int i = 0; i < 1300; ++i) many.push_back(NodeImage("2:" + std::to_string(100 + i) + "/1", "old"));
  const struct {
    const char* address;
    std::size_t before;  // records of nodes.dat before it
  } cases[] = {{"1:1/1", 0}, {"2:699/5", 600}, {"3:1/1", 1300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    WriteRecords("new/nodes.dat", many);
    NodeStore store(env(), "new");
    ASSERT_TRUE(Add(store, c.address, "new").ok());
    std::vector<RecordImage> expected = many;
    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(c.before), NodeImage(c.address, "new"));
    EXPECT_EQ(ReadBytes("new/nodes.dat"), Concat(expected));
    EXPECT_FALSE(Exists("new/nodes.new"));
  }
}

// Nodes that wait in the scratch file: a failure at any file operation,
// while they are put or stored, leaves nodes.dat with the nodes it had or
// with all of them, and no scratch file behind.
TEST_F(NodeStoreTest, AFailureWhileBatchesWaitInTheScratchFileLosesNoNode) {
  const std::vector<RecordImage> had = {NodeImage("1:1/20", "old"), NodeImage("1:1/40", "old")};
  const std::vector<std::string> adding = {"1:1/50", "1:1/10", "1:1/30", "1:1/20", "1:1/5", "1:1/45", "1:1/40"};
  const auto add_all = [&] {
    NodeBatch nodes(env(), "new", 2);
    for (const std::string& address : adding) {
      if (platform::Status s = nodes.Put(NodeImage(address, "new")); !s.ok()) return s;
    }
    NodeStore store(env(), "new");
    return store.AddAll(nodes);
  };
  const auto restore = [&] {
    fs::remove_all("new");
    fs::create_directories("new");
    WriteRecords("new/nodes.dat", had);
  };
  restore();
  ASSERT_TRUE(add_all().ok());
  const Bytes result = ReadBytes("new/nodes.dat");
  EXPECT_EQ(SplitRecords(result, kNodeSize).size(), had.size() + adding.size());
  for (const faults::Kind kind : kFaultKinds) {
    const unsigned points = ForEveryFailurePoint(
        env(), kind, restore, [&] { (void)add_all(); },
        [&](unsigned n) {
          SCOPED_TRACE("failure point " + std::to_string(n));
          const platform::Status s = add_all();
          env().Reset();
          const Bytes after = ReadBytes("new/nodes.dat");
          EXPECT_TRUE(after == Concat(had) || after == result) << s.cause();
          for (const auto& entry : fs::directory_iterator("new")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "nodes.dat" || (name == "nodes.new" && !s.ok())) << name;
          }
        });
    EXPECT_GE(points, 8u);
  }
}

// The point of 0 is dropped from the stored address, while the domain keeps its letter case; the
// parsed address follows the stored text.
TEST_F(NodeStoreTest, AfterAddTheCurrentRecordIsTheStoredOne) {
  NodeStore store(env(), "new");
  ASSERT_TRUE(Add(store, "2:332/402.0@Net", "x").ok());
  EXPECT_EQ(store.Address.str(), "2:332/402@Net");
  EXPECT_EQ(store.SystemName.str(), "x");
  EXPECT_EQ(store.address().Zone, 2);
  EXPECT_EQ(store.address().Net, 332);
  EXPECT_EQ(store.address().Node, 402);
  EXPECT_EQ(store.address().Point, 0);
  EXPECT_EQ(store.address().Domain.str(), "Net");
}

TEST_F(NodeStoreTest, APartialLastRecordIsOverwrittenSoOnlyWholeRecordsRemain) {
  Bytes old = Concat({NodeImage("1:1/1"), NodeImage("1:1/3")});
  // The file is now 2 * 719 + 100 = 1538 bytes long; with the record added it has to be exactly 3
  // * 719 = 2157.
  old.insert(old.end(), 100, 0xEE);
  WriteBytes("new/nodes.dat", old);
  NodeStore store(env(), "new");
  ASSERT_TRUE(Add(store, "1:1/2").ok());
  EXPECT_EQ(ReadBytes("new/nodes.dat"), Concat({NodeImage("1:1/1"), NodeImage("1:1/2"), NodeImage("1:1/3")}));
}

TEST_F(NodeStoreTest, FindTakesTheFirstEqualAddressLetterCaseAsideAndClearsWhenThereIsNone) {
  WriteRecords("new/nodes.dat",
               {NodeImage("1:2/3", "other"), NodeImage("1:2/3@alpha", "first"), NodeImage("1:2/3@Alpha", "second")});
  NodeStore store(env(), "new");
  NodeAddress address;
  address.Parse(std::string_view("1:2/3.0@ALPHA"));
  bool found = false;
  ASSERT_TRUE(store.Find(address, found).ok());
  EXPECT_TRUE(found);
  EXPECT_EQ(store.SystemName.str(), "first");
  EXPECT_EQ(store.address().Domain.str(), "alpha");

  address.Parse(std::string_view("1:2/4"));
  ASSERT_TRUE(store.Find(address, found).ok());
  EXPECT_FALSE(found);
  EXPECT_EQ(ImageOf<kNodeFields>(store), RecordImage(kNodeSize));
}

// Rewind reads the first record itself, so a walk starts with its result and goes on with
// ReadNext. The end of the file is no error: the status stays ok and got turns false. Unlike a
// failed Find, it leaves the current record as it was.
TEST_F(NodeStoreTest, RewindAndReadNextWalkTheFileAndKeepTheLastRecordAtItsEnd) {
  WriteRecords("new/nodes.dat", {NodeImage("1:2/3", "a"), NodeImage("3:4/5.6", "b")});
  NodeStore store(env(), "new");
  bool got = false;
  ASSERT_TRUE(store.Rewind(got).ok());
  ASSERT_TRUE(got);
  EXPECT_EQ(store.SystemName.str(), "a");
  ASSERT_TRUE(store.ReadNext(got).ok());
  ASSERT_TRUE(got);
  EXPECT_EQ(store.SystemName.str(), "b");
  EXPECT_EQ(store.address().Point, 6);
  ASSERT_TRUE(store.ReadNext(got).ok());
  EXPECT_FALSE(got);
  EXPECT_EQ(store.SystemName.str(), "b");
  ASSERT_TRUE(store.Rewind(got).ok());
  EXPECT_TRUE(got);
  EXPECT_EQ(store.SystemName.str(), "a");
}

TEST_F(NodeStoreTest, AFailureToOpenNodesNewEndsAddAtOnce) {
  const struct {
    const char* what;
    const char* to;
    bool inject;
    const char* cause;
  } cases[] = {
      {"a folder that does not exist", "missing", false, "No such file or directory"},
      {"a failing disk", "new", true, "Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    env().Reset();
    if (c.inject) env().FailOpensOf("nodes.new");
    NodeStore store(env(), c.to);
    const platform::Status s = Add(store, "1:1/1");
    EXPECT_EQ(s.cause(), c.cause);
    EXPECT_EQ(env().Calls(faults::Op::Open), 1u);
    EXPECT_FALSE(Exists(std::string(c.to) + "/nodes.dat"));
  }
}

#ifndef _WIN32
// Whoever may write in the folder could plant a link at nodes.new; the
// copy is never written through one.
TEST_F(NodeStoreTest, ALinkAtNodesNewIsRefusedAndItsTargetKept) {
  const Bytes target = {'k', 'e', 'e', 'p'};
  WriteBytes("outside", target);
  WriteRecords("new/nodes.dat", {NodeImage("1:1/1")});
  fs::create_symlink("../outside", "new/nodes.new");
  NodeStore store(env(), "new");
  const platform::Status s = Add(store, "1:1/2");
  EXPECT_EQ(s.path(), Native("new\\nodes.new"));
  EXPECT_EQ(s.cause(), "is a link; refused, as this file is never written through a link");
  EXPECT_EQ(ReadBytes("outside"), target);
  EXPECT_EQ(ReadBytes("new/nodes.dat"), Concat({NodeImage("1:1/1")}));
  EXPECT_TRUE(fs::is_symlink("new/nodes.new"));
}
#endif

}  // namespace
}  // namespace tamup::test
