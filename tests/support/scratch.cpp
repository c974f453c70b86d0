/*
 * Gives each test a folder of its own, runs the program in-process with its output captured, and
 * reads, writes and compares files of fixed-size records. The sweeps build on these: a first run
 * counts or notes the calls made through the FaultEnv, then each round restores the files, resets
 * the environment, arms one fault and hands over to the test's check. A stop that ends the process
 * happens in a forked child, which shares the folder, so the test process survives to look at the
 * files. Relative names depend on the current directory, which SetUp and TearDown switch for the
 * whole process.
 */
#include "tests/support/scratch.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <random>
#include <regex>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tamup::test {

// Empty lines are kept and a last line without a newline counts: "a\n\nb" gives "a", "" and "b",
// while an empty err gives no lines.
std::vector<std::string> RunResult::ErrorLines() const {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

RunResult RunTamup(const std::vector<std::string>& args, Edition edition) {
  FaultEnv env;
  return RunTamup(env, args, edition);
}

RunResult RunTamup(platform::Env& env, const std::vector<std::string>& args, Edition edition) {
  std::ostringstream out, err;
  RunResult result;
  result.status = RunProgram(args, edition, out, err, env);
  result.out = out.str();
  result.err = err.str();
  static const std::regex kSummary("(^|\n)(tamup(240)?: [a-z]+: [^\n]*; (no warnings|1 warning|[0-9]+ warnings))\n$");
  // Group 2 begins after the newline that ends the line before, so erasing from its position
  // leaves that line whole. The summary is copied out before the erase, since `found` refers into
  // err.
  if (std::smatch found; std::regex_search(result.err, found, kSummary)) {
    result.summary = found[2];
    result.err.erase(static_cast<std::size_t>(found.position(2)));
  }
  return result;
}

std::string WithoutHeldKeys(const std::string& err) {
  static const std::regex kHeld(
      "tamup: warning: [^\n]*: already held [0-9]+ of the [0-9]+ [a-z ]+ added; an earlier "
      "run may have converted them\n");
  // The pattern takes the newline along with the line, so what is left compares equal to the
  // output of a run that never gave the warning.
  return std::regex_replace(err, kHeld, "");
}

RunResult ForgetLeftLocks(RunResult result) {
  const std::string kWarning = ": warning: ";
  const std::string kLeft = ".lck: could not be deleted (";
  std::string kept;
  for (const std::string& line : result.ErrorLines()) {
    const std::size_t warning = line.find(kWarning);
    const std::size_t left = line.find(kLeft);
    if (warning == std::string::npos || left == std::string::npos) {
      kept += line + "\n";
      continue;
    }
    // The 4 keeps ".lck" in the name. For "tamup: warning: a.lck: could not be deleted ("
    // `warning` is 5, `name` 16 and `left` 17, so substr takes 5 characters, "a.lck".
    const std::size_t name = warning + kWarning.size();
    // The name is taken as the run printed it, so a relative one needs the current directory to be
    // the one the run had.
    std::filesystem::remove(line.substr(name, left + 4 - name));
    ++result.left_locks;
  }
  result.err = kept;
  return result;
}

bool ReplacedButNotSynced(const RunResult& result) {
  return result.status == 2 && result.err.find(": is the new file, but ") != std::string::npos &&
         result.err.find("could not be synced") != std::string::npos;
}

// In one read: some tests read files of many megabytes, also under the
// sanitizers, where a character at a time is slow.
std::map<std::string, Bytes> Snapshot() {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(".")) {
    const std::string name = entry.path().generic_string();
    // Links are tested first because is_regular_file follows them and would record the target's
    // content. Names begin with "./", as the walk starts at ".".
    if (entry.is_symlink()) {
      const std::string target = std::filesystem::read_symlink(entry.path()).string();
      files[name] = Bytes(target.begin(), target.end());
    } else if (entry.is_regular_file()) {
      files[name] = ReadBytes(name);
    }
  }
  return files;
}

