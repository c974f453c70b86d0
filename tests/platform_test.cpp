#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "platform/file.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

using namespace platform;
namespace fs = std::filesystem;

std::string ReadAll(const std::string& name) {
  File file;
  EXPECT_TRUE(file.Open(Env::Default(), name, kReadOnly).ok()) << name;
  std::uint8_t buffer[256];
  std::size_t got = 0;
  EXPECT_TRUE(file.Read(buffer, got).ok());
  return std::string(reinterpret_cast<char*>(buffer), got);
}

void WriteText(const std::string& name, const std::string& text) { WriteBytes(name, Bytes(text.begin(), text.end())); }

std::set<std::string> Listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// The folder as the sysop types it: absolute, with backslashes and a closing
// one (on Windows it then begins with the drive letter).
std::string TypedBySysop(const fs::path& folder) {
  std::string text = folder.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text + "\\";
}

class PlatformTest : public ScratchTest {};

TEST_F(PlatformTest, BackslashAndSlashBothSeparateNames) {
  fs::create_directories("sub/dir");
  File file;
  ASSERT_TRUE(file.Open(env(), "sub\\dir/new.dat", kReadWriteCreate).ok());
  const std::uint8_t data[] = {1, 2, 3};
  ASSERT_TRUE(file.Write(data).ok());
  ASSERT_TRUE(file.Close().ok());
  EXPECT_EQ(ReadBytes("sub/dir/new.dat"), (Bytes{1, 2, 3}));
}

TEST_F(PlatformTest, NamesAreMatchedWithoutRegardToCaseWhenNotFoundAsWritten) {
  fs::create_directories("OLD");
  WriteText("OLD/CONFIG.DAT", "upper");
  EXPECT_EQ(ReadAll("old\\config.dat"), "upper");
  EXPECT_EQ(ReadAll(env().ResolveName((folder() / "old/Config.Dat").string())), "upper");
}

TEST_F(PlatformTest, ACreatedFileGetsItsNameAsWrittenInsideAFolderFoundByCase) {
  fs::create_directories("New");
  File file;
  ASSERT_TRUE(file.Open(env(), "new\\Msg.Dat", kReadWriteCreate).ok());
  ASSERT_TRUE(file.Close().ok());
  EXPECT_EQ(Listing(folder()), std::set<std::string>{"New"});
  EXPECT_EQ(Listing(folder() / "New"), std::set<std::string>{"Msg.Dat"});
}

TEST_F(PlatformTest, AFolderTypedTheWayTheSysopTypesItIsFound) {
  fs::create_directories("old");
  WriteText("old/config.dat", std::string(8192, '\0'));
  const std::string from = TypedBySysop(folder()) + "OLD\\";
#ifdef _WIN32
  ASSERT_TRUE(std::isalpha(static_cast<unsigned char>(from[0])) && from.compare(1, 2, ":\\") == 0) << from;
#endif
  EXPECT_TRUE(platform::Exists(env(), from + "CONFIG.DAT")) << from;
  const RunResult r = RunTamup({"limits", from, TypedBySysop(folder()) + "NEW\\"});
  EXPECT_EQ(r.status, kExitConverted);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadBytes("limits.dat").size(), 11u * 132u);
}

#ifndef _WIN32
// Only a file system that tells case apart can hold both names.
TEST_F(PlatformTest, AnExactMatchIsPreferredOverOneThatDiffersInCase) {
  WriteText("a.dat", "lower");
  WriteText("A.DAT", "upper");
  EXPECT_EQ(ReadAll("a.dat"), "lower");
  EXPECT_EQ(ReadAll("A.DAT"), "upper");
}
#endif

constexpr OpenMode kHold{.access = Access::ReadWrite, .create = true, .sharing = Sharing::Exclusive};
constexpr OpenMode kLock{.access = Access::ReadWrite, .create = true, .truncate = true, .sharing = Sharing::Exclusive};

