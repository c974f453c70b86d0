/*
 * Runs the node conversion against files in a scratch folder and checks the exit status, the exact
 * text on standard error and the exact bytes left behind. A test writes old/config.dat and
 * old/nodes.dat (or leaves one out), converts into new/, usually through RunTamup, and compares
 * new/nodes.dat with an image built by NodeBytes. The tests also look for nodes.new and
 * nodes.dat.lck, the two other files a run may make beside nodes.dat. Files stay in place between
 * the rounds of a loop, and a conversion adds to a nodes.dat it finds, so loops must put their
 * files back before the next run.
 */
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
#include "tests/support/node_files.h"
#include "tests/support/sample_folder.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

// The old records are deliberately out of address order, and two of them share the address
// 2:332/402. The expected image therefore pins the sorting as well as the rule that equal
// addresses keep their old order: "First Equal" stays ahead of "Second Equal".
TEST_F(NodesTest, EveryFieldIsCopiedAndTheNodesComeOutInAddressOrder) {
  // Both texts are longer than the fields they go to: 39 characters are cut to 31, and 53 are cut
  // to 8.
  const std::string long30(39, 'q');
  const std::string long202(53, 'w');
  // The rows cover the edge cases of each field. The packer number is tried at 0, 3 and 7, which
  // have a packer key, at 5, which names an unused entry, and at 10 and -1, just outside the
  // range. The flag values 0xFE, 0x01 and 0x03 come out as 0, 1 and 1, so only the lowest bit
  // counts.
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
  // Warnings follow the order of the old file, not the order of the result: 1:9/9.0 comes before
  // 2:332/402.0 here because its record was read earlier. Warnings print the point even when it is
  // 0, while a stored address leaves a zero point out.
  EXPECT_EQ(
      r.err,
      "tamup: warning: old/nodes.dat node 1:9/9.0: the old node's Text30 (the new node's Text392) was cut to 31 "
      "characters: was \"" +
          long30 + "\", now \"" + long30.substr(0, 31) +
          "\"\n"
          "tamup: warning: old/nodes.dat node 1:9/9.0: the old node's Text70 (the new node's Text424) was cut to 8 "
          "characters: was \"0123456789\", now \"01234567\"\n"
          "tamup: warning: old/nodes.dat node 1:9/9.0: the old node's Text70 (the new node's Text433), in place of "
          "an empty Text202, was cut to 8 characters: was \"0123456789\", now \"01234567\"\n"
          "tamup: warning: old/nodes.dat node 2:332/402.0: the old node's Text202 (the new node's Text433) was cut "
          "to 8 characters: was \"" +
          long202 +
          "\", now \"wwwwwwww\"\n"
          "tamup: warning: old/nodes.dat node 2:332/402.0: the packer number names an unused packer entry of "
          "config.dat, so the packer key is left empty: was \"5\", now \"\"\n"
          "tamup: warning: old/nodes.dat node -1:2/3.0: the packer number is outside 0 to 9, so the packer key is "
          "left empty: was \"10\", now \"\"\n"
          "tamup: warning: old/nodes.dat node 3:1/1.0: the packer number is outside 0 to 9, so the packer key is "
          "left empty: was \"-1\", now \"\"\n");
  // An empty Text202 is replaced by Text70, so "Point Five" has "seventy" twice, whereas "First
  // Equal" keeps its own "t202". Zone -1 is stored as the unsigned 16-bit value 65535, which is
  // why "Index Ten" sorts last and not first. A bad packer number costs only the packer key; the
  // node itself is still stored.
  EXPECT_EQ(ReadBytes("new/nodes.dat"),
            NodeBytes({
                {"1:9/9", "Cut Texts", "", "", "", long30.substr(0, 31), "01234567", "01234567", 1, "L"},
                {"2:332/402", "First Equal", "Ann", "46-8-556", "pw10", "t30", "t70", "t202", 1, "Z"},
                {"2:332/402", "Second Equal", "", "", "", "", "", long202.substr(0, 8), 0, ""},
                {"2:332/402.5", "Point Five", "Sy Op", "46-8-555", "pw", "thirty", "seventy", "seventy", 0, "A"},
                {"3:1/1", "Index Minus One", "", "", "", "", "", "", 0, ""},
                {"65535:2/3", "Index Ten", "", "", "", "", "", "", 0, ""},
            }));
  // A finished run must remove its journal, or the next run would find it.
  EXPECT_FALSE(Exists("new/nodes.new"));
}

