// tamup migrate never touches what it did not make: an old folder that is,
// or lies in, one of its own folders is refused before anything is written;
// a folder at one of its names that it did not make is left as it is, and
// so is anything in its own folders that it did not put there; a staging it
// cannot explain is refused; the folders it makes are the user's alone; the
// new folder is looked at again once its turns are taken; and every
// rename and delete a promise rests on is synced in its folder before the
// next step.

#include <filesystem>
#include <functional>
#include <map>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "platform/env_wrapper.h"
#include "tests/support/migrate_support.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;

class MigrateSafetyTest : public ScratchTest {};

const std::string kNothingChanged = "tamup: migrate: nothing in new/ was changed";

// ---- an old folder at or inside one of the migrate's own folders ----

struct OwnFolderCase {
  const char* name;
  std::function<void()> setup;  // after the sample is in old/ and new/ exists
  std::vector<std::string> args;
  std::string message;
};

void CopyOldTo(const std::string& folder) {
  fs::create_directories(fs::path(folder).parent_path());
  fs::copy("old", folder, fs::copy_options::recursive);
}

std::string Inside(const std::string& given, const std::string& own, const char* what) {
  return "tamup: " + given + ": is, or lies inside, new/" + own + "/, a folder of migrate's own in new/, which a " +
         "migrate may remove; copy the old " + what + " to a folder of its own";
}

const OwnFolderCase kOwnFolders[] = {
    {"TheStaging",
     [] { CopyOldTo("new/tamup-migrate.tmp"); },
     {"migrate", "new/tamup-migrate.tmp", "new"},
     Inside("new/tamup-migrate.tmp", "tamup-migrate.tmp", "system")},
    {"TheDoneFolder",
     [] { CopyOldTo("new/tamup-migrate.done"); },
     {"migrate", "new/tamup-migrate.done", "new"},
     Inside("new/tamup-migrate.done", "tamup-migrate.done", "system")},
    {"TheStagingInCapitals",
     [] { CopyOldTo("new/TAMUP-MIGRATE.TMP"); },
     {"migrate", "new/TAMUP-MIGRATE.TMP", "new"},
     Inside("new/TAMUP-MIGRATE.TMP", "tamup-migrate.tmp", "system")},
    {"InsideTheStaging",
     [] { CopyOldTo("new/tamup-migrate.tmp/board"); },
     {"migrate", "new/tamup-migrate.tmp/board", "new"},
     Inside("new/tamup-migrate.tmp/board", "tamup-migrate.tmp", "system")},
#ifndef _WIN32
    {"ThroughALink",
     [] {
       CopyOldTo("new/tamup-migrate.done");
       fs::create_directory_symlink(fs::absolute("new/tamup-migrate.done"), "board");
     },
     {"migrate", "board", "new"},
     Inside("board", "tamup-migrate.done", "system")},
#endif
    {"TheNodeFolder",
     [] {
       fs::create_directories("new/tamup-migrate.tmp");
       fs::rename("old/nodes.dat", "new/tamup-migrate.tmp/nodes.dat");
     },
     {"migrate", "old", "new", "--nodes", "new/tamup-migrate.tmp"},
     Inside("new/tamup-migrate.tmp", "tamup-migrate.tmp", "node file")},
};

class MigrateOwnFolderTest : public ScratchTest, public ::testing::WithParamInterface<OwnFolderCase> {};