// Windows applies the holder's "deny read and write" to every other open;
// a POSIX lock binds only other exclusive opens.
// While lock.new is held, an exclusive truncating open is refused as busy
// and empties nothing, while a reader may still open it (on every platform,
// so that whoever waits can read who holds a lock); once `release` lets go
// of it, the same open succeeds.
void ExpectRefusedUntilReleased(const std::function<void()>& release) {
  File second;
  const Status refused = second.Open(Env::Default(), "lock.new", kLock);
  EXPECT_FALSE(refused.ok());
  EXPECT_TRUE(refused.busy()) << refused.cause();
  EXPECT_EQ(refused.path(), "lock.new");
  {
    File shared;
    EXPECT_TRUE(shared.Open(Env::Default(), "lock.new", kReadOnly).ok());
  }

  release();
  EXPECT_EQ(ReadAll("lock.new"), "held content");
  ASSERT_TRUE(second.Open(Env::Default(), "lock.new", kLock).ok());
  std::uint64_t length = 1;
  ASSERT_TRUE(second.Length(length).ok());
  EXPECT_EQ(length, 0u) << "once held, the truncating open empties it";
}

#ifdef _WIN32
// A file that another program holds open (the BBS) is named as such.
TEST_F(PlatformTest, AFileAnotherProgramHoldsOpenIsSaidToBeOpenThere) {
  WriteText("users.bbs", "held content");
  File held;
  ASSERT_TRUE(held.Open(env(), "users.bbs", kHold).ok());
  File second;
  const Status refused = second.Open(env(), "users.bbs", kReadWriteCreate);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.cause(), "another program has it open (sharing violation)");
}
#endif

TEST_F(PlatformTest, AnExclusiveOpenIsRefusedWhileAnotherHandleHoldsTheFile) {
  WriteText("lock.new", "held content");
  File held;
  ASSERT_TRUE(held.Open(env(), "lock.new", kHold).ok());
  ExpectRefusedUntilReleased([&] { EXPECT_TRUE(held.Close().ok()); });
}

#ifndef _WIN32
TEST_F(PlatformTest, AnExclusiveOpenIsRefusedWhileAnotherProcessHoldsTheFile) {
  WriteText("lock.new", "held content");
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    File held;
    char c = held.Open(env(), "lock.new", kHold).ok() ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  ExpectRefusedUntilReleased([&] {
    (void)!::write(release[1], &c, 1);
    int status = 0;
    ::waitpid(child, &status, 0);
  });
}
#endif

TEST_F(PlatformTest, InjectedFailuresAreReportedAsResults) {
  File file;
  ASSERT_TRUE(file.Open(env(), "out.dat", kReadWriteCreate).ok());
  const std::uint8_t record[8] = {1, 2, 3, 4, 5, 6, 7, 8};

  env().FailNth(faults::Bit(faults::Op::Write), 2);
  EXPECT_TRUE(file.Write(record).ok());
  const Status failed = file.Write(record);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.path(), "out.dat");
  EXPECT_EQ(failed.cause(), "Input/output error");
  EXPECT_TRUE(file.Write(record).ok()) << "only the nth call fails";

  env().FailNth(faults::Bit(faults::Op::Write), 1, faults::Kind::ShortWrite);
  EXPECT_FALSE(file.Write(record).ok());
  std::uint64_t length = 0;
  ASSERT_TRUE(file.Length(length).ok());
  EXPECT_EQ(length, 8u + 8u + 5u) << "a short write stores all but three bytes";

  env().FailOpensOf("CONFIG.DAT");
  File config;
  EXPECT_FALSE(config.Open(env(), "old/config.dat", kReadWriteCreate).ok());
  EXPECT_FALSE(fs::exists("old"));
}

