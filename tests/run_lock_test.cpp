/*
 * Checks RunLock, which keeps two runs from writing one data file at once through a lock file
 * beside it, named after it plus .lck and holding the process id. Both sides of a contest are
 * RunLock objects in this one process, so a refusal names the test's own id. Take gets the lock or
 * returns a status with path and cause; Release, or assigning another RunLock over a held one,
 * deletes the lock file.
 */
#include "library/run_lock.h"

#include <filesystem>
#include <string>

#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;
using platform::Status;

constexpr std::chrono::milliseconds kShortWait{60};

std::string ProcessText() { return std::to_string(platform::Env::Default().ProcessId()); }

class RunLockTest : public ScratchTest {};

TEST_F(RunLockTest, TheHolderIsNamedInTheLockFileUntilItLetsGo) {
  RunLock lock(env());
  ASSERT_TRUE(lock.Take("msg.dat").ok());
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(lock.path(), "msg.dat.lck");
  const std::string id = ProcessText() + "\n";
  EXPECT_EQ(ReadBytes("msg.dat.lck"), Bytes(id.begin(), id.end()));
  EXPECT_FALSE(Exists("msg.dat")) << "the data file is not touched";
  ASSERT_TRUE(lock.Release().ok());
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(Exists("msg.dat.lck"));
}

TEST_F(RunLockTest, ASecondRunGivesUpNamingTheFileAndTheRunItWaitedFor) {
  fs::create_directory("new");
  RunLock first(env());
  // Two spellings of one file must meet at the same lock; the folder new has to exist for the path
  // through it to resolve.
  ASSERT_TRUE(first.Take("new/../users.dat").ok());
  RunLock second(env());
  const Status s = second.Take("users.dat", kShortWait);
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(s.busy());
  EXPECT_FALSE(second.held());
  EXPECT_EQ(s.path(), "users.dat");
  EXPECT_EQ(s.cause(), "is in use by another tamup run (process " + ProcessText() +
                           ", holding users.dat.lck); gave up after 60 ms");
  // With a wait of zero the refusal comes without waiting, and the message gives the limit as 0
  // seconds, not in ms as above.
  EXPECT_EQ(
      RunLock(env()).Take("users.dat", std::chrono::seconds(0)).cause(),
      "is in use by another tamup run (process " + ProcessText() + ", holding users.dat.lck); gave up after 0 seconds");

  ASSERT_TRUE(first.Release().ok());
  EXPECT_TRUE(second.Take("users.dat", kShortWait).ok());
}

TEST_F(RunLockTest, ALockOfAnotherFileIsNoWait) {
  RunLock msg(env()), users(env());
  ASSERT_TRUE(msg.Take("msg.dat").ok());
  EXPECT_TRUE(users.Take("users.dat", std::chrono::seconds(0)).ok());
}

TEST_F(RunLockTest, ALockFileLeftByARunCutShortIsTaken) {
  // No run holds this file, so its mere presence must not count as a lock. The whole content is
  // compared below, so none of these five bytes may survive behind a shorter id.
  WriteBytes("events.dat.lck", {'9', '9', '\n', 0, 1});
  RunLock lock(env());
  ASSERT_TRUE(lock.Take("events.dat", std::chrono::seconds(0)).ok());
  const std::string id = ProcessText() + "\n";
  EXPECT_EQ(ReadBytes("events.dat.lck"), Bytes(id.begin(), id.end()));
}

TEST_F(RunLockTest, AMovedLockIsStillHeldAndReleasedOnce) {
  RunLock moved(env());
  {
    RunLock lock(env());
    ASSERT_TRUE(lock.Take("limits.dat").ok());
    // The emptied lock is destroyed at the closing brace and must not delete the file that moved
    // now owns.
    moved = std::move(lock);
  }
  EXPECT_TRUE(moved.held());
  EXPECT_TRUE(Exists("limits.dat.lck"));
  EXPECT_FALSE(RunLock(env()).Take("limits.dat", std::chrono::seconds(0)).ok());
  moved = RunLock(env());
  EXPECT_FALSE(Exists("limits.dat.lck"));
}

// The pauses between tries are the Env's, as the lock files are.
TEST_F(RunLockTest, AWaitPausesThroughItsEnv) {
  RunLock first(env());
  ASSERT_TRUE(first.Take("users.dat").ok());
  // A separate Env gives the waiter its own counters, so its pauses can be told from the holder's.
  FaultEnv waiting;
  EXPECT_FALSE(RunLock(waiting).Take("users.dat", std::chrono::milliseconds(100)).ok());
  EXPECT_GE(waiting.Pauses(), 1u);
  EXPECT_GT(waiting.Paused(), std::chrono::milliseconds(0));
  EXPECT_EQ(env().Pauses(), 0u) << "the holder never waited";
  EXPECT_GE(waiting.Calls(faults::Op::Open), waiting.Pauses()) << "a try, an open of the lock, before each pause";
}

TEST_F(RunLockTest, AFailureThatWaitingCannotMendIsReportedAtOnce) {
  const Status s = RunLock(env()).Take("missing/msg.dat");
  EXPECT_TRUE(s.not_found());
  EXPECT_EQ(s.path(), Native("missing/msg.dat.lck"));
}

TEST_F(RunLockTest, AFailedWriteOfTheHolderLeavesNoLock) {
  // The first write puts the process id into the new lock file; when it fails, the file just made
  // has to be deleted again.
  env().FailNth(faults::Bit(faults::Op::Write), 1);
  RunLock lock(env());
  const Status s = lock.Take("packer.dat");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.path(), "packer.dat.lck");
  EXPECT_FALSE(lock.held());
  EXPECT_FALSE(Exists("packer.dat.lck"));
}

#ifndef _WIN32
TEST_F(RunLockTest, ALinkAtTheLocksNameIsRefused) {
  WriteBytes("outside", {'k', 'e', 'e', 'p'});
  fs::create_symlink("outside", "echolink.dat.lck");
  const Status s = RunLock(env()).Take("echolink.dat");
  EXPECT_EQ(s.path(), "echolink.dat.lck");
  EXPECT_EQ(s.cause(), "is a link; refused, as this file is never written through a link");
  EXPECT_EQ(ReadBytes("outside"), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(fs::is_symlink("echolink.dat.lck"));
}
#endif

}  // namespace
}  // namespace tamup::test
