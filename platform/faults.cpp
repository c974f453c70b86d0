/*
 * Holds the one fault plan of the process and decides for each file operation whether it is to
 * fail. A test arms the plan and reads counters and noted writes afterwards; in between,
 * ShouldFail counts each call and judges it. The plan sits behind one mutex, while the switch that
 * skips syncs is a separate atomic, which is why Reset does not touch it.
 */
#include "platform/faults.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace tamup::platform::faults {
namespace {

// An nth of 0 means that no counted fault is armed, and an empty open_suffix that no open is
// refused by name, so a fresh Plan fails nothing.
struct Plan {
  std::array<unsigned, static_cast<unsigned>(Op::Count)> calls{};
  unsigned masked_calls = 0;
  OpMask mask = 0;
  unsigned nth = 0;
  Kind kind = Kind::Error;
  std::size_t keep = kAllButAFew;
  std::string open_suffix;
  bool noting = false;
  std::vector<WriteNote> writes;
};

Plan& State() {
  static Plan plan;
  return plan;
}

// A test may run a second run, or release another run's lock, on a thread
// of its own while the first works: every call counts, from whichever thread.
std::mutex& Guard() {
  static std::mutex guard;
  return guard;
}

std::atomic<bool>& SkippingSyncs() {
  static std::atomic<bool> skip = false;
  return skip;
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& suffix) {
  if (suffix.size() > text.size()) return false;
  return std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

void Reset() {
  const std::lock_guard<std::mutex> lock(Guard());
  State() = Plan{};
}

void SkipSyncs(bool skip) { SkippingSyncs() = skip; }

bool SyncsSkipped() { return SkippingSyncs(); }

void FailNth(OpMask mask, unsigned nth, Kind kind, std::size_t keep) {
  const std::lock_guard<std::mutex> lock(Guard());
  Plan& plan = State();
  plan.mask = mask;
  plan.nth = nth;
  plan.kind = kind;
  plan.keep = keep;
  plan.masked_calls = 0;
}

std::size_t Kept(std::size_t size) {
  const std::lock_guard<std::mutex> lock(Guard());
  const std::size_t keep = State().keep;
  if (keep != kAllButAFew) return std::min(keep, size);
  // With kShortBy at 3, a write of 100 bytes keeps 97 and one of 3 or fewer keeps none; the test
  // also stops the unsigned subtraction from wrapping.
  return size > kShortBy ? size - kShortBy : 0;
}

void NoteWrites() {
  const std::lock_guard<std::mutex> lock(Guard());
  State().noting = true;
}

bool NotingWrites() {
  const std::lock_guard<std::mutex> lock(Guard());
  return State().noting;
}

void NoteWrite(WriteNote note) {
  const std::lock_guard<std::mutex> lock(Guard());
  State().writes.push_back(std::move(note));
}

const std::vector<WriteNote>& NotedWrites() {
  const std::lock_guard<std::mutex> lock(Guard());
  return State().writes;
}

void FailOpensOf(const std::string& suffix) {
  const std::lock_guard<std::mutex> lock(Guard());
  State().open_suffix = suffix;
}

unsigned Calls(Op op) {
  const std::lock_guard<std::mutex> lock(Guard());
  return State().calls[static_cast<unsigned>(op)];
}

unsigned Calls(OpMask mask) {
  const std::lock_guard<std::mutex> lock(Guard());
  unsigned total = 0;
  for (unsigned i = 0; i < static_cast<unsigned>(Op::Count); ++i) {
    if (mask & (1u << i)) total += State().calls[i];
  }
  return total;
}

bool ShouldFail(Op op, const std::string& name, Kind* kind) {
  const std::lock_guard<std::mutex> lock(Guard());
  Plan& plan = State();
  ++plan.calls[static_cast<unsigned>(op)];
  if (kind) *kind = Kind::Error;
  // Decided before the masked count, so an open refused by its name does not use up a turn of nth.
  if (op == Op::Open && !plan.open_suffix.empty() && EndsWithIgnoringCase(name, plan.open_suffix)) {
    return true;
  }
  if (plan.nth == 0 || !(plan.mask & Bit(op))) return false;
  // With nth at 3, the first two matching calls pass, the third fails, and later ones pass because
  // the count has moved beyond 3.
  if (++plan.masked_calls != plan.nth) return false;
  // Runs no destructors or exit handlers, so nothing is tidied up.
  if (plan.kind == Kind::Stop) std::_Exit(kStoppedStatus);
  if (kind) *kind = plan.kind;
  return true;
}

}  // namespace tamup::platform::faults