// A file makes each of its calls through the Env it was opened with, one
// call of the Env for each of its own, and so do the delete and the replace
// of a file by name and the making and removing of a folder: the Env a test
// hands a run sees every one. A hint to
// begin writing back goes through it as well, as no call a fault can hit.
TEST_F(PlatformTest, EveryCallOfAFileGoesThroughTheEnvItWasOpenedWith) {
  using faults::Op;
  env().NoteWrites();
  File file;
  ASSERT_TRUE(file.Open(env(), "out.dat", kReadWriteCreate).ok());
  const std::uint8_t record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(file.Write(record).ok());
  ASSERT_TRUE(file.Seek(0, Origin::Start).ok());
  std::uint64_t at = 1, length = 0;
  ASSERT_TRUE(file.Tell(at).ok());
  EXPECT_EQ(at, 0u);
  ASSERT_TRUE(file.Length(length).ok());
  EXPECT_EQ(length, 8u);
  std::uint8_t back[16] = {};
  std::size_t got = 0;
  ASSERT_TRUE(file.Read(back, got).ok());
  EXPECT_EQ(got, 8u) << "a read to the end of the file is one call";
  ASSERT_TRUE(file.Truncate(4).ok());
  file.StartWriteback(0, 4096);
  ASSERT_TRUE(file.Sync().ok());
  ASSERT_TRUE(file.Close().ok());
  const std::vector<faults::WritebackNote> hints = env().NotedWritebacks();
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints[0].name, "out.dat");
  EXPECT_EQ(hints[0].offset, 0u);
  EXPECT_EQ(hints[0].length, 4096u);
  EXPECT_EQ(hints[0].file_length, 4u);
  EXPECT_EQ(ReadBytes("out.dat"), (Bytes{1, 2, 3, 4})) << "a hint past the end changes nothing";
  ASSERT_TRUE(ReplaceFile(env(), "out.dat", "kept.dat").ok());
  ASSERT_TRUE(DeleteFile(env(), "kept.dat").ok());
  ASSERT_TRUE(MakeFolder(env(), "made").ok());
  ASSERT_TRUE(SyncFolder(env(), "made").ok());
  std::vector<std::string> names;
  ASSERT_TRUE(ListFolder(env(), "made", names).ok());
  EXPECT_EQ(names, std::vector<std::string>{});
  ASSERT_TRUE(RemoveFolder(env(), "made").ok());
  EXPECT_FALSE(platform::Exists(env(), "made"));
  for (const Op op : {Op::Open, Op::Read, Op::Write, Op::Seek, Op::Tell, Op::Length, Op::Truncate, Op::Sync, Op::Close,
                      Op::Delete, Op::Replace, Op::MakeFolder, Op::RemoveFolder, Op::SyncFolder, Op::Stat, Op::List}) {
    EXPECT_EQ(env().Calls(op), 1u) << "operation " << static_cast<unsigned>(op);
  }
  EXPECT_EQ(env().Calls(faults::kAllOps), 16u);

  // A file destroyed while open lets go of it through its Env too, as no
  // call a fault can hit.
  {
    File held;
    ASSERT_TRUE(held.Open(env(), "held.dat", kReadWriteCreate).ok());
  }
  EXPECT_EQ(env().Calls(Op::Close), 1u);
  EXPECT_TRUE(DeleteFile(env(), "held.dat").ok()) << "closed, so deleted also where an open file is not";
}

TEST_F(PlatformTest, AFileNeverOpenedFailsItsCallsAndAsksNoEnv) {
  env().NoteWrites();
  File file;
  file.StartWriteback(0, 1);
  std::uint64_t length = 0;
  const Status s = file.Length(length);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.os_error(), EBADF);
  EXPECT_FALSE(file.Write(std::vector<std::uint8_t>{1}).ok());
  EXPECT_TRUE(file.Close().ok()) << "nothing to close";
  EXPECT_EQ(env().Calls(faults::kAllOps), 0u);
  EXPECT_TRUE(env().NotedWritebacks().empty());
}

#ifndef _WIN32
// A stop ends the process where it stands, as a kill would: before the
// armed write, or after all but a few of its bytes.
TEST_F(PlatformTest, AStopFaultEndsTheProcessBeforeOrInTheMiddleOfAWrite) {
  const std::uint8_t record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const auto& [kind, kept] : {std::pair{faults::Kind::Stop, 8u}, std::pair{faults::Kind::StopMidWrite, 13u}}) {
    fs::remove("out.dat");
    const pid_t child = ::fork();
    if (child == 0) {
      File file;
      if (!file.Open(env(), "out.dat", kReadWriteCreate).ok()) std::_Exit(1);
      env().FailNth(faults::Bit(faults::Op::Write), 2, kind);
      (void)file.Write(record);
      (void)file.Write(record);
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == faults::kStoppedStatus);
    EXPECT_EQ(fs::file_size("out.dat"), kept);
  }
}
#endif

// A device never ends and a fifo holds an open until someone writes to it:
// no open takes either, for reading or writing.
TEST_F(PlatformTest, ADeviceIsNoPlainFileAndIsRefused) {
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  for (const OpenMode mode : {kReadOnly, kReadWriteCreate, OpenMode{.access = Access::Write}}) {
    File file;
    const Status s = file.Open(env(), device, mode);
    EXPECT_FALSE(s.ok());
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(s.path(), device);
    EXPECT_EQ(s.cause(), "is not a plain file; refused");
  }
}