// The folder named in the config is tried first as it stands, relative to the working folder, and
// only then below the source folder. The third case has both files, and the system name stored in
// each tells which one was read.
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
    // Clearing new/ matters as much as clearing the sources: a nodes.dat left by the previous case
    // would be added to, and the comparison with a single node would fail.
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

// The message gives both places searched, with the one below the source folder first although it
// is tried last. The destination folder must stay empty, so the source has to be found before
// anything is created there.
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

// A file too short for one record is not an error: the status is 0 and at most a warning is given.
// With nothing to add, no empty nodes.dat may appear. The check after the second case also covers
// the first, as new/ is not cleared between them.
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

// Each run brings node 2 before node 1, so the second run has to insert into the middle of what
// the first left. Its "a2" goes after "a1" but before "b1", giving a1, a2, b1, b2. Running the
// same conversion twice thus duplicates nodes and does not replace them.
TEST_F(NodesTest, TwoRunsStoreEveryNodeTwiceTheSecondRunsAfterTheFirsts) {
  WriteRecords("old/config.dat", {Config()});
  for (const char* run : {"1", "2"}) {
    WriteRecords("old/nodes.dat", LegacyImages({Simple(2, std::string("b") + run), Simple(1, std::string("a") + run)}));
    ASSERT_EQ(RunTamup(env(), {"nodes", "old/", "new/"}).status, 0);
  }
  EXPECT_EQ(ReadBytes("new/nodes.dat"),
            NodeBytes({SimpleStored(1, "a1"), SimpleStored(1, "a2"), SimpleStored(2, "b1"), SimpleStored(2, "b2")}));
}

// The destinations are different spellings of the folder the old file is in: without a closing
// slash, in other letter case with a backslash, and with a leading "./". Comparing the path texts
// would miss these. In the last case the old file is found as plain nodes.dat, and an empty
// destination leads to the same name.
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
  // The records are out of address order, so a run that did convert the file onto itself would
  // change its bytes.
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
    // The refusal has to come before the journal is made, in either folder.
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
    // Run "a" gets the even nodes 58 down to 0 and run "b" the odd ones 59 down to 1. Counting
    // down puts each later node ahead of those its own run has already added.
    for (int i = kPerRun - 1; i >= 0; --i) {
      const auto node = static_cast<std::int16_t>(2 * i + (run[0] == 'b'));
      nodes.push_back(Simple(node, run));
      expected.push_back(SimpleStored(node, run));
    }
    WriteRecords(from + "nodes.dat", LegacyImages(nodes));
  }
  // The first four characters of an address are skipped and the rest is compared as a number,
  // since as text "10" would sort before "9". No node number occurs twice, so an unstable sort is
  // enough.
  std::sort(expected.begin(), expected.end(), [](const Node& x, const Node& y) {
    return std::stoi(x.address.substr(4)) < std::stoi(y.address.substr(4));
  });

  std::vector<pid_t> children;
  for (const char* from : {"a/", "b/"}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit so that it neither returns into the test framework nor
    // flushes output buffers copied from the parent. Its exit status is the only result it passes
    // back.
    if (child == 0) ::_exit(RunTamup(env(), {"nodes", from, "new/"}).status);
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child ended by a signal has no exit status, so this must hold before WEXITSTATUS is used.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(ReadBytes("new/nodes.dat"), NodeBytes(expected));
  EXPECT_FALSE(Exists("new/nodes.new"));
}
#endif

