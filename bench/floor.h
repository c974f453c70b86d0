#pragma once

// The floors a conversion is measured against: what any program that does
// the same job must do at the least, done with nothing in between.

#include <cstdint>
#include <string>
#include <vector>

namespace tamup::bench {

struct FloorOutput {
  std::string path;
  std::uint64_t bytes = 0;
};

// The old area file whose link lists are read as the link conversions
// read them.
enum class LinkLists { None, MsgAreas, FileAreas };

struct FloorJob {
  std::vector<std::string> inputs;
  std::vector<FloorOutput> outputs;
  bool flush = false;  // each output flushed to disk once, after its last write
  LinkLists links = LinkLists::None;
  std::string link_file;  // the input whose link lists are parsed, one of `inputs`
};

// Reads every input whole and writes each output's bytes into a new file,
// both with calls of kCallBytes; parses the link lists of `link_file` on the
// way. Prints what it parsed to stdout; 0, or 1 after a message on stderr.
int RunFloor(const FloorJob& job);

inline constexpr std::size_t kCallBytes = std::size_t{1} << 20;

}  // namespace tamup::bench
