/*
 * Puts the new folder back in separate passes, so that checking is over before changing starts.
 * Run has Plan collect in back_ the files to restore, marks the undo as under way, puts each file
 * back, and then has Close retire the record and Log write down the result. Run sets staged_
 * first, since Plan and Close both decide by it. The mark lets a later run tell files an
 * interrupted undo restored from files somebody changed.
 */
#include "driver/migrate_undo.h"

#include "driver/migrate_files.h"
#include "driver/migrate_move_in.h"
#include "library/exit_status.h"

namespace tamup::migrate {

using platform::Status;

namespace {

constexpr std::uint64_t kLongestLog = std::uint64_t{1} << 30;

}  // namespace

// Changes no file. back_ holds pointers, not copies, so the record's entries must stay in place
// until the last PutBack.
bool Undo::Plan(const OwnFolder& folder, const MigrateRecord& record, bool undoing) {
  const std::string which = "the migrate from " + record.header.From.str() + " made on " + record.MadeText();
  back_.clear();
  for (const MigrateRecordEntry* entry : Changes(record)) {
    // The log is not put back; Log adds to it instead.
    if (entry->Is(migrate_role::kLog)) continue;
    const std::string name = entry->Name.str();
    Standing standing;
    if (Status s = StandingOf(c_, record, folder.path(), *entry, standing); !s.ok()) {
      c_.session.diag.FileError(s);
      return false;
    }
    // A file never moved in, or already put back, stays as it is.
    if (staged_ && standing.staged && !standing.as_made) continue;
    // A file as before needs nothing if an undo was under way, the move-in was never finished, or
    // the migrate left it unchanged. Otherwise, say an old file copied back by hand after a
    // finished migrate, as_before holds without as_made, and the next test refuses it.
    if (standing.as_before && (undoing || staged_ || standing.as_made)) continue;
    if (!standing.as_made) {
      c_.Refuse(c_.to + name, "is not as " + which +
                                  " left it (it has changed since, or is gone), so nothing was undone: --undo "
                                  "would lose that change");
      return false;
    }
    // The copy is checked now, because finding it damaged after other files were put back would
    // leave the folder half undone.
    if (const MigrateRecordEntry* kept = record.Find(migrate_role::kKept, name)) {
      const std::string copy = folder.path() + migrate_file::kKeptPrefix + name;
      FileFacts facts;
      if (Status s = FactsOf(c_.env(), copy, facts); !s.ok() || !facts.Holds(*kept)) {
        c_.Refuse(copy, "is missing or not as it was kept, the copy of " + name + " as it was before " + which +
                            " (only the last migrate's copies are kept), so nothing was undone");
        return false;
      }
    }
    back_.push_back(entry);
  }
  return true;
}

// Runs only once every file is back, as it deletes the record and copies that a repeated undo
// would work from. Each step waits on the one before, and the first failure is returned.
Status Undo::Close(OwnFolder& folder, const MigrateRecord& record) {
  using namespace migrate_file;
  const std::string& path = folder.path();
  if (staged_ || !c_.names.Exists(path + kPrevious)) {
    // Without its record the folder is no longer a migrate's to finish or
    // undo, whatever else of it a stop leaves.
    Status s = platform::DeleteFile(c_.env(), path + kRecord);
    if (s.ok()) s = c_.names.SyncFolder(path);
    if (s.ok()) s = folder.Remove();
    if (s.ok()) s = c_.names.SyncFolder(c_.to);
    return s;
  }
  // The record of the migrate before takes the place of the one undone.
  Status s = platform::ReplaceFile(c_.env(), path + kPrevious, path + kRecord);
  if (s.ok()) s = c_.names.SyncFolder(path);
  // A stop before this leaves a mark for a record that is no longer current; Run deletes such a
  // mark before writing its own.
  if (s.ok()) s = platform::DeleteFile(c_.env(), path + kUndoing);
  for (const MigrateRecordEntry& entry : record.entries) {
    // The copies go after the record that names them has been replaced. One already gone is no
    // failure.
    if (!s.ok() || !entry.Is(migrate_role::kKept)) continue;
    s = platform::DeleteFile(c_.env(), path + kKeptPrefix + entry.Name.str());
    if (s.not_found()) s = Status::Ok();
  }
  if (s.ok()) s = c_.names.SyncFolder(path);
  return s;
}

void Undo::Log(const MigrateRecord& record) {
  std::string log;
  const std::string path = c_.to + migrate_file::kLog;
  const std::string verdict = ProgramLine(c_, "migrate",
                                          "put " + c_.to + " back as it was before the migrate from " +
                                              record.header.From.str() + " made on " + record.MadeText());
  Status s = ReadText(c_.env(), path, log, kLongestLog);
  // Runs only if the old log was read, so a log that cannot be read is not overwritten. The blank
  // line goes in only between two sections.
  if (s.ok()) s = ReplaceText(c_.env(), path, {log, log.empty() ? "" : "\n", report_.TakeSection({verdict})});
  if (s.ok()) s = c_.names.SyncFolder(c_.to);
  report_.Show({verdict});
  // The files are already back, so a failure here is a warning and leaves the exit status alone.
  if (!s.ok()) {
    c_.session.diag.Warning(s.path(), s.cause() + "; the undo is complete, but its section of the log is missing");
  }
}

int Undo::Run(OwnFolder& folder, const MigrateRecord& record) {
  staged_ = folder.path() == c_.staging;
  // Read before the mark is written below, or every undo would look like a resumed one.
  const bool undoing = UndoMarked(c_.env(), folder.path(), record);
  report_.Start("migrate --undo");
  if (!Plan(folder, record, undoing) || c_.NamesFailed()) {
    c_.session.diag.Notice("migrate", "nothing in " + c_.to + " was changed");
    return kExitFailed;
  }
  const std::string mark = folder.path() + migrate_file::kUndoing;
  Status s = Status::Ok();
  if (!undoing) {
    // A mark left by an undo of another record is no longer of use.
    s = platform::DeleteFile(c_.env(), mark);
    if (s.ok() || s.not_found()) s = WriteNewText(c_.env(), mark, {UndoMark(record)});
    // The mark must be on disk before the first PutBack. Without it, a resumed undo of a finished
    // migrate would take its own restored files for changed ones and refuse.
    if (s.ok()) s = c_.names.SyncFolder(folder.path());
  }
  for (const MigrateRecordEntry* entry : back_) {
    if (s.ok()) s = PutBack(c_, record, folder.path(), *entry);
  }
  if (s.ok()) s = c_.names.SyncFolder(c_.to);
  // Failures that the names object noted for itself are asked for here, before Close gives up what
  // a second attempt needs.
  if (s.ok() && !c_.names.failure().ok()) s = c_.names.failure();
  if (s.ok()) s = Close(folder, record);
  if (!s.ok()) {
    c_.session.diag.FileError(s);
    c_.session.diag.Notice("migrate", "the undo was stopped part way; run " + c_.Program() + " migrate --undo " +
                                          c_.to + " again to finish it");
    return kExitFailed;
  }
  Log(record);
  return kExitConverted;
}

}  // namespace tamup::migrate
