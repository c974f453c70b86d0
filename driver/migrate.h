#pragma once

// migrate: every kind of a whole old system into one new folder, all or
// nothing, as the one command a sysop moving a board runs.

#include <ostream>
#include <string>
#include <vector>

#include "driver/session.h"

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

// Migrates as `request` asks; the exit status. What it did is told on the
// session's error report, a line per step.
int Migrate(Session& session, const MigrateRequest& request);

}  // namespace tamup
