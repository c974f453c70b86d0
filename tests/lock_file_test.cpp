/*
 * Tests a file opened for exclusive use as a lock: while one holder has it open, a second opening
 * is refused as busy, and closing with delete frees the name, even where the delete itself fails.
 */
#include "platform/file.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

using namespace platform;

constexpr OpenMode kLock{.access = Access::ReadWrite, .create = true, .truncate = true, .sharing = Sharing::Exclusive};

class LockFileTest : public ScratchTest {};

TEST_F(LockFileTest, AHeldFileIsBusyUntilItsHolderDeletesAndClosesIt) {
  File holder;
  ASSERT_TRUE(holder.Open(env(), "lock.new", kLock).ok());
  const std::uint8_t data[] = {1, 2, 3};
  ASSERT_TRUE(holder.Write(data).ok());

  File waiting;
  const Status refused = waiting.Open(env(), "lock.new", kLock);
  EXPECT_TRUE(refused.busy());
  // Busy is told apart from other failures, so that a caller can wait on the one and give up on
  // the other.
  EXPECT_FALSE(Status::Failed("x", "y", 0).busy());

  ASSERT_TRUE(holder.DeleteAndClose().ok());
  EXPECT_FALSE(holder.is_open());
  EXPECT_FALSE(platform::Exists(env(), "lock.new"));
  ASSERT_TRUE(waiting.Open(env(), "lock.new", kLock).ok());
  EXPECT_EQ(ReadBytes("lock.new"), Bytes{});
}

TEST_F(LockFileTest, AFailedDeleteStillLetsTheFileGo) {
  File holder;
  ASSERT_TRUE(holder.Open(env(), "lock.new", kLock).ok());
  env().FailNth(faults::Bit(faults::Op::Delete), 1);
  const Status failed = holder.DeleteAndClose();
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.path(), "lock.new");
  EXPECT_FALSE(holder.is_open());
  EXPECT_TRUE(platform::Exists(env(), "lock.new"));
  // The file left behind does not bar the next holder: the lock is the open handle, not the file's
  // existence.
  File next;
  EXPECT_TRUE(next.Open(env(), "lock.new", kLock).ok());
}

}  // namespace
}  // namespace tamup::test
