#pragma once

// The record of the last migrate into the new folder, held against what is
// there now: whether the new folder still holds that migration, and whether
// the old folder is the same board, unchanged.

#include <string>
#include <vector>

#include "driver/migrate_checks.h"
#include "driver/migrate_context.h"
#include "driver/migrate_kinds.h"
#include "driver/migrate_stage.h"
#include "library/migrate_record.h"

namespace tamup::migrate {

// The first file of the new folder that is not as `last` left it ("users.dat
// has changed since", "file.dat is gone"); empty when all are. The log and
// the files the migrate did not write do not count.
std::string ChangedSince(const Context& c, const MigrateRecord& last);

// How the old files now, and the options of this run, differ from those
// `last` was made from ("users.bbs has changed since", "it was made with
// -N"); empty when they are the same.
std::string FromDiffers(const Context& c, const MigrateRecord& last, const std::vector<MigrateRecordEntry>& old_files,
                        const std::vector<const Kind*>& skipped);

// Whether the old folder is the one `last` was made from, however named.
bool SameFolder(const Context& c, const MigrateRecord& last);
// Whether its config.dat holds the same bytes as the one `last` read: the
// same board, perhaps copied elsewhere and changed since.
bool SameConfig(const MigrateRecord& last, const std::vector<MigrateRecordEntry>& old_files);

// What this migrate does, held against the record of the last one: go on
// as `plan` now says (to add, or to redo that migrate), end as refused
// (reported), or end with nothing to do, the new folder holding this very
// migration already (said).
enum class Decision { Go, Refused, NothingToDo };
Decision DecideFromLast(const Context& c, const MigrateRecord& last, Plan& plan);

// The files the staging starts from: adding, those of the new folder the
// kinds convert into; redoing the migrate of `last`, what the folder held
// before it.
void PlanStart(const Context& c, const OldSystem& old, const MigrateRecord* last, Plan& plan);

}  // namespace tamup::migrate
