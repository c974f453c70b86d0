#pragma once

// Test support: the states a power cut can leave in the middle of a run, in
// the manner of SQLite's crash tests and of the ALICE study of what file
// systems keep. A run is made once through a CrashEnv, which notes every
// call that changes the folder; from the folder as it was before and those
// calls, the states a cut can leave are rebuilt on disk one after another,
// and on each the same command is run again. Its result must be one a run
// after a kill could have had, or a refusal that loses nothing.
//
// What a cut keeps, for a cut after call k (the calls of the run counted in
// their order):
// - every call before k (what a kill leaves, too), and what a kill in the
//   middle of a write of several pages leaves: its first pages;
// - every call before k but one that was not yet durable: a write or a
//   truncation of a file not synced since, a create, rename or delete of a
//   name whose folder was not synced since;
// - every call before k, bar the writes and truncations made after their
//   file's last sync: all unsynced data lost;
// - every call before k, bar the name calls made after their folder's last
//   sync: all unsynced folder changes lost;
// - both of those at once: only what was synced;
// - every call before k, one unsynced write of more than one page of its
//   file cut at the page boundaries: only one of its 4 KiB pages kept, or
//   all but one;
// - every call before k, bar what the unsynced writes put on one 4 KiB page
//   of a file, or bar what they put on every other page of it: a page the
//   system wrote back, or did not, as it does page by page.
// A byte not kept is what the file held there before, or zero where the
// file grows past its end through a part that was kept.
//
// A file whose name was lost is gone; so is one in a folder whose making
// was lost.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver/program.h"
#include "tests/support/crash_env.h"
#include "tests/support/scratch.h"

namespace tamup::test::crash {

// How a state came about.
enum class Loss { None, OneCall, UnsyncedData, UnsyncedNames, AllUnsynced, SplitWrite, UnwrittenPage };

// A write of which a cut kept only some pages: `pages` tells, for each page
// of its file that it touches, in order, whether that part was kept.
struct Split {
  std::size_t write;
  std::vector<bool> pages;
};

// A state, told by the calls that a cut kept: those before `cut` but the
// ones `lost`, and of the writes `splits` names only the pages it says.
struct CrashState {
  Loss loss = Loss::None;
  std::size_t cut = 0;
  std::vector<std::size_t> lost;  // in order
  std::vector<Split> splits;      // in the order of their writes
  std::string how;                // "after call 7 of 23 (...), call 4 (...) lost"
};

// Every distinct state a cut during a run of `effects` (the calls it made,
// from a CrashEnv) can leave of `before`, in the order of the list above
// and of the cut. A state after the last call is kept beside an equal one
// of an earlier cut: those tell whether a finished run's result stands.
std::vector<CrashState> BuildCrashStates(const FolderImage& before, const std::vector<Effect>& effects);
// What the folder holds in `state`.
FolderImage StateImage(const FolderImage& before, const std::vector<Effect>& effects, const CrashState& state);

// What a sweep runs and how its outcomes are judged.
struct CrashSweep {
  // The run, and the run made again on each state.
  std::vector<std::string> args;
  Edition edition = Edition::Release241;
  // At most this many states are tried; where more are built, every one of
  // the states a cut leaves with no call lost is tried (they tell what the
  // runs after a kill leave), and of the others a share spread evenly over
  // the order they were built in, so that the same ones are tried each time.
  std::size_t most_states = 300;
  // Files that a cut may leave beside a finished run's result, or that a
  // refusing run may remove, without harm: the lock files, which hold no
  // run up once their holder is gone.
  bool (*leftover)(const std::string& name) = nullptr;
  // Whether `now` still holds all that the sysop had in `before`, as the
  // rules of the kind have it; a text saying what is lost when not.
  std::function<std::string(const FolderImage& before, const FolderImage& now)> kept;
  // For kinds whose run after a stop may lay its records out otherwise than
  // any run after a kill: whether a next run's result `after` is one the
  // kind allows; a text saying what is wrong when not. Unset, only the
  // results of the runs after a kill are allowed.
  std::function<std::string(const FolderImage& before, const FolderImage& after)> allowed;
};

struct CrashTally {
  unsigned built = 0;               // distinct states
  unsigned tried = 0;               // of them, followed by the next run
  unsigned wrong = 0;               // of those
  unsigned ended = 0;               // states of a finished run, with unsynced calls lost
  unsigned undone = 0;              // of those, the ones that lost some of its result
  std::vector<std::string> faults;  // how each wrong state came about, and what was wrong
};

// The lock files of the runs.
bool IsLockFile(const std::string& name);

// Runs `sweep.args` once in the current folder as it stands, builds the
// states a cut can leave and tries them: for each, the folder is made the
// state, the run is made again and its outcome judged. A run that ended
// well must also keep its result through a cut after it ended. Leaves the
// folder as the last next run left it.
CrashTally SweepCrashStates(const CrashSweep& sweep);

// Runs `args` once in the current folder as it stands, then makes the
// folder each state a cut can leave in turn and hands it to `each`, with
// the Env for a next run on it (whose files have the identities the cut
// run recorded). For a test that looks at the states themselves, or that
// follows them with another run. Returns the first run's result.
RunResult ForEachCrashState(
    const std::vector<std::string>& args,
    const std::function<void(const CrashState& state, const FolderImage& image, platform::Env& next)>& each);

// "msg: 143 crash states (of 150) tried, 0 wrong; 3 after the run ended, 0
// lost its result", and the first of the faults.
std::string Summary(const std::string& what, const CrashTally& tally);

}  // namespace tamup::test::crash
