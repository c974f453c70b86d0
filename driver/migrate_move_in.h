#pragma once

// The move-in of a sealed staging: each file renamed into the new folder,
// each file the migrate removes deleted, the new folder synced, and last
// the staging folder made the done folder (the record of the last migrate
// before it removed). A move-in that was stopped is finished from what the
// record and the folders hold: it needs nothing of the old folder.

#include <string>
#include <vector>

#include "driver/migrate_context.h"
#include "driver/migrate_staging.h"
#include "library/migrate_record.h"

namespace tamup::migrate {

// Where a file of a record stands: still in the folder it was staged in
// (or kept in), in the new folder as the migrate made it, or in the new
// folder as it was before the migrate (or not there, when it was not).
struct Standing {
  bool staged = false;
  bool as_made = false;
  bool as_before = false;
};

// Where the file of `entry` (one staged, removed or the log) stands, its
// staged copy looked for in `folder`.
platform::Status StandingOf(const Context& c, const MigrateRecord& record, const std::string& folder,
                            const MigrateRecordEntry& entry, Standing& standing);

// The files a record changes in the new folder, in the order they move in:
// each one staged, then each one removed, then the log.
std::vector<const MigrateRecordEntry*> Changes(const MigrateRecord& record);

class MoveIn {
 public:
  MoveIn(const Context& c, const MigrateRecord& record) : c_(c), record_(record) {}

  // Every file is still to move, as a migrate that just sealed its
  // staging knows.
  void All();
  // Where each file stands after a stop: false, reported, when the folders
  // hold what no stop of the migrate can leave, or when a file of the new
  // folder yet to be replaced is not as the record found it.
  bool Locate();
  std::size_t left() const { return left_.size(); }
  // Moves in every file left, then makes the staging folder the done
  // folder; false, reported, when any of it failed.
  bool Finish();

 private:
  const Context& c_;
  const MigrateRecord& record_;
  std::vector<const MigrateRecordEntry*> left_;
};

// Puts the file of `entry` back as the record found it: its kept copy in
// `folder` copied in, or, when the new folder did not have it, the file
// deleted.
platform::Status PutBack(const Context& c, const MigrateRecord& record, const std::string& folder,
                         const MigrateRecordEntry& entry);

}  // namespace tamup::migrate
