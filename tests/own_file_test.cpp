// Opens of the program's own files (own_file_only) on names where something
// may have been planted.

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>

#include "platform/file.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

using namespace platform;
namespace fs = std::filesystem;

// Creation and truncation are both asked for, so an open that checked the file too late would
// already have emptied it. Comparing the target with kTarget afterwards catches that.
constexpr OpenMode kCreateOwn{.access = Access::Write, .create = true, .truncate = true, .own_file_only = true};

const Bytes kTarget = {'k', 'e', 'e', 'p'};

class OwnFileTest : public ScratchTest {};

// The restriction must not get in the way of ordinary use: a missing file is made, and an existing
// one of four bytes is empty after being opened and closed without a write.
TEST_F(OwnFileTest, AnOwnFileIsCreatedOrEmptiedAsWithAnyOpen) {
  File file;
  ASSERT_TRUE(file.Open(env(), "new.tmp", kCreateOwn).ok());
  const std::uint8_t data[] = {1, 2};
  ASSERT_TRUE(file.Write(data).ok());
  ASSERT_TRUE(file.Close().ok());
  EXPECT_EQ(ReadBytes("new.tmp"), (Bytes{1, 2}));

  WriteBytes("old.tmp", kTarget);
  ASSERT_TRUE(file.Open(env(), "old.tmp", kCreateOwn).ok());
  ASSERT_TRUE(file.Close().ok());
  EXPECT_EQ(ReadBytes("old.tmp"), Bytes{});
}

TEST_F(OwnFileTest, AFolderAtTheNameIsRefused) {
  fs::create_directory("dir.tmp");
  File file;
  // Read access is the telling case: on POSIX a plain open() of a folder succeeds for reading but
  // fails for writing.
  const Status s = file.Open(env(), "dir.tmp", {.access = Access::Read, .own_file_only = true});
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.path(), "dir.tmp");
}

// A hard link to a file of the sysop's, planted at the name of a lock, would
// have that file emptied and overwritten.
TEST_F(OwnFileTest, AFileWithASecondNameIsRefused) {
  WriteBytes("target", kTarget);
  fs::create_hard_link("target", "x.tmp");
  // The read-only mode is included because the refusal depends on the file's link count, not on
  // whether this open could change it.
  for (const OpenMode mode : {kCreateOwn,
                              OpenMode{.access = Access::ReadWrite,
                              .create = true,
                              .truncate = true,
                              .sharing = Sharing::Exclusive,
                              .own_file_only = true},
                              OpenMode{.access = Access::Read, .own_file_only = true}}) {
    File file;
    const Status s = file.Open(env(), "x.tmp", mode);
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(s.path(), "x.tmp");
    EXPECT_EQ(s.cause(), "has more than one link; refused, as this file is never written through a link");
  }
  EXPECT_EQ(ReadBytes("target"), kTarget);
  // Checked through both names, as replacing x.tmp with a new file would leave the target intact
  // and still be wrong.
  EXPECT_EQ(ReadBytes("x.tmp"), kTarget);
}

#ifndef _WIN32
// One thing to place at x.tmp, with the exact cause expected when it is opened. The plant function
// runs once the name has been cleared and the target written.
struct Planted {
  const char* what;
  std::function<void()> plant;
  std::string cause;
};

TEST_F(OwnFileTest, NoLinkIsFollowedAndNoOtherFileIsWritten) {
  const std::string kLink = "is a link; refused, as this file is never written through a link";
  const std::string kOther = "is not a plain file of this user; refused";
  const Planted cases[] = {
      {"a link to a file", [] { fs::create_symlink("target", "x.tmp"); }, kLink},
      {"a link to nowhere", [] { fs::create_symlink("missing", "x.tmp"); }, kLink},
      {"a link to a folder", [] { fs::create_directory_symlink(".", "x.tmp"); }, kLink},
      {"a fifo", [] { ASSERT_EQ(::mkfifo("x.tmp", 0600), 0); }, kOther},
  };
  for (const Planted& planted : cases) {
    SCOPED_TRACE(planted.what);
    // Deletes the link or fifo of the previous case, not what a link points to.
    fs::remove("x.tmp");
    WriteBytes("target", kTarget);
    planted.plant();
    for (const OpenMode mode : {kCreateOwn, OpenMode{.access = Access::ReadWrite,
                                            .create = true,
                                            .truncate = true,
                                            .sharing = Sharing::Exclusive,
                                            .own_file_only = true}}) {
      File file;
      const Status s = file.Open(env(), "x.tmp", mode);
      EXPECT_FALSE(s.ok());
      EXPECT_FALSE(file.is_open());
      EXPECT_EQ(s.path(), "x.tmp");
      EXPECT_EQ(s.cause(), planted.cause);
      // A refusal is permanent and must not look like a file in use, even for the mode that asks
      // for exclusive sharing.
      EXPECT_FALSE(s.busy());
    }
    EXPECT_EQ(ReadBytes("target"), kTarget);
    // Following the dangling link with creation asked for would have made this file.
    EXPECT_FALSE(fs::exists("missing"));
  }
}

TEST_F(OwnFileTest, AFileOfAnotherUserIsRefused) {
  // Giving a file away takes superuser rights. The superuser could also write to it whatever its
  // permissions, so the refusal can only come from a check of the owner.
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can make a file of another user";
  WriteBytes("x.tmp", kTarget);
  ASSERT_EQ(::chown("x.tmp", 65534, 65534), 0);
  File file;
  const Status s = file.Open(env(), "x.tmp", kCreateOwn);
  EXPECT_EQ(s.path(), "x.tmp");
  EXPECT_EQ(s.cause(), "is not a plain file of this user; refused");
  EXPECT_EQ(ReadBytes("x.tmp"), kTarget);
}

// Only the last part of the path is held to the no-link rule. A folder reached through a link
// remains usable, and the file ends up in the real folder.
TEST_F(OwnFileTest, ALinkOnTheWayToTheNameIsStillFollowed) {
  fs::create_directory("real");
  fs::create_directory_symlink("real", "linked");
  File file;
  ASSERT_TRUE(file.Open(env(), "linked/x.tmp", kCreateOwn).ok());
  ASSERT_TRUE(file.Close().ok());
  EXPECT_TRUE(fs::exists("real/x.tmp"));
}
#endif

}  // namespace
}  // namespace tamup::test
