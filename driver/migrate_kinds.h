#pragma once

// The kinds of a migrate, in the order it converts them, and how it treats
// each: what it reads, what it writes, why it is left out and what --add
// does to the files it writes.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/session.h"
#include "legacy/config.h"

namespace tamup::migrate {

struct Kind {
  const char* keyword;
  const char* alias;     // another keyword for it, or nullptr
  const char* old_name;  // its old file; nullptr for config.dat alone
  std::size_t old_size;  // of a record of it
  // The new files it writes, the one its line tells of first.
  std::span<const char* const> new_files;
  // What is left out when its old file is not there ("there are no message
  // areas"); nullptr for a kind written all the same.
  const char* without;
  // What adding to a folder that holds its files does to the first, which
  // stands for "{}": "added to {}", "{} replaced".
  const char* when_added;
  // What else adding does, or nullptr.
  const char* also_added = nullptr;
};

// Every kind, in the order a migrate converts them.
std::span<const Kind> Kinds();
// The kind of the keyword `name`, letter case aside; null when none has it.
const Kind* KindNamed(std::string_view name);
// Every new file of the kinds, in the order they are staged and moved in:
// each data file before its index.
std::vector<std::string> NewFiles();
// The kind that writes the new file `name`.
const Kind& KindWriting(std::string_view name);

// What a migrate hands a kind's conversion.
struct KindInput {
  std::string from;       // the old folder, a prefix
  std::string node_file;  // the old node file, empty when there is none
  std::string to;         // where it writes: the staging folder, a prefix
  bool short_names = false;
};

// Converts `kind`; false when it failed (reported). `also` gets the notice
// the single-kind run would end its line with, if any.
bool ConvertKind(Session& session, const Kind& kind, const KindInput& input, std::string& also);

// The records of the old system that `kind` reads from `old_file`: those of
// its old file, or of config.dat the levels or the packers in use.
std::uint64_t RecordsRead(platform::Env& env, const Kind& kind, const std::string& old_file,
                          const legacy::LegacyConfig& config);

// The records a new file of the release at `path` holds.
std::uint64_t RecordsOf(platform::Env& env, const std::string& path);

}  // namespace tamup::migrate
