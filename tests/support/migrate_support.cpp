/*
 * Sets up and checks the folders the migrate tests use, by paths relative to the current folder.
 * FolderSnapshot reads a folder into a map, and ExpectSameFolder compares two such maps.
 * ConvertSampleAgain needs the old/ and ref/ that WriteSampleAndReference makes. LeaveHalfMovedIn
 * runs a migrate twice, once to count its renames and once with a chosen one failing.
 */
#include "tests/support/migrate_support.h"

#include <algorithm>
#include <filesystem>

#include "legacy/config.h"
#include "record/record_fields.h"
#include "tests/support/sample_folder.h"

namespace tamup::test {

namespace fs = std::filesystem;

// LeaveHalfMovedIn counts the moved files by this list, so a name missing here shifts the rename
// it makes fail.
const std::vector<std::string> kMigratedFiles = {"msg.dat",      "msg.idx",    "echolink.dat", "file.dat",  "file.idx",
                                                 "fecholnk.dat", "events.dat", "users.dat",    "users.idx", "stats.dat",
                                                 "limits.dat",   "nodes.dat",  "packer.dat"};

std::map<std::string, Bytes> FolderSnapshot(const std::string& folder) {
  std::map<std::string, Bytes> files;
  // The iterator throws on a missing folder, so one that is not there is made to read as an empty
  // one.
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().generic_string();
    // Asked first, as is_regular_file follows a link and would record the content of its target.
    if (entry.is_symlink()) {
      const std::string target = fs::read_symlink(entry.path()).string();
      files[name] = Bytes(target.begin(), target.end());
    } else if (entry.is_regular_file()) {
      files[name] = ReadBytes(name);
    } else {
      files[name + "/"] = {};
    }
  }
  return files;
}

void WriteSampleAndReference() { ConvertSample("old", "ref"); }

// The nodes run goes from outside ref/: from inside, it would take the new
// nodes.dat there for the old node file, which config.dat names by no
// folder.
void ConvertSampleAgain(platform::Env& env) {
  // Made absolute before the current folder changes, since old/ would not be found from inside
  // ref/.
  const std::string from = fs::absolute("old").string() + "/";
  fs::current_path("ref");
  for (const std::string& kind : kSysopOrder) {
    if (kind == "nodes") continue;
    EXPECT_EQ(RunTamup(env, {kind, from}).status, kExitConverted) << kind;
  }
  fs::current_path("..");
  EXPECT_EQ(RunTamup(env, {"nodes", "old/", "ref/"}).status, kExitConverted);
}

std::string LastLine(const RunResult& r) {
  const std::vector<std::string> lines = r.ErrorLines();
  return lines.empty() ? "" : lines.back();
}

bool HasLine(const RunResult& r, const std::string& line) {
  const std::vector<std::string> lines = r.ErrorLines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void ExpectSameFolder(const std::string& folder, const std::string& reference) {
  const auto files = [](const std::string& at) {
    std::map<std::string, Bytes> found;
    for (const auto& [name, bytes] : FolderSnapshot(at)) {
      // Names start with the folder as it was passed, so both folders need their closing slash:
      // new/msg.dat becomes msg.dat, and the migrate's own files match the prefix below.
      const std::string inside = name.substr(at.size());
      if (!inside.starts_with("tamup-migrate.")) found[inside] = bytes;
    }
    return found;
  };
  std::map<std::string, Bytes> got = files(folder);
  const std::map<std::string, Bytes> want = files(reference);
  EXPECT_EQ(got.size(), want.size()) << folder;
  for (const auto& [name, bytes] : want) {
    // Stops at a missing name, as got[name] would add an empty entry for it.
    ASSERT_TRUE(got.count(name)) << folder << name;
    EXPECT_EQ(got[name], bytes) << folder << name;
  }
}

void PutNodeFileDir(const std::string& config_path, const std::string& folder) {
  Bytes config = ReadBytes(config_path);
  constexpr std::size_t kNodeFileDir = OffsetOf(legacy::kConfigFields, &legacy::ConfigBlock::NodeFileDir);
  // Cleared first so that a shorter name leaves no tail of the old one; the new name must fit in
  // these 80 bytes.
  std::fill_n(config.begin() + kNodeFileDir, 80, 0);
  std::copy(folder.begin(), folder.end(), config.begin() + kNodeFileDir);
  WriteBytes(config_path, config);
}

void LeaveHalfMovedIn(FaultEnv& env, const std::vector<std::string>& args, unsigned nth) {
  // The probe runs the same migrate into a copy of the folder to count its
  // renames: the move-in makes the last of them, a file at a time, then
  // the log and the renaming of the staging.
  const std::string to = args[2];
  std::vector<std::string> probe_args = args;
  probe_args[2] = "probe";
  if (fs::exists(to)) fs::copy(to, "probe", fs::copy_options::recursive);
  env.Reset();
  ASSERT_EQ(RunTamup(env, probe_args).status, kExitConverted);
  const unsigned renames = env.Calls(faults::Op::Replace);
  unsigned files = 0;
  for (const std::string& name : kMigratedFiles) files += fs::exists("probe/" + name);
  fs::remove_all("probe");
  env.Reset();
  // With 20 renames and 13 files, the moves are renames 6 to 18, the log is 19 and the staging 20.
  // So nth 1 fails rename 20 - 13 - 2 + 1 = 6, the first move, and nth 2 fails the second, with
  // one file already in.
  env.FailNth(faults::Bit(faults::Op::Replace), renames - files - 2 + nth);
  const RunResult r = RunTamup(env, args);
  env.Reset();
  ASSERT_EQ(r.status, kExitFailed) << r.err;
  ASSERT_TRUE(LastLine(r).find("was stopped before it ended") != std::string::npos) << r.err;
}

std::vector<std::string> MigratedLines(const std::string& to) {
  return {"tamup: migrate: migrated into " + to, "tamup: migrate: every line of it is in " + to +
                                                     "tamup-migrate.log; tamup migrate --undo " + to + " puts " + to +
                                                     " back as it was"};
}

}  // namespace tamup::test
