/*
 * Carries out the end of a migrate, turning the entries of its record into renames and deletions
 * in the new folder. Changes puts the entries in order, and All or Locate fills left_ from it.
 * Finish then works through left_, so one of those two has to run first: with left_ empty it moves
 * nothing and goes straight on to renaming the staging folder. Locate relies on StandingOf to tell
 * moves already made from those still pending, while PutBack reverses a single entry.
 */
#include "driver/migrate_move_in.h"

#include "driver/migrate_files.h"

namespace tamup::migrate {

using platform::Status;

Status StandingOf(const Context& c, const MigrateRecord& record, const std::string& folder,
                  const MigrateRecordEntry& entry, Standing& standing) {
  standing = {};
  const std::string name = entry.Name.str();
  FileFacts target;
  if (Status s = FactsOf(c.env(), c.to + name, target); !s.ok()) return s;
  const MigrateRecordEntry* kept = record.Find(migrate_role::kKept, name);
  // No kept entry means the new folder lacked this file when the copies were taken, so being as
  // before then means being absent. as_before and as_made can both hold, as when the migrate
  // staged the same bytes the folder already had.
  standing.as_before = kept != nullptr ? target.Holds(*kept) : !target.there;
  if (entry.Is(migrate_role::kRemoved)) {
    standing.as_made = !target.there;
    return Status::Ok();
  }
  standing.as_made = target.Holds(entry);
  FileFacts staged;
  if (Status s = FactsOf(c.env(), folder + name, staged); !s.ok()) return s;
  standing.staged = staged.Is(entry);
  return Status::Ok();
}

std::vector<const MigrateRecordEntry*> Changes(const MigrateRecord& record) {
  std::vector<const MigrateRecordEntry*> changes;
  // One pass per role, so the order holds however the record lists its entries. The pointers lead
  // into record.entries, which must not grow while they are in use.
  for (const char* role : {migrate_role::kNew, migrate_role::kRemoved, migrate_role::kLog}) {
    for (const MigrateRecordEntry& entry : record.entries) {
      if (entry.Is(role)) changes.push_back(&entry);
    }
  }
  return changes;
}

void MoveIn::All() { left_ = Changes(record_); }

bool MoveIn::Locate() {
  left_.clear();
  const std::string& from = record_.header.From.str();
  for (const MigrateRecordEntry* entry : Changes(record_)) {
    Standing standing;
    if (Status s = StandingOf(c_, record_, c_.staging, *entry, standing); !s.ok()) {
      c_.session.diag.FileError(s);
      return false;
    }
    const std::string name = entry->Name.str();
    // The log is the run's own: whatever stands in its place is replaced.
    if (entry->Is(migrate_role::kLog)) {
      // With no staged copy left, the log counts as moved in, whatever the new folder holds.
      if (standing.staged) left_.push_back(entry);
      continue;
    }
    // A removal is pending while the file is still there, any other move while its staged copy is.
    // With users.dat staged and the old one in place it is pending; with the staged copy gone and
    // the new bytes in place it is done.
    const bool pending = entry->Is(migrate_role::kRemoved) ? !standing.as_made : standing.staged;
    if (!pending && standing.as_made) continue;
    // A staged copy beside a target that already holds the new bytes is simply moved again.
    if (pending && (standing.as_before || standing.as_made)) {
      left_.push_back(entry);
      continue;
    }
    if (pending) {
      c_.Refuse(c_.to + name, "has changed since the migrate from " + from +
                                  " was stopped while it moved its files in (it is no longer as that migrate "
                                  "found it), so nothing was moved; " +
                                  c_.Program() + " migrate --undo " + c_.to +
                                  " puts back the files already moved in and leaves this one as it is");
      return false;
    }
    // Only a staged file gets here, since a removal that is not pending is as_made and was passed
    // over above.
    c_.Refuse(c_.to, "a migrate from " + from + " was stopped while it moved its files in, but " + name +
                         " is neither in " + c_.staging + " nor in " + c_.to +
                         " as that migrate staged it, which no stop of a migrate leaves; nothing was changed. " +
                         c_.Program() + " migrate --undo " + c_.to +
                         " puts back the files already moved in, and the migrate can then be run again; " + c_.staging +
                         migrate_file::kRecord +
                         " (tamdump shows it) lists each file as that migrate staged it and found it");
    return false;
  }
  return true;
}

bool MoveIn::Finish() {
  for (const MigrateRecordEntry* entry : left_) {
    const std::string name = entry->Name.str();
    Status s = entry->Is(migrate_role::kRemoved) ? platform::DeleteFile(c_.env(), c_.to + name)
                                                 : MoveFileIn(c_.env(), c_.to + name, c_.staging + name);
    // A file already gone is what the removal wanted.
    if (s.not_found() && entry->Is(migrate_role::kRemoved)) s = Status::Ok();
    if (!s.ok()) {
      c_.session.diag.FileError(s);
      return false;
    }
  }
  // Every file in its place, on disk, and gone from the staging, before the
  // staging says so by its new name; the record of the migrate before goes
  // first, as a folder is renamed only onto none.
  OwnFolder done(c_.env(), c_.names, c_.done);
  Status s = c_.names.SyncFolder(c_.to);
  if (s.ok()) s = c_.names.SyncFolder(c_.staging);
  if (s.ok()) s = done.Remove();
  if (s.ok()) s = c_.names.SyncFolder(c_.to);
  if (s.ok()) s = platform::ReplaceFile(c_.env(), OwnFolder(c_.env(), c_.names, c_.staging).bare(), done.bare());
  if (s.ok()) s = c_.names.SyncFolder(c_.to);
  if (!s.ok()) c_.session.diag.FileError(s);
  return s.ok();
}

Status PutBack(const Context& c, const MigrateRecord& record, const std::string& folder,
               const MigrateRecordEntry& entry) {
  const std::string name = entry.Name.str();
  // The copy stays until the folder it is kept in goes, after every file
  // is back: a cut can take a rename's new name and keep its old one gone.
  if (record.Find(migrate_role::kKept, name) != nullptr) {
    // Copying over the target again gives the same result, so an undo that was cut short can
    // repeat this step.
    return CopyIn(c.env(), c.to + name, folder + migrate_file::kKeptPrefix + name);
  }
  const Status s = platform::DeleteFile(c.env(), c.to + name);
  return s.not_found() ? Status::Ok() : s;
}

}  // namespace tamup::migrate
