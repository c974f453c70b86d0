#pragma once

// The kinds as a migrate takes them, from the kind table: in its order,
// each converted into the staging, each line telling what it read and
// wrote, and what adding to a folder that holds its files does to them.

#include <cstdint>
#include <string>
#include <vector>

#include "driver/kind_table.h"
#include "driver/session.h"
#include "legacy/config.h"

namespace tamup::migrate {

using Kind = KindRow;

// Every kind, in the order a migrate converts them.
const std::vector<const Kind*>& Kinds();
// Every new file of the kinds, in the order they are staged and moved in.
std::vector<std::string> NewFiles();
// The old file whose records `kind` converts; empty for a kind that reads
// config.dat alone.
std::string OwnOldFile(const Kind& kind);

// What a migrate hands a kind's conversion.
struct KindInput {
  std::string from;       // the old folder, a prefix
  std::string node_file;  // the old node file, empty when there is none
  std::string to;         // where it writes: the staging folder, a prefix
  bool short_names = false;
  bool own_file_there = true;  // its old file is there (OwnOldFile)
};

// Converts `kind`; false when it failed (reported). `also` gets the notice
// the single-kind run would end its line with, if any.
bool ConvertKind(Session& session, const Kind& kind, const KindInput& input, std::string& also);

// The records of the old system that `kind` reads from `old_file`: those of
// its old file, or of config.dat the levels or the packers in use.
std::uint64_t RecordsRead(platform::Env& env, const Kind& kind, const std::string& old_file,
                          const legacy::LegacyConfig& config);

// What a kind did to the files it found in the staging and the records its
// first file holds: "added to msg.dat, now 18 records (9 before)".
std::string AddedText(const Kind& kind, std::uint64_t after, std::uint64_t before);

// The records a new file of the release at `path` holds.
std::uint64_t RecordsOf(platform::Env& env, const std::string& path);

}  // namespace tamup::migrate
