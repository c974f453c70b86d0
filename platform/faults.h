#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamup::platform::faults {

// Test hooks of the file layer. A test arms one fault, runs a conversion and
// checks what the files look like afterwards, the way storage engines test
// every failure point. Nothing in the program itself arms a fault.
// The calls of every thread count alike: a test may release another run's
// lock from a thread of its own while the run it watches works.
enum class Op : unsigned {
  Open, Read, Write, Seek, Tell, Length, Truncate, Sync, Close, Delete, Replace,
  Count
};

using OpMask = unsigned;
constexpr OpMask Bit(Op op) { return 1u << static_cast<unsigned>(op); }
constexpr OpMask kAllOps = (1u << static_cast<unsigned>(Op::Count)) - 1;

enum class Kind {
  Error,         // the call fails and does nothing
  ShortWrite,    // a write stores all but a few bytes, then reports failure
  Stop,          // the process ends at once, before the call does anything,
                 // as a run killed or cut off by a power loss would
  StopMidWrite,  // a write stores all but a few bytes, then the process ends
};

// The exit status of a process ended by a Stop fault.
constexpr int kStoppedStatus = 86;

// Forgets any armed fault and sets every call counter to zero.
void Reset();

// What a write cut short by ShortWrite or StopMidWrite stores unless told
// otherwise: all but this many of its bytes.
constexpr std::size_t kShortBy = 3;
constexpr std::size_t kAllButAFew = SIZE_MAX;

// Fails the nth call (counted from 1 since Reset) among the operations in
// `mask`. Calls before and after it succeed. A write cut short stores its
// first `keep` bytes (all of them when it has no more), or all but
// kShortBy of them.
void FailNth(OpMask mask, unsigned nth, Kind kind = Kind::Error, std::size_t keep = kAllButAFew);

// How many of the `size` bytes of the write that fails are stored.
std::size_t Kept(std::size_t size);

// A write as the layer was asked to make it: where a test cuts writes at the
// pages of the file, it must know where each one lies.
struct WriteNote {
  std::string name;
  std::uint64_t offset = 0;
  std::size_t size = 0;
};
// From here to the next Reset the layer notes every write.
void NoteWrites();
bool NotingWrites();
void NoteWrite(WriteNote note);
// Read once the runs that write are done.
const std::vector<WriteNote>& NotedWrites();

// Fails every open of a file whose name, as given to the layer, ends with
// `suffix` (compared without regard to case).
void FailOpensOf(const std::string& suffix);

// Makes every Sync return at once without flushing, for tests that stop
// runs the way a kill does, which a flush to disk makes no difference to.
// Reset leaves it as it is.
void SkipSyncs(bool skip);
bool SyncsSkipped();

unsigned Calls(Op op);
unsigned Calls(OpMask mask);

// Called by the layer before each operation: true when it must fail.
// `name` is the file's name as given to the layer.
bool ShouldFail(Op op, const std::string& name, Kind* kind = nullptr);

}  // namespace tamup::platform::faults
