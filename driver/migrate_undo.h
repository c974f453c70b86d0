#pragma once

// --undo: the new folder put back as it was before the last migrate, byte
// for byte, all or nothing. The files that migrate replaced or removed come
// back from the copies it kept, those it made are removed; the log stays,
// with a section of its own for the undo. A file changed since that migrate
// stops it before anything changes. An undo under way is marked in the
// folder of the record it undoes, so that a stopped one is finished by the
// next --undo, from what the folders hold.

#include "driver/migrate_context.h"
#include "driver/migrate_report.h"
#include "driver/migrate_staging.h"
#include "library/migrate_record.h"

namespace tamup::migrate {

class Undo {
 public:
  Undo(const Context& c, Report& report) : c_(c), report_(report) {}

  // Undoes the migrate whose record `folder` (the done folder, or the
  // staging of a migrate stopped while it moved its files in) holds; the
  // exit status.
  int Run(OwnFolder& folder, const MigrateRecord& record);

 private:
  // The files to put back; false, reported, when a file is not as that
  // migrate left it, or its copy not as it was kept.
  bool Plan(const OwnFolder& folder, const MigrateRecord& record, bool undoing);
  // The record's folder after the files are back: the staging removed, or
  // the done folder holding the record of the migrate before, or none.
  platform::Status Close(OwnFolder& folder, const MigrateRecord& record);
  void Log(const MigrateRecord& record);

  const Context& c_;
  Report& report_;
  bool staged_ = false;
  std::vector<const MigrateRecordEntry*> back_;
};

}  // namespace tamup::migrate
