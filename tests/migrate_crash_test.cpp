// A whole migrate (fresh, --add, --replace, --undo) cut by a power loss at
// every call, in every way a file system may keep some calls and lose
// others (crash_states.h), then run again: the next run must end with the
// files the migrate that was not cut ends with, or refuse and lose nothing
// of the old board or of what the new folder held; and a migrate that
// ended keeps its result whatever a cut after it loses.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/support/crash_states.h"
#include "tests/support/migrate_support.h"
#include "tests/support/scratch.h"

namespace tamup::test {
namespace {

namespace fs = std::filesystem;
using crash::FolderImage;

const Bytes* FileIn(const FolderImage& image, const std::string& name) {
  const auto it = image.files.find(name);
  return it != image.files.end() ? &it->second.bytes : nullptr;
}

// The new folder's files of 3.00 in `image`, and whether it holds a record
// of a migrate and a staging.
std::string DataDifference(const FolderImage& want, const FolderImage& got) {
  for (const std::string& name : kMigratedFiles) {
    const Bytes* a = FileIn(want, "new/" + name);
    const Bytes* b = FileIn(got, "new/" + name);
    if ((a == nullptr) != (b == nullptr) || (a != nullptr && *a != *b)) return "new/" + name + " differs";
  }
  const std::string record = "new/tamup-migrate.done/tamup-migrate.rec";
  if ((FileIn(want, record) == nullptr) != (FileIn(got, record) == nullptr)) return record + " is or is not there";
  for (const auto& [name, file] : got.files) {
    if (name.starts_with("new/tamup-migrate.tmp/")) return "the staging is left: " + name;
  }
  return {};
}

// Each file of the new folder as `had` holds it is still there, at its
// place or as the copy the migrate kept of it.
std::string Lost(const FolderImage& had_image, const FolderImage& now) {
  for (const std::string& name : kMigratedFiles) {
    const Bytes* had = FileIn(had_image, "new/" + name);
    if (had == nullptr) continue;
    bool kept = false;
    for (const std::string& at :
         {"new/" + name, "new/tamup-migrate.tmp/kept." + name, "new/tamup-migrate.done/kept." + name}) {
      const Bytes* has = FileIn(now, at);
      kept = kept || (has != nullptr && *has == *had);
    }
    if (!kept) return "new/" + name + " as it was is nowhere";
  }
  return {};
}

// One more user at the end of users.bbs: the old board changed.
void AddOldUser() {
  Bytes users = ReadBytes("old/users.bbs");
  const Bytes last(users.end() - 1024, users.end());
  users.insert(users.end(), last.begin(), last.end());
  WriteBytes("old/users.bbs", users);
}

struct CrashCase {
  const char* name;
  void (*setup)(FaultEnv& env);  // after the sample is in old/ and ref/
  std::vector<std::string> args;
  // What of the new folder a refusal must not lose: the files it held
  // before the run, or (an undo) those before the migrate undone.
  bool before_the_migrate_undone = false;
};

const CrashCase kCases[] = {
    {"Fresh", [](FaultEnv&) {}, {"migrate", "old", "new"}},
    {"Adding", [](FaultEnv&) { fs::copy("ref", "new"); }, {"migrate", "old", "new", "--add"}},
    {"Replacing",
     [](FaultEnv& env) {
       ASSERT_EQ(RunTamup(env, {"migrate", "old", "new"}).status, kExitConverted);
       AddOldUser();
     },
     {"migrate", "old", "new", "--replace"}},
    {"UndoingAnAdd",
     [](FaultEnv& env) {
       fs::copy("ref", "new");
       ASSERT_EQ(RunTamup(env, {"migrate", "old", "new", "--add"}).status, kExitConverted);
     },
     {"migrate", "--undo", "new"},
     true},
};

class MigrateCrashTest : public ScratchTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(MigrateCrashTest, EveryStateACutLeavesIsFinishedOrRefusedLosingNothing) {
  const CrashCase& c = GetParam();
  WriteSampleAndReference();
  c.setup(env());
  const FolderImage before = crash::TakeImage();
  const RunResult clean_run = RunTamup(c.args);
  ASSERT_EQ(clean_run.status, kExitConverted) << clean_run.err;
  const FolderImage clean = crash::TakeImage();
  crash::PutImage(before);

  crash::CrashSweep sweep;
  sweep.args = c.args;
  sweep.leftover = crash::IsLockFile;
  // Undone, the new folder is to hold what it held before the --add, which
  // ref/ holds too.
  FolderImage undone;
  for (const std::string& name : kMigratedFiles) {
    if (const Bytes* bytes = FileIn(before, "ref/" + name)) undone.files["new/" + name].bytes = *bytes;
  }
  sweep.kept = [&](const FolderImage& had, const FolderImage& now) {
    return Lost(c.before_the_migrate_undone ? undone : had, now);
  };
  sweep.allowed = [&clean](const FolderImage&, const FolderImage& after) { return DataDifference(clean, after); };
  const crash::CrashTally tally = crash::SweepCrashStates(sweep);
  std::cout << crash::Summary(std::string("migrate ") + c.name, tally);
  ::testing::Test::RecordProperty("crash_states", static_cast<int>(tally.tried));
  ::testing::Test::RecordProperty("wrong_crash_states", static_cast<int>(tally.wrong));
  EXPECT_GT(tally.tried, 50u);
  EXPECT_EQ(tally.wrong, 0u);
  EXPECT_EQ(tally.undone, 0u);
}

INSTANTIATE_TEST_SUITE_P(Each, MigrateCrashTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tamup::test
