#pragma once

// The old files of one run of each kind, into a folder of its own, with
// content that tells the runs apart: each run's areas, users, events,
// limits and packers are its own, and the link lists of every run name
// the same tags, so that the order in which runs write shows.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/kind_table.h"

namespace tamup::test {

struct RunKind {
  const char* kind;
  // The files a run writes, named from the folder the run is started in
  // when the run writes into "new/".
  std::vector<std::string> outputs;
  // Writes the old files of run `run` into `folder` (ending in '/').
  void (*write_inputs)(const std::string& folder, int run);
};

inline void PrintTo(const RunKind& kind, std::ostream* out) { *out << kind.kind; }

// Every kind of the kind table, in the order migrate converts them.
const std::vector<RunKind>& RunKinds();
const RunKind& RunKindNamed(std::string_view kind);

// Where a run started in the test's folder, writing into "new/", puts `file`.
std::string OutputPath(const WrittenFile& file);

// The arguments of run `run` of `kind`, reading "run<run>/", writing "new/".
std::vector<std::string> RunArgs(const RunKind& kind, int run);

}  // namespace tamup::test