// As the read-only mark on DOS and Windows, also for the superuser.
TEST_F(PlatformTest, AFileMarkedReadOnlyIsOpenedForReadingOnly) {
  WriteText("kept.dat", "kept");
  fs::permissions("kept.dat", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  for (const OpenMode mode : {kReadWriteCreate, OpenMode{.access = Access::Write, .truncate = true}}) {
    File file;
    const Status s = file.Open(env(), "kept.dat", mode);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.cause(), "Permission denied");
  }
  EXPECT_EQ(ReadAll("kept.dat"), "kept");
  fs::permissions("kept.dat", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(PlatformTest, DeletingAMissingFileIsANotFoundFailure) {
  const Status s = DeleteFile(env(), "missing.dat");
  EXPECT_FALSE(s.ok());
  EXPECT_TRUE(s.not_found());
  EXPECT_EQ(s.cause(), "No such file or directory");
}

// What stands at a name, as Stat tells it: nothing (no failure), a plain
// file with its size, a folder, and a link by what it leads to, or by
// nothing when it leads nowhere.
TEST_F(PlatformTest, StatTellsWhatStandsAtAName) {
  WriteText("seven.dat", "1234567");
  fs::create_directories("folder");
  NameInfo info;
  ASSERT_TRUE(StatName(env(), "missing.dat", info).ok());
  EXPECT_EQ(info.type, NameType::Missing);
  ASSERT_TRUE(StatName(env(), "SEVEN.DAT", info).ok()) << "found without regard to case";
  EXPECT_EQ(info.type, NameType::File);
  EXPECT_EQ(info.size, 7u);
  EXPECT_FALSE(info.link);
  EXPECT_GT(info.modified, 1'600'000'000);
  ASSERT_TRUE(StatName(env(), "folder/", info).ok());
  EXPECT_EQ(info.type, NameType::Folder);
  EXPECT_TRUE(IsFolder(env(), "folder"));
  EXPECT_TRUE(IsPlainFile(env(), "seven.dat"));
  EXPECT_FALSE(IsPlainFile(env(), "folder"));
#ifndef _WIN32
  fs::create_symlink("seven.dat", "link.dat");
  fs::create_symlink("nowhere.dat", "dangling.dat");
  ASSERT_TRUE(StatName(env(), "link.dat", info).ok());
  EXPECT_TRUE(info.link);
  EXPECT_EQ(info.type, NameType::File);
  EXPECT_EQ(info.size, 7u);
  ASSERT_TRUE(StatName(env(), "dangling.dat", info).ok());
  EXPECT_TRUE(info.link);
  EXPECT_EQ(info.type, NameType::Other);
  EXPECT_TRUE(Exists(env(), "dangling.dat"));
  EXPECT_TRUE(SameFile(env(), "link.dat", "./Seven.dat"));
  EXPECT_EQ(LinkTarget(env(), "link.dat"), "seven.dat");
#endif
  EXPECT_TRUE(SameFolder(env(), "folder", "./folder/"));
  EXPECT_FALSE(SameFile(env(), "seven.dat", "missing.dat"));
}

// A folder the program makes is its own: for this user alone, and made
// only where nothing stood, so that it never fills a folder someone put in
// its way, nor one a link at the name leads to.
TEST_F(PlatformTest, AFolderIsMadeForThisUserAloneAndOnlyWhereNothingStands) {
  ASSERT_TRUE(MakeFolder(env(), "made/").ok());
#ifndef _WIN32
  EXPECT_EQ(fs::status("made").permissions() & fs::perms::all, fs::perms::owner_all);
  fs::create_directories("elsewhere");
  fs::create_directory_symlink("elsewhere", "planted");
  const Status planted = MakeFolder(env(), "planted");
  EXPECT_EQ(planted.code(), Code::Exists);
  EXPECT_TRUE(fs::is_empty("elsewhere"));
#endif
  const Status again = MakeFolder(env(), "made");
  EXPECT_EQ(again.code(), Code::Exists);
  EXPECT_EQ(again.path(), "made");
  WriteText("file", "x");
  EXPECT_EQ(MakeFolder(env(), "file").code(), Code::Exists);
  ASSERT_TRUE(SyncFolder(env(), "made").ok());
  ASSERT_TRUE(SyncFolder(env(), "").ok()) << "the current folder";
  EXPECT_EQ(SyncFolder(env(), "missing").code(), Code::NotFound);
}

TEST_F(PlatformTest, AFailureIsSortedByWhatTheCallerDecidesBy) {
  EXPECT_EQ(Status::Failed("x", "y", ENOENT).code(), Code::NotFound);
  EXPECT_EQ(Status::Failed("x", "y", EEXIST).code(), Code::Exists);
  EXPECT_EQ(Status::Failed("x", "y", EBUSY).code(), Code::Busy);
  EXPECT_EQ(Status::Failed("x", "y", EACCES).code(), Code::Denied);
  EXPECT_EQ(Status::Failed("x", "y", ENOSPC).code(), Code::NoSpace);
  EXPECT_EQ(Status::Failed("x", "y", EIO).code(), Code::IO);
  EXPECT_EQ(Status::Failed("x", "the record is cut short").code(), Code::Damaged);
  EXPECT_EQ(Status::Failed("x", "y", EIO).os_error(), EIO);
  EXPECT_TRUE(Status::Ok().ok());
}

TEST_F(PlatformTest, ThisProcessLivesAndANumberNoProcessHasDoesNot) {
  EXPECT_TRUE(env().ProcessLives(env().ProcessId()));
  EXPECT_FALSE(env().ProcessLives(0));
#ifndef _WIN32
  const pid_t child = ::fork();
  if (child == 0) std::_Exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(env().ProcessLives(static_cast<std::uint32_t>(child))) << "gone once reaped";
#endif
}

// A file is named as it stands on disk, with the platform's separator,
// whatever the spelling the program formed its name in.
TEST_F(PlatformTest, AFileIsNamedAsItIsOnDisk) {
  fs::create_directories("upper/NODES");
  WriteText("upper/NODES/Nodes.Dat", "n");
  WriteText("upper/SYSMSG.DAT", "m");
  File file;
  ASSERT_TRUE(file.Open(env(), "upper\\nodes\\nodes.dat", kReadOnly).ok());
  EXPECT_EQ(file.name(), Native("upper/NODES/Nodes.Dat"));
  const Status s = file.Open(env(), "upper/nodes/missing.dat", kReadOnly);
  EXPECT_EQ(s.path(), Native("upper/NODES/missing.dat")) << "the parts that are there as they are";
#ifndef _WIN32
  ASSERT_TRUE(file.Open(env(), "upper/sysmsg.dat", kReadOnly).ok());
  EXPECT_EQ(file.name(), "upper/SYSMSG.DAT");
#endif
}

// A fault can persist, as on a disk gone bad, and a test can raise an
// interrupt at a call of its choosing, as the sysop's Ctrl-C would.
TEST_F(PlatformTest, AFaultCanPersistAndAnInterruptComeAtAChosenCall) {
  env().FailFromNth(faults::Bit(faults::Op::Stat), 2);
  NameInfo info;
  EXPECT_TRUE(StatName(env(), "a", info).ok());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(StatName(env(), "a", info).code(), Code::IO);
  EXPECT_FALSE(IsFolder(env(), ".")) << "a name that cannot be looked at is, to the conveniences, not there";

  env().InterruptAtNth(faults::Bit(faults::Op::Stat), 2, SIGTERM);
  env().CatchInterrupts();
  EXPECT_TRUE(StatName(env(), "a", info).ok());
  EXPECT_EQ(env().Interrupted(), 0);
  EXPECT_TRUE(StatName(env(), "a", info).ok()) << "the call that raises it goes through";
  EXPECT_EQ(env().Interrupted(), SIGTERM);
  env().Reset();
  EXPECT_EQ(env().Interrupted(), 0);
}

TEST_F(PlatformTest, ReplaceFilePutsOneFileInTheOthersPlace) {
  WriteText("new.tmp", "new");
  WriteText("LIMITS.DAT", "old");
  ASSERT_TRUE(ReplaceFile(env(), "new.tmp", "limits.dat").ok());
  EXPECT_EQ(ReadAll("LIMITS.DAT"), "new");
  EXPECT_FALSE(fs::exists("new.tmp"));
}

}  // namespace
}  // namespace tamup::test
