#pragma once

// migrate: every kind of a whole old system into one new folder, all or
// nothing, as the one command a sysop moving a board runs; and --undo,
// which puts the new folder back as it was before the last migrate.

#include "driver/migrate_request.h"
#include "driver/session.h"

namespace tamup {

// Migrates as `request` asks; the exit status. What it did is told on the
// session's error report, a line per step, and kept in full in the log of
// the new folder.
int Migrate(Session& session, const MigrateRequest& request);

}  // namespace tamup
