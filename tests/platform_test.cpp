#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/faults.h"
#include "platform/file.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

using namespace platform;
namespace fs = std::filesystem;

std::string ReadAll(const std::string& name) {
  File file;
  EXPECT_TRUE(file.Open(name, kReadOnly).ok()) << name;
  std::uint8_t buffer[256];
  std::size_t got = 0;
  EXPECT_TRUE(file.Read(buffer, got).ok());
  return std::string(reinterpret_cast<char*>(buffer), got);
}

void WriteText(const std::string& name, const std::string& text) {
  WriteBytes(name, Bytes(text.begin(), text.end()));
}

class PlatformTest : public ScratchTest {};

TEST_F(PlatformTest, BackslashAndSlashBothSeparateNames) {
  fs::create_directories("sub/dir");
  File file;
  ASSERT_TRUE(file.Open("sub\\dir/new.dat", kReadWriteCreate).ok());
  const std::uint8_t data[] = {1, 2, 3};
  ASSERT_TRUE(file.Write(data).ok());
  ASSERT_TRUE(file.Close().ok());
  EXPECT_EQ(ReadBytes("sub/dir/new.dat"), (Bytes{1, 2, 3}));
}

TEST_F(PlatformTest, NamesAreMatchedWithoutRegardToCaseWhenNotFoundAsWritten) {
  fs::create_directories("OLD");
  WriteText("OLD/CONFIG.DAT", "upper");
  EXPECT_EQ(ReadAll("old\\config.dat"), "upper");
  EXPECT_EQ(ReadAll(ResolveName((folder() / "old/Config.Dat").string())), "upper");
}

TEST_F(PlatformTest, ACreatedFileGetsItsNameAsWrittenInsideAFolderFoundByCase) {
  fs::create_directories("New");
  File file;
  ASSERT_TRUE(file.Open("new\\Msg.Dat", kReadWriteCreate).ok());
  ASSERT_TRUE(file.Close().ok());
  EXPECT_TRUE(fs::exists("New/Msg.Dat"));
  EXPECT_FALSE(fs::exists("new"));
}

TEST_F(PlatformTest, AnExactMatchIsPreferredOverOneThatDiffersInCase) {
  WriteText("a.dat", "lower");
  WriteText("A.DAT", "upper");
  EXPECT_EQ(ReadAll("a.dat"), "lower");
  EXPECT_EQ(ReadAll("A.DAT"), "upper");
}

TEST_F(PlatformTest, AnExclusiveOpenFailsWhileAnotherProcessHoldsTheFileAndTruncatesNothing) {
  WriteText("lock.new", "held content");
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    File held;
    const bool opened = held.Open("lock.new", {Access::ReadWrite, true, false, Sharing::Exclusive}).ok();
    char c = opened ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');

  File second;
  const Status refused = second.Open("lock.new", {Access::ReadWrite, true, true, Sharing::Exclusive});
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.path(), "lock.new");
  EXPECT_EQ(ReadAll("lock.new"), "held content");
  File shared;
  EXPECT_TRUE(shared.Open("lock.new", kReadOnly).ok()) << "a deny-none open is not refused";

  (void)!::write(release[1], &c, 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(second.Open("lock.new", {Access::ReadWrite, true, true, Sharing::Exclusive}).ok());
  EXPECT_EQ(ReadAll("lock.new"), "") << "once held, the truncating open empties it";
}

TEST_F(PlatformTest, InjectedFailuresAreReportedAsResults) {
  File file;
  ASSERT_TRUE(file.Open("out.dat", kReadWriteCreate).ok());
  const std::uint8_t record[8] = {1, 2, 3, 4, 5, 6, 7, 8};

  faults::FailNth(faults::Bit(faults::Op::Write), 2);
  EXPECT_TRUE(file.Write(record).ok());
  const Status failed = file.Write(record);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.path(), "out.dat");
  EXPECT_EQ(failed.cause(), "Input/output error");
  EXPECT_TRUE(file.Write(record).ok()) << "only the nth call fails";

  faults::FailNth(faults::Bit(faults::Op::Write), 1, faults::Kind::ShortWrite);
  EXPECT_FALSE(file.Write(record).ok());
  std::uint64_t length = 0;
  ASSERT_TRUE(file.Length(length).ok());
  EXPECT_EQ(length, 8u + 8u + 5u) << "a short write stores all but three bytes";

  faults::FailOpensOf("CONFIG.DAT");
  File config;
  EXPECT_FALSE(config.Open("old/config.dat", kReadWriteCreate).ok());
  EXPECT_FALSE(fs::exists("old"));
}

TEST_F(PlatformTest, DeletingAMissingFileIsANotFoundFailure) {
  const Status s = DeleteFile("missing.dat");
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(s.not_found());
  EXPECT_EQ(s.cause(), "No such file or directory");
}

TEST_F(PlatformTest, ReplaceFilePutsOneFileInTheOthersPlace) {
  WriteText("new.tmp", "new");
  WriteText("LIMITS.DAT", "old");
  ASSERT_TRUE(ReplaceFile("new.tmp", "limits.dat").ok());
  EXPECT_EQ(ReadAll("LIMITS.DAT"), "new");
  EXPECT_FALSE(fs::exists("new.tmp"));
}

}  // namespace
}  // namespace tamup::test
