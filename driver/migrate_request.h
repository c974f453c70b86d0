#pragma once

// What a migrate is asked to do: the folders and the options of the
// command line.

#include <string>
#include <vector>

namespace tamup {

struct MigrateRequest {
  std::string from;               // the old system's folder, as given; empty with --undo
  std::string to;                 // the new system's folder, as given
  std::string nodes;              // --nodes: the old node file's folder; empty when not given
  bool add = false;               // --add: add to a system already in `to`
  bool dry_run = false;           // --dry-run: do everything but change `to`
  bool replace = false;           // --replace: migrate again over an earlier migrate of the system
  bool undo = false;              // --undo: put `to` back as it was before the last migrate
  std::vector<std::string> skip;  // --skip: the kinds left out, their keywords as given
  std::string keep;               // --keep: where a dry run leaves its result; empty when not given
  bool short_names = false;       // -N
};

}  // namespace tamup