Bytes FilledIndex(std::size_t entries, std::size_t entry_size, std::uint8_t fill, std::size_t offset_at,
                  std::size_t records, std::size_t record_size) {
  Bytes index(entries * entry_size, fill);
  // Needs `entries` no greater than `records`, or the subtraction wraps. With 2 entries, 5 records
  // and a record size of 748 the offsets are 3 * 748 = 2244 and 4 * 748 = 2992.
  for (std::size_t i = 0; i < entries; ++i) {
    EncodeFixed32(index.data() + i * entry_size + offset_at,
                  static_cast<std::uint32_t>((records - entries + i) * record_size));
  }
  return index;
}

std::string Native(std::string name) {
#ifdef _WIN32
  constexpr char kSeparator = '\\';
#else
  constexpr char kSeparator = '/';
#endif
  for (char& c : name) {
    if (c == '/' || c == '\\') c = kSeparator;
  }
  return name;
}

// Opening at the end makes tellg the file's size. A missing file and an empty one both give no
// bytes, so a test that must tell them apart asks Exists. The last resize drops what a short read
// did not fill.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  if (size <= 0) return {};
  Bytes bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed ASSERT leaves this function alone; the calling test goes on.
  ASSERT_TRUE(out.good()) << path;
}

Bytes Concat(const std::vector<RecordImage>& records) {
  Bytes bytes;
  for (const RecordImage& record : records) bytes.insert(bytes.end(), record.data(), record.data() + record.size());
  return bytes;
}

std::vector<Bytes> SplitRecords(const Bytes& bytes, std::size_t size) {
  std::vector<Bytes> records;
  // `size` must not be zero, or `at` would never move. 1796 bytes at a size of 748 give two
  // records, and the last 300 bytes are dropped.
  for (std::size_t at = 0; at + size <= bytes.size(); at += size) {
    records.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
  }
  return records;
}

bool IsSubsequence(const std::vector<Bytes>& part, const std::vector<Bytes>& whole) {
  auto at = whole.begin();
  for (const Bytes& record : part) {
    at = std::find(at, whole.end(), record);
    if (at == whole.end()) return false;
    // Stepping past the match makes a repeated record in `part` need a second copy in `whole`: {A,
    // A} is not a subsequence of {A, B}. An empty `part` always is.
    ++at;
  }
  return true;
}

void WriteRecords(const std::string& path, const std::vector<RecordImage>& records) {
  WriteBytes(path, Concat(records));
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

RecordImage RecordAt(const std::string& path, std::size_t size, std::size_t index) {
  const Bytes bytes = ReadBytes(path);
  RecordImage record(size);
  EXPECT_LE((index + 1) * size, bytes.size()) << path << " has no record " << index;
  // The EXPECT above does not return, so the bounds are tested again before the copy; a missing
  // record comes back as the constructor made it. `index` counts from 0.
  if ((index + 1) * size <= bytes.size()) std::copy_n(bytes.begin() + index * size, size, record.data());
  return record;
}

namespace {

// A folder of a random name under the temporary folder that no one else
// made: create_directory tells whether this call made it.
std::filesystem::path NewScratchFolder() {
  // Seeded once per process, so that test processes running side by side are unlikely to draw the
  // same names. A name already taken makes the loop draw again.
  static std::mt19937_64 random{std::random_device{}()};
  for (;;) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tamup-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(folder)) return folder;
  }
}

}  // namespace

void ScratchTest::SetUp() {
  previous_ = std::filesystem::current_path();
  folder_ = NewScratchFolder();
  std::filesystem::current_path(folder_);
}

void ScratchTest::TearDown() {
  // The folder is left before it is deleted, since Windows does not delete the current folder of a
  // process.
  std::filesystem::current_path(previous_);
  // Windows deletes no file that is still open: a failure here is a handle
  // that a test or the program left open.
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
  EXPECT_FALSE(error) << folder_.string() << ": " << error.message();
}