TEST_P(MigrateOwnFolderTest, IsRefusedBeforeAnythingIsWritten) {
  const OwnFolderCase& c = GetParam();
  WriteSampleAndReference();
  fs::create_directories("new");
  c.setup();
  const auto before = FolderSnapshot();
  for (const bool dry_run : {false, true}) {
    std::vector<std::string> args = c.args;
    if (dry_run) args.push_back("--dry-run");
    const RunResult r = RunTamup(env(), args);
    EXPECT_EQ(r.status, kExitFailed) << r.err;
    EXPECT_EQ(r.ErrorLines(), (std::vector<std::string>{c.message, kNothingChanged}));
    EXPECT_EQ(FolderSnapshot(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Each, MigrateOwnFolderTest, ::testing::ValuesIn(kOwnFolders),
                         [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// The record a migrate keeps holds the old folder's full name whole, so that
// a later migrate knows the board; one too long for it is refused up front
// rather than kept cut, which no later migrate would match.
TEST_F(MigrateSafetyTest, AnOldFolderWhoseFullNameTheRecordCannotKeepIsRefusedBeforeAnythingIsWritten) {
  WriteSampleAndReference();
  std::string deep = "deep";
  while (fs::absolute(deep).string().size() < 1100) deep += "/" + std::string(200, 'd');
  CopyOldTo(deep + "/old");
  const std::size_t length = fs::absolute(deep + "/old").string().size();
  const auto before = FolderSnapshot();
  const RunResult r = RunTamup(env(), {"migrate", deep + "/old", "new"});
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_EQ(r.ErrorLines(), (std::vector<std::string>{
                                "tamup: " + deep + "/old/: has a full name of " + std::to_string(length) +
                                    " characters, more than the 1023 that the migrate's record keeps; move the old "
                                    "system to a folder of a shorter name",
                                "tamup: migrate: nothing in new/ was changed"}));
  EXPECT_EQ(FolderSnapshot(), before);
}
#endif

// ---- something at one of the migrate's names that it did not make ----

struct ForeignCase {
  const char* name;
  std::function<void(FaultEnv&)> setup;  // after the sample is in old/ and kept/letter.txt is written
  std::vector<std::string> args;
  std::string message;
};

// A staging of the migrate's own, as a migrate whose kind failed and that
// could then delete nothing leaves it.
void LeaveOwnStaging(FaultEnv& env) {
  env.FailOpensOf("tamup-migrate.tmp/packer.dat");
  env.FailFromNth(faults::Bit(faults::Op::Delete), 1);
  const RunResult r = RunTamup(env, {"migrate", "old", "new"});
  env.Reset();
  ASSERT_EQ(r.status, kExitFailed) << r.err;
  ASSERT_TRUE(Exists("new/tamup-migrate.tmp/tamup-migrate.own")) << r.err;
  for (const auto& entry : fs::directory_iterator("new")) {
    if (entry.path().extension() == ".lck") fs::remove(entry.path());
  }
}

const ForeignCase kForeign[] = {
    {"AStagingWithoutItsMarker",
     [](FaultEnv&) { fs::copy("kept", "new/tamup-migrate.tmp"); },
     {"migrate", "old", "new"},
     "tamup: new/tamup-migrate.tmp/: is no staging tamup made (it holds no tamup-migrate.own); a migrate needs "
     "that name for its staging: move it out of new/"},
    {"ADoneFolderWithoutItsMarker",
     [](FaultEnv&) { fs::copy("kept", "new/tamup-migrate.done"); },
     {"migrate", "old", "new"},
     "tamup: new/tamup-migrate.done/: is no folder tamup made; a migrate keeps its record under that name: move it "
     "out of new/"},
    {"AFileInItsOwnStaging",
     [](FaultEnv& env) {
       LeaveOwnStaging(env);
       fs::copy_file("kept/letter.txt", "new/tamup-migrate.tmp/letter.txt");
     },
     {"migrate", "old", "new"},
     "tamup: new/tamup-migrate.tmp/: holds letter.txt, which tamup did not make; they were left there"},
#ifndef _WIN32
    {"ALinkAtTheStaging",
     [](FaultEnv&) { fs::create_directory_symlink(fs::absolute("kept"), "new/tamup-migrate.tmp"); },
     {"migrate", "old", "new"},
     "tamup: new/tamup-migrate.tmp/: is a link; a migrate needs that name for its staging: move it out of new/"},
    {"ALinkAtTheDoneFolder",
     [](FaultEnv&) { fs::create_directory_symlink(fs::absolute("kept"), "new/tamup-migrate.done"); },
     {"migrate", "old", "new"},
     "tamup: new/tamup-migrate.done/: is no folder tamup made; a migrate keeps its record under that name: move it "
     "out of new/"},
    {"ALinkAtTheStagingOfADryRun",
     [](FaultEnv& env) {
       fs::create_directory_symlink(fs::absolute("kept"), "new.tamup-dry-run-" + std::to_string(env.ProcessId()));
     },
     {"migrate", "old", "new", "--dry-run"},
     "tamup: new.tamup-dry-run-" + std::to_string(platform::Env::Default().ProcessId()) +
         "/: is already there; the migrate makes a folder of its own only where nothing stands, so move that away"},
#endif
};

class MigrateForeignTest : public ScratchTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(MigrateForeignTest, IsLeftAsItIsAndTheMigrateRefused) {
  const ForeignCase& c = GetParam();
  WriteSampleAndReference();
  fs::create_directories("new");
  fs::create_directories("kept");
  WriteBytes("kept/letter.txt", Bytes{'k', 'e', 'e', 'p'});
  c.setup(env());
  const auto before = FolderSnapshot();
  const RunResult r = RunTamup(env(), c.args);
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_EQ(r.ErrorLines().front(), c.message) << r.err;
  EXPECT_EQ(LastLine(r), kNothingChanged);
  auto after = FolderSnapshot();
  // Of its own staging the migrate removes what its marker lists.
  if (std::string(c.name) == "AFileInItsOwnStaging") {
    EXPECT_TRUE(after.count("./new/tamup-migrate.tmp/letter.txt"));
    EXPECT_FALSE(after.count("./new/tamup-migrate.tmp/msg.dat"));
  } else {
    EXPECT_EQ(after, before);
  }
  EXPECT_EQ(ReadBytes("kept/letter.txt"), (Bytes{'k', 'e', 'e', 'p'}));
}

INSTANTIATE_TEST_SUITE_P(Each, MigrateForeignTest, ::testing::ValuesIn(kForeign),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a staging the folders cannot explain ----

// A move-in stopped after msg.dat, whose staged users.dat is then lost:
// the record says it was staged, and neither folder holds it.
TEST_F(MigrateSafetyTest, AStagingTheFoldersCannotExplainIsRefusedNamingBothAndWhatToDo) {
  WriteSampleAndReference();
  LeaveHalfMovedIn(env(), {"migrate", "old", "new"});
  fs::remove("new/tamup-migrate.tmp/users.dat");
  const auto before = FolderSnapshot();
  const RunResult r = RunTamup(env(), {"migrate", "old", "new"});
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_EQ(r.ErrorLines(),
            (std::vector<std::string>{
                "tamup: new/: a migrate from " + platform::FullName(env(), "old/") +
                    " was stopped while it moved its files in, but users.dat is neither in new/tamup-migrate.tmp/ "
                    "nor in new/ as that migrate staged it, which no stop of a migrate leaves; nothing was changed. "
                    "tamup migrate --undo new/ puts back the files already moved in, and the migrate can then be "
                    "run again; new/tamup-migrate.tmp/tamup-migrate.rec (tamdump shows it) lists each file as that "
                    "migrate staged it and found it",
                kNothingChanged}));
  EXPECT_EQ(FolderSnapshot(), before);
  // As it says: the undo leaves the new folder as it was, and the migrate
  // then runs.
  ASSERT_EQ(RunTamup(env(), {"migrate", "--undo", "new"}).status, kExitConverted);
  for (const std::string& name : kMigratedFiles) EXPECT_FALSE(Exists("new/" + name)) << name;
  EXPECT_EQ(RunTamup(env(), {"migrate", "old", "new"}).status, kExitConverted);
  ExpectSameFolder("new/", "ref/");
}

// ---- the new folder looked at again once the turns are taken ----

// A run of a single kind that writes into the new folder between its
// making and the migrate's taking its turns, as the first call after the
// making lets it.
class RacingEnv final : public platform::EnvWrapper {
 public:
  explicit RacingEnv(platform::Env& target) : EnvWrapper(target) {}
  int MakeFolder(const std::string& name) override {
    const int made = EnvWrapper::MakeFolder(name);
    if (made == 0 && !raced_) {
      raced_ = true;
      result_ = RunTamup(target(), {"msg", "old/", "new/"});
    }
    return made;
  }
  const RunResult& result() const { return result_; }

 private:
  bool raced_ = false;
  RunResult result_;
};

TEST_F(MigrateSafetyTest, ARunThatWritesIntoTheNewFolderBeforeTheTurnsAreTakenIsSeen) {
  WriteSampleAndReference();
  RacingEnv racing(env());
  const RunResult r = RunTamup(racing, {"migrate", "old", "new"});
  ASSERT_EQ(racing.result().status, kExitConverted) << racing.result().err;
  EXPECT_EQ(r.status, kExitFailed) << r.err;
  EXPECT_EQ(r.ErrorLines().front(),
            "tamup: new: already holds a system of 3.00 (msg.dat: 9 records, msg.idx: 9 records) that no migrate "
            "recorded. If it is the board of old, converted before, it is there already, and a migrate would hold "
            "it twice; if it is another board, give --add to add this one to it");
  EXPECT_EQ(ReadBytes("new/msg.dat"), ReadBytes("ref/msg.dat"));
  EXPECT_EQ(ReadBytes("new/msg.idx"), ReadBytes("ref/msg.idx"));
  EXPECT_FALSE(Exists("new/users.dat"));
}

// ---- the folders it makes, and the order of its syncs ----

// The calls that change names, in order, each with its folder; and the
// permissions of each folder as it was made.
class NamesEnv final : public platform::EnvWrapper {
 public:
  explicit NamesEnv(platform::Env& target) : EnvWrapper(target) {}
  int MakeFolder(const std::string& name) override {
    const int made = EnvWrapper::MakeFolder(name);
    if (made == 0) {
      calls.push_back("make " + Bare(name));
      made_[Bare(name)] = fs::status(Bare(name)).permissions();
    }
    return made;
  }
  int Rename(const std::string& from, const std::string& to) override {
    calls.push_back("rename " + Bare(from) + " " + Bare(to));
    return EnvWrapper::Rename(from, to);
  }
  int SyncFolder(const std::string& name) override {
    calls.push_back("sync " + Bare(name));
    return EnvWrapper::SyncFolder(name);
  }
  const std::map<std::string, fs::perms>& made() const { return made_; }
  std::vector<std::string> calls;

 private:
  static std::string Bare(const std::string& name) {
    std::string bare = fs::path(name).lexically_normal().generic_string();
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    return bare;
  }
  std::map<std::string, fs::perms> made_;
};

#ifndef _WIN32
TEST_F(MigrateSafetyTest, EveryFolderItMakesIsTheUsersAloneWhateverTheUmask) {
  WriteSampleAndReference();
  const mode_t umask = ::umask(0);
  NamesEnv names(env());
  const RunResult real = RunTamup(names, {"migrate", "old", "new"});
  const RunResult dry = RunTamup(names, {"migrate", "old", "other", "--dry-run"});
  const RunResult kept = RunTamup(names, {"migrate", "old", "other", "--dry-run", "--keep", "kept"});
  ::umask(umask);
  ASSERT_EQ(real.status, kExitConverted) << real.err;
  ASSERT_EQ(dry.status, kExitConverted) << dry.err;
  ASSERT_EQ(kept.status, kExitConverted) << kept.err;
  const std::string dry_staging = "other.tamup-dry-run-" + std::to_string(env().ProcessId());
  std::map<std::string, fs::perms> expected;
  for (const std::string folder : {"new", "new/tamup-migrate.tmp", dry_staging.c_str(), "kept"}) {
    expected[folder] = fs::perms::owner_all;
  }
  EXPECT_EQ(names.made(), expected);
  EXPECT_EQ(fs::status("new").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status("new/tamup-migrate.done").permissions(), fs::perms::owner_all);
}
#endif

// The promises: the new folder's name outlasts a power cut before anything
// is written into it; the record of the staging is on disk, under its
// name, before the first move, and so are the staging's files and the
// staging's own name; every move is on disk before the staging is renamed
// the done folder, and that rename before the migrate says it is done.
TEST_F(MigrateSafetyTest, EachRenameAPromiseRestsOnIsSyncedInItsFolderInTheOrderThePromiseNeeds) {
  WriteSampleAndReference();
  NamesEnv names(env());
  const RunResult r = RunTamup(names, {"migrate", "old", "new"});
  ASSERT_EQ(r.status, kExitConverted) << r.err;
  const std::vector<std::string>& calls = names.calls;
  const auto at = [&](const std::string& call, std::size_t from = 0) {
    const auto found = std::find(calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end(), call);
    EXPECT_NE(found, calls.end()) << call;
    return static_cast<std::size_t>(found - calls.begin());
  };
  const std::size_t made = at("make new");
  EXPECT_EQ(calls[made + 1], "sync .");
  const std::size_t sealed =
      at("rename new/tamup-migrate.tmp/tamup-migrate.rec.tmp new/tamup-migrate.tmp/tamup-migrate.rec");
  // Before the record: the staging's entries, and its name in new/.
  EXPECT_LT(at("sync new/tamup-migrate.tmp", at("make new/tamup-migrate.tmp") + 1), sealed);
  EXPECT_LT(at("sync new"), sealed);
  EXPECT_EQ(calls[sealed + 1], "sync new/tamup-migrate.tmp");
  const std::size_t first_move = at("rename new/tamup-migrate.tmp/msg.dat new/msg.dat");
  EXPECT_GT(first_move, sealed + 1);
  const std::size_t last_move = at("rename new/tamup-migrate.tmp/tamup-migrate.log new/tamup-migrate.log");
  const std::size_t done = at("rename new/tamup-migrate.tmp new/tamup-migrate.done");
  EXPECT_LT(at("sync new", last_move), done);
  EXPECT_EQ(calls[done + 1], "sync new");
  EXPECT_EQ(LastLine(r), MigratedLines("new/").back());
}

}  // namespace
}  // namespace tamup::test