// The new nodes 5, 1 and 3 go behind, before and between the stored 2 and 4, so that the injected
// failures strike insertions at the end, at the start and in the middle.
TEST_F(NodesTest, AFailureAtAnyFileOperationLosesNoNodeNodesDatHeld) {
  const RecordImage config = Config();
  const std::vector<RecordImage> legacy = LegacyImages({Simple(5, "new5"), Simple(1, "new1"), Simple(3, "new3")});
  const Bytes old = NodeBytes({SimpleStored(2, "old2"), SimpleStored(4, "old4")});
  // Puts back every file a run may have changed, with only the first legacy_count old records in
  // place. The count must not exceed legacy.size(), as it is added to the begin iterator.
  const auto restore = [&](std::size_t legacy_count) {
    WriteRecords("old/config.dat", {config});
    WriteRecords("old/nodes.dat", std::vector<RecordImage>(legacy.begin(), legacy.begin() + legacy_count));
    WriteBytes("new/nodes.dat", old);
    fs::remove("new/nodes.new");
  };
  // What nodes.dat may hold afterwards: what it held, with the first so
  // many of the old nodes added.
  std::vector<Bytes> states;
  // The permitted results are made by fault-free runs with 0, 1, 2 and 3 of the old nodes: 2 4,
  // then 2 4 5, then 1 2 4 5, then 1 2 3 4 5. The last of these is the only one a successful run
  // may leave.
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
            // A failed run may stop between two insertions but not within one: a half-moved record
            // or a lost old node matches none of the states.
            EXPECT_NE(std::find(states.begin(), states.end(), written), states.end());
          }
          if (Exists("new/nodes.new")) {
            EXPECT_NE(r.err.find("nodes.new"), std::string::npos) << "only a failure to delete it leaves it";
          }
          // The source files must come through every failure unchanged, so that the conversion can
          // be run again.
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
  // ConvertNodes is called directly because the waiting time is part of the Session. Standard
  // output is collected but not returned, and the result is mapped to the 0 and 2 that the other
  // tests expect of RunTamup.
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
  // The lock is let go from a second thread because this one is blocked inside RunTamup meanwhile.
  // Should the run start late and find the lock already free, the test still passes; it does not
  // check that waiting took place.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    (void)other_run.Release();
  });
  const RunResult r = RunTamup(env(), {"nodes", "old/", "new/"});
  // The thread must be joined before the test ends: it uses other_run by reference, and destroying
  // a joinable std::thread terminates the program. No ASSERT may return early between its start
  // and this line.
  release.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes("new/nodes.dat"), NodeBytes({SimpleStored(1, "a")}));
  // A count of one shows that both runs' lock file and the journal are gone.
  EXPECT_EQ(std::distance(fs::directory_iterator("new"), fs::directory_iterator()), 1) << "only nodes.dat is left";
}

TEST_F(NodesTest, ARunThatGivesUpWaitingNamesTheFileAndTheRunAndChangesNothing) {
  WriteRecords("old/config.dat", {Config()});
  WriteRecords("old/nodes.dat", LegacyImages({Simple(1, "a")}));
  const Bytes old = NodeBytes({SimpleStored(2, "old")});
  // Both starts are needed: an existing file must keep its bytes, and a missing one must not be
  // created by a run that never got its turn.
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "nodes.dat existed" : "no nodes.dat");
    fs::remove("new/nodes.dat");
    if (existed) WriteBytes("new/nodes.dat", old);
    // Declared inside the loop so that the lock is gone at the end of a round; otherwise Take
    // would fail in the next one.
    RunLock other_run(env());
    ASSERT_TRUE(other_run.Take("new/nodes.dat").ok());
    const RunResult r = ConvertWaiting(env(), std::chrono::milliseconds(100));
    EXPECT_EQ(r.status, 2);
    // The lock is held by this same process, so its own process number is the one expected in the
    // message. The same opening serves both lines, the one printed when waiting starts and the one
    // when it ends.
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
    // remove_all deletes a link itself and does not follow it, so the file outside survives the
    // clearing.
    fs::remove_all("new");
    fs::create_directories("new");
    WriteBytes("new/nodes.dat", old);
    WriteBytes("outside", target);
    // A relative link target is resolved from the folder holding the link, so "../outside" in new/
    // is the file written just above.
    fs::create_symlink("../outside", name);
    const RunResult r = RunTamup(env(), {"nodes", "old/", "new/"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              std::string("tamup: ") + name + ": is a link; refused, as this file is never written through a link\n");
    EXPECT_EQ(ReadBytes("outside"), target);
    EXPECT_EQ(ReadBytes("new/nodes.dat"), old);
    // The link must still be there: the run may not clear the name by deleting what it found.
    EXPECT_TRUE(fs::is_symlink(name));
  }
}

// A second name of a file of the sysop's at nodes.new is neither read as a
// journal nor written through, whatever the file holds.
TEST_F(NodesTest, AHardLinkAtNodesNewIsRefusedAndTheFileKept) {
  WriteRecords("old/config.dat", {Config()});
  WriteRecords("old/nodes.dat", LegacyImages({Simple(1, "a")}));
  const Bytes old = NodeBytes({SimpleStored(2, "old")});
  // An empty file is tried as well as one with content, since a journal of no bytes could be taken
  // for one that has nothing to undo.
  for (const Bytes& target : {Bytes{}, Bytes{'k', 'e', 'e', 'p'}}) {
    SCOPED_TRACE(target.size());
    // Removes only the second name, so users.dat is back to a single link before it is rewritten.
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
    // A count of two shows that neither name was deleted or replaced by a new file.
    EXPECT_EQ(fs::hard_link_count("users.dat"), 2u);
  }
}
#endif

}  // namespace
}  // namespace tamup::test