unsigned ForEveryFailurePoint(FaultEnv& env, faults::Kind kind, const std::function<void()>& restore,
                              const std::function<void()>& run, const std::function<void(unsigned)>& check) {
  const faults::OpMask mask = kind == faults::Kind::Error ? faults::kAllOps : faults::Bit(faults::Op::Write);
  restore();
  env.Reset();
  run();
  // The count comes from `run`, so `check` should begin with the same calls for its nth one to
  // meet the fault. A run without such calls gives 0 and `check` is never called, which is why
  // callers test the returned count.
  const unsigned points = env.Calls(mask);
  for (unsigned n = 1; n <= points; ++n) {
    restore();
    env.Reset();
    env.FailNth(mask, n, kind);
    check(n);
  }
  env.Reset();
  return points;
}

namespace {

// A stop point: the call of `ops` the child process stops at, and, for a
// write, how many of its bytes it stores first.
struct StopPoint {
  // Counted from 1 among the calls in `ops`.
  unsigned write;
  std::size_t keep;
  faults::OpMask ops = faults::Bit(faults::Op::Write);
};

// Runs `args` in a child process stopped at each of `points` in turn, each
// after `restore`, and calls `check` in this process after each.
unsigned StopAtEach(FaultEnv& env, faults::Kind kind, const std::vector<StopPoint>& points,
                    const std::function<void()>& restore, const std::vector<std::string>& args,
                    const std::function<void(const StopPoint&)>& check, Edition edition) {
#ifdef _WIN32
  (void)env, (void)kind, (void)points, (void)restore, (void)args, (void)check, (void)edition;
  return 0;
#else
  for (const StopPoint& point : points) {
    restore();
    // A fork copies output still in the buffer, which the child could then print a second time.
    std::cout.flush();
    const pid_t child = ::fork();
    if (child == 0) {
      env.Reset();
      env.FailNth(point.ops, point.write, kind, point.keep);
      RunTamup(env, args, edition);
      std::_Exit(0);  // the stop point was never reached
    }
    int status = 0;
    // The child must be over before `check` looks at the files. A child ended by a signal fails
    // WIFEXITED, so a crash does not pass for the stop asked for.
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == faults::kStoppedStatus)
        << "the run did not stop at call " << point.write;
    env.Reset();
    check(point);
  }
  env.Reset();
  return static_cast<unsigned>(points.size());
#endif
}

}  // namespace

unsigned ForEveryStopPoint(FaultEnv& env, faults::Kind kind, const std::function<void()>& restore,
                           const std::vector<std::string>& args, const std::function<void(unsigned)>& check,
                           Edition edition, faults::OpMask ops) {
  restore();
  env.Reset();
  RunTamup(env, args, edition);
  std::vector<StopPoint> points;
  for (unsigned n = 1; n <= env.Calls(ops); ++n) {
    points.push_back({n, faults::kAllButAFew, ops});
  }
  return StopAtEach(
      env, kind, points, restore, args, [&](const StopPoint& point) { check(point.write); }, edition);
}

unsigned ForEveryCutWrite(FaultEnv& env, const std::function<std::vector<std::size_t>(const faults::WriteNote&)>& cuts,
                          const std::function<void()>& restore, const std::vector<std::string>& args,
                          const std::function<void(unsigned, std::size_t)>& check) {
  restore();
  env.Reset();
  env.NoteWrites();
  RunTamup(env, args);
  // A copy, so that the points do not depend on what the resets in StopAtEach do to the notes.
  const std::vector<faults::WriteNote> writes = env.NotedWrites();
  std::vector<StopPoint> points;
  for (std::size_t n = 0; n < writes.size(); ++n) {
    for (std::size_t keep : cuts(writes[n])) {
      EXPECT_LT(keep, writes[n].size) << "a cut must fall inside its write";
      // Notes are indexed from 0 and calls counted from 1: cuts of 10 and 20 bytes in the second
      // write noted become the points {2, 10} and {2, 20}.
      points.push_back({static_cast<unsigned>(n + 1), keep});
    }
  }
  return StopAtEach(
      env, faults::Kind::StopMidWrite, points, restore, args,
      [&](const StopPoint& point) { check(point.write, point.keep); }, Edition::Release241);
}

}  // namespace tamup::test
