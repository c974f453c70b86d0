// migrate: the kinds are converted into a staging folder inside the new
// folder, the result is checked, and only then are its files moved into the
// new folder, each whole. Before the first move the staging is sealed with
// a record of every file it will move in and every file of the new folder
// it will replace (kept as a copy), so that a stop at any point is finished
// by the next migrate (or undone by --undo) from what the folders hold. The
// staging then becomes the done folder, which keeps the record and the
// copies until the next migrate: a rerun is known by it, and --undo puts
// the folder back from it.

#include "driver/migrate.h"

#include <algorithm>
#include <optional>

#include "driver/migrate_checks.h"
#include "driver/migrate_context.h"
#include "driver/migrate_files.h"
#include "driver/migrate_kinds.h"
#include "driver/migrate_last.h"
#include "driver/migrate_move_in.h"
#include "driver/migrate_report.h"
#include "driver/migrate_room.h"
#include "driver/migrate_stage.h"
#include "driver/migrate_staging.h"
#include "driver/migrate_undo.h"
#include "library/exit_status.h"
#include "library/file_kinds.h"
#include "platform/file.h"

namespace tamup {
namespace migrate {

namespace {

using platform::Status;

// Stopped: by a signal, before any file was moved in.
enum class Outcome { Migrated, DryRun, Unchanged, HalfMovedIn, Stopped };

// The staging of a dry run beside the new folder, named for the process
// that made it so that the next migrate knows one whose process is gone.
constexpr const char* kDryRunName = ".tamup-dry-run-";

class Migration {
 public:
  Migration(Session& session, const MigrateRequest& request) : c_(session, request), report_(c_) {}

  int Run();

 private:
  bool ResolveSkips();
  bool TakeTurns();
  void RemoveLeftDryRuns();
  std::optional<int> LookAtStaging();
  std::optional<int> FinishMoveIn(const MigrateRecord& record);
  std::optional<int> LookAtDone();
  std::optional<int> Decide();
  bool MakeTo();
  void RemoveMadeTo();
  int DryRun();
  int MoveInto();
  int RunUndo();
  std::vector<std::string> VerdictLines(Outcome outcome, const std::string& keep = {}) const;
  int Verdict(Outcome outcome, const std::string& keep = {});
  std::string Beside() const;
  std::string DryRunFolder() const;
  // What a staging that found no room needs.
  void TellRoom(const std::string& folder);

  Context c_;
  Report report_;
  OldSystem old_;
  Plan plan_;
  MigrateRecord last_;
  bool has_last_ = false;
  std::optional<Turns> turns_;
  bool to_made_ = false;
};

std::vector<std::string> Migration::VerdictLines(Outcome outcome, const std::string& keep) const {
  const std::string& to = c_.to;
  const auto line = [&](const std::string& text) { return ProgramLine(c_, "migrate", text); };
  switch (outcome) {
    case Outcome::Migrated:
      return {line("migrated into " + to + report_.LeftOutText()),
              line("every line of it is in " + to + migrate_file::kLog + "; " + c_.Program() + " migrate --undo " + to +
                   " puts " + to + " back as it was")};
    case Outcome::DryRun: {
      std::vector<std::string> lines = {line("dry run: every kind converted and checked; nothing in " + to +
                                             " was changed" + report_.LeftOutText() +
                                             (keep.empty() ? "" : "; the result is in " + keep))};
      if (!keep.empty()) lines.push_back(line("every line of it is in " + keep + migrate_file::kLog));
      return lines;
    }
    case Outcome::Unchanged:
      return {line("nothing in " + to + " was changed")};
    case Outcome::Stopped:
      return {line(
          "stopped by " + SignalName(c_.Interrupted()) +
          (c_.request.dry_run ? ": the dry run's staging was removed" : " before any file was moved in") +
          (to_made_ ? "; " + to + ", which it had made, was removed again" : "; nothing in " + to + " was changed"))};
    case Outcome::HalfMovedIn:
      return {line("the move into " + to + " was stopped before it ended; run " + c_.Program() + " migrate " +
                   c_.names.FullName(c_.from) + " " + to + " to finish it, or " + c_.Program() + " migrate --undo " +
                   to + " to put " + to + " back as it was")};
  }
  return {};
}

int Migration::Verdict(Outcome outcome, const std::string& keep) {
  for (const std::string& line : VerdictLines(outcome, keep)) {
    // The program's name and the subject are the line's own.
    const std::size_t subject = line.find(": ") + 2;
    const std::size_t text = line.find(": ", subject) + 2;
    c_.session.diag.Notice(line.substr(subject, text - 2 - subject), line.substr(text));
  }
  if (outcome == Outcome::Stopped) return StoppedStatus(c_.Interrupted());
  return outcome == Outcome::Migrated || outcome == Outcome::DryRun ? kExitConverted : kExitFailed;
}

bool Migration::ResolveSkips() {
  for (const std::string& name : c_.request.skip) {
    const Kind* kind = tamup::KindNamed(name);
    if (kind == nullptr) {
      c_.Refuse("--skip " + name,
                "no such kind; the kinds are msg, echolink, file, filelink, sched, users, limits, "
                "nodes and packers");
      return false;
    }
    if (std::find(plan_.skipped.begin(), plan_.skipped.end(), kind) == plan_.skipped.end()) {
      plan_.skipped.push_back(kind);
    }
  }
  std::sort(plan_.skipped.begin(), plan_.skipped.end());
  return true;
}

// The turns a run of each kind would take at the new folder's files, held
// for the whole migrate: no run of a single kind writes there meanwhile.
bool Migration::TakeTurns() {
  turns_.emplace(c_.session, false);
  for (const std::string& file : NewFiles()) {
    if (!NewKind(file).is_index() && !turns_->Take(c_.to + file)) return false;
  }
  return true;
}

// The folder the new folder is in, as a prefix: empty for the current one.
std::string Migration::Beside() const {
  const std::string parent = ParentFolder(c_.to);
  return parent == "./" ? "" : parent;
}

std::string Migration::DryRunFolder() const {
  if (!c_.request.keep.empty()) return FolderText(c_.request.keep);
  const std::string name = LastName(c_.to);
  const std::string process = std::to_string(c_.names.ProcessId());
  if (name.empty()) return c_.to + "tamup-dry-run-" + process + "/";
  return Beside() + name + kDryRunName + process + "/";
}

// A dry run stopped by a kill or a power cut leaves its staging beside the
// new folder; once its process is gone, it is of no use to anyone.
void Migration::RemoveLeftDryRuns() {
  const std::string name = LastName(c_.to);
  const std::string parent = Beside();
  std::vector<std::string> entries;
  if (name.empty() || !c_.names.List(parent.empty() ? "./" : parent, entries).ok()) return;
  for (const std::string& entry : entries) {
    if (!entry.starts_with(name + kDryRunName)) continue;
    OwnFolder left(c_.env(), c_.names, parent + entry + "/");
    if (left.Look() != Found::Ours || c_.names.ProcessLives(left.maker())) continue;
    if (Status s = left.Remove(); !s.ok()) {
      c_.session.diag.Warning(s.path(), s.cause());
      continue;
    }
    c_.session.diag.Warning(left.path(), "was left by a dry run that was stopped (process " +
                                             std::to_string(left.maker()) + " is gone); removed");
  }
}

std::optional<int> Migration::LookAtStaging() {
  OwnFolder staging(c_.env(), c_.names, c_.staging);
  switch (staging.Look()) {
    case Found::Missing:
      return std::nullopt;
    case Found::Empty:
      if (c_.request.dry_run) return std::nullopt;
      if (Status s = staging.Remove(); !s.ok()) {
        c_.session.diag.FileError(s);
        return Verdict(Outcome::Unchanged);
      }
      return std::nullopt;
    case Found::Link:
      c_.Refuse(c_.staging, "is a link; a migrate needs that name for its staging: move it out of " + c_.to);
      return Verdict(Outcome::Unchanged);
    case Found::NotAFolder:
    case Found::NotOurs:
      c_.Refuse(c_.staging, std::string("is no staging tamup made (it holds no ") + migrate_file::kMarker +
                                "); a migrate needs that name for its staging: move it out of " + c_.to);
      return Verdict(Outcome::Unchanged);
    case Found::Ours:
      break;
  }
  MigrateRecord record;
  const Status read = ReadMigrateRecord(c_.env(), c_.staging + migrate_file::kRecord, record);
  if (read.not_found()) {
    if (c_.request.dry_run) {
      c_.session.diag.Warning(c_.staging, "was left by a migrate that was stopped before it changed " + c_.to +
                                              "; a migrate without --dry-run removes it");
      return std::nullopt;
    }
    if (Status s = staging.Remove(); !s.ok()) {
      c_.session.diag.FileError(s);
      return Verdict(Outcome::Unchanged);
    }
    c_.session.diag.Warning(c_.staging, "was left by a migrate that was stopped before it moved any file into " +
                                            c_.to + "; removed, and this migrate starts afresh");
    return std::nullopt;
  }
  if (!read.ok()) {
    c_.Refuse(read.path(), read.cause() + "; it was left as it is, and so was " + c_.to);
    return Verdict(Outcome::Unchanged);
  }
  const std::string& from = record.header.From.str();
  const bool same = c_.NamesFrom(from);
  if (!same || c_.request.dry_run || UndoMarked(c_.env(), c_.staging, record)) {
    c_.Refuse(c_.to, UnfinishedMigrate(c_.env(), c_.to, c_.to));
    return Verdict(Outcome::Unchanged);
  }
  return FinishMoveIn(record);
}

// Finishing needs nothing of the old folder: what the record and the two
// folders hold tells what is left to move.
std::optional<int> Migration::FinishMoveIn(const MigrateRecord& record) {
  MoveIn move(c_, record);
  if (!move.Locate()) return Verdict(Outcome::Unchanged);
  if (OwnFolder done(c_.env(), c_.names, c_.done);
      done.Look() == Found::NotOurs || done.Look() == Found::Link || done.Look() == Found::NotAFolder) {
    c_.Refuse(c_.done, "is no folder tamup made; the migrate needs that name for its record: move it out of " + c_.to);
    return Verdict(Outcome::Unchanged);
  }
  const std::string from = record.header.From.str();
  const bool only_log = move.left() == 0 || (move.left() == 1 && record.Find(migrate_role::kLog, migrate_file::kLog) &&
                                             c_.names.Exists(c_.staging + migrate_file::kLog));
  if (!only_log) {
    c_.session.diag.Warning(c_.to, "a migrate from " + from +
                                       " was stopped while its files were moved in; its move is finished now, and "
                                       "nothing is converted again");
  }
  if (!move.Finish()) return Verdict(Outcome::HalfMovedIn);
  turns_.reset();
  if (!only_log) return Verdict(Outcome::Migrated);
  c_.session.diag.Notice("migrate", c_.to + " already holds the migration of " + from + " made on " +
                                        record.MadeText() + "; nothing to do");
  return kExitConverted;
}

std::optional<int> Migration::LookAtDone() {
  OwnFolder done(c_.env(), c_.names, c_.done);
  switch (done.Look()) {
    case Found::Missing:
      return std::nullopt;
    case Found::Empty:
      if (c_.request.dry_run) return std::nullopt;
      if (Status s = done.Remove(); !s.ok()) {
        c_.session.diag.FileError(s);
        return Verdict(Outcome::Unchanged);
      }
      return std::nullopt;
    case Found::Link:
    case Found::NotAFolder:
    case Found::NotOurs:
      c_.Refuse(c_.done,
                "is no folder tamup made; a migrate keeps its record under that name: move it out of " + c_.to);
      return Verdict(Outcome::Unchanged);
    case Found::Ours:
      break;
  }
  const Status read = ReadMigrateRecord(c_.env(), c_.done + migrate_file::kRecord, last_);
  if (read.not_found()) {
    // An undo, or the end of a migrate, stopped after the record went: what
    // is left holds nothing of use.
    if (c_.request.dry_run) return std::nullopt;
    if (Status s = done.Remove(); !s.ok()) {
      c_.session.diag.FileError(s);
      return Verdict(Outcome::Unchanged);
    }
    c_.session.diag.Warning(c_.done, "was left without its record by a migrate or an undo that was stopped; removed");
    return std::nullopt;
  }
  if (!read.ok()) {
    c_.Refuse(read.path(), read.cause() + "; it was left as it is, and so was " + c_.to);
    return Verdict(Outcome::Unchanged);
  }
  if (UndoMarked(c_.env(), c_.done, last_)) {
    c_.Refuse(c_.to, UnfinishedMigrate(c_.env(), c_.to, c_.to));
    return Verdict(Outcome::Unchanged);
  }
  has_last_ = true;
  return std::nullopt;
}

std::optional<int> Migration::Decide() {
  if (c_.names.IsFolder(c_.to)) {
    if (std::optional<int> ended = LookAtDone()) return ended;
  }
  if (!NoteOldFiles(c_, old_, plan_.skipped, plan_.old_files)) return Verdict(Outcome::Unchanged);
  if (has_last_) {
    switch (DecideFromLast(c_, last_, plan_)) {
      case Decision::Go:
        break;
      case Decision::Refused:
        return Verdict(Outcome::Unchanged);
      case Decision::NothingToDo:
        return kExitConverted;
    }
  } else if (c_.request.replace) {
    c_.Refuse(c_.to, "holds no record of a migrate for --replace to redo; migrate without --replace");
    return Verdict(Outcome::Unchanged);
  } else if (const std::string held = SystemHeld(c_, c_.to); !held.empty() && !c_.request.add) {
    c_.Refuse(c_.request.to, "already holds a system of 3.00 (" + held +
                                 ") that no migrate recorded. If it is the board of " + c_.request.from +
                                 ", converted before, it is there already, and a migrate would hold it twice; if it "
                                 "is another board, give --add to add this one to it");
    return Verdict(Outcome::Unchanged);
  } else if (c_.request.add) {
    plan_.action = "add";
  }
  PlanStart(c_, old_, has_last_ ? &last_ : nullptr, plan_);
  if (c_.names.IsFolder(c_.to) && !CheckWritable(c_, NewFiles())) return Verdict(Outcome::Unchanged);
  if (c_.NamesFailed()) return Verdict(Outcome::Unchanged);
  return std::nullopt;
}

bool Migration::MakeTo() {
  if (Status s = platform::MakeFolder(c_.env(), c_.to); !s.ok()) {
    c_.session.diag.FileError(s);
    return false;
  }
  to_made_ = true;
  if (Status s = c_.names.SyncFolder(ParentFolder(c_.to)); !s.ok()) {
    c_.session.diag.FileError(s);
    return false;
  }
  return true;
}

void Migration::RemoveMadeTo() {
  if (!to_made_) return;
  turns_.reset();
  // Only an empty folder goes: a run that wrote into it meanwhile keeps
  // what it wrote.
  if (platform::RemoveFolder(c_.env(), c_.to).ok()) (void)c_.names.SyncFolder(ParentFolder(c_.to));
}

void Migration::TellRoom(const std::string& folder) {
  std::string elsewhere = "make room on its disk";
  if (c_.request.dry_run) elsewhere += ", or give --keep DIR to stage on a disk with room";
  c_.session.diag.Notice("migrate", "there is not room enough for the staging in " + folder + ": it needs " +
                                        RoomText(RoomNeeded(c_, old_, plan_)) + " there; " + elsewhere);
}

int Migration::DryRun() {
  const std::string folder = DryRunFolder();
  OwnFolder staging(c_.env(), c_.names, folder);
  if (Status s = staging.Make(OwnNames(c_.env(), c_.names.ProcessId())); !s.ok()) {
    c_.session.diag.FileError(s);
    return Verdict(Outcome::Unchanged);
  }
  Stager stager(c_, report_, old_, plan_, folder);
  const bool built = stager.Build() && c_.Interrupted() == 0;
  if (stager.ran_out()) TellRoom(folder);
  const bool keep = built && !c_.request.keep.empty();
  if (keep) {
    const std::vector<std::string> last = VerdictLines(Outcome::DryRun, folder);
    Status s = WriteNewText(c_.env(), folder + migrate_file::kLog, {report_.TakeSection(last)});
    if (s.ok()) s = staging.GiveUp();
    if (!s.ok()) c_.session.diag.FileError(s);
    report_.Show(last);
    return s.ok() ? kExitConverted : kExitFailed;
  }
  if (Status s = staging.Remove(); !s.ok()) {
    c_.session.diag.Warning(s.path(), s.cause() + "; the next migrate into " + c_.to + " removes it");
  }
  if (c_.Interrupted() != 0) return Verdict(Outcome::Stopped);
  return Verdict(built ? Outcome::DryRun : Outcome::Unchanged);
}

int Migration::MoveInto() {
  OwnFolder staging(c_.env(), c_.names, c_.staging);
  if (Status s = staging.Make(OwnNames(c_.env(), c_.names.ProcessId())); !s.ok()) {
    c_.session.diag.FileError(s);
    RemoveMadeTo();
    return Verdict(Outcome::Unchanged);
  }
  Stager stager(c_, report_, old_, plan_, c_.staging);
  MigrateRecord record;
  const bool built = stager.Build();
  const std::vector<std::string> last = VerdictLines(Outcome::Migrated);
  // A stop asked for before the first move leaves the new folder as it was.
  if (!built || c_.Interrupted() != 0 || !stager.Seal(report_.TakeSection(last), record) || c_.Interrupted() != 0) {
    if (stager.ran_out()) TellRoom(c_.staging);
    if (Status s = staging.Remove(); !s.ok()) {
      c_.session.diag.Warning(s.path(), s.cause() + "; the next migrate removes it");
    }
    RemoveMadeTo();
    return Verdict(c_.Interrupted() != 0 ? Outcome::Stopped : Outcome::Unchanged);
  }
  // From the first move on, a stop asked for waits for the last.
  MoveIn move(c_, record);
  move.All();
  if (!move.Finish()) return Verdict(Outcome::HalfMovedIn);
  turns_.reset();
  if (const int signal = c_.Interrupted(); signal != 0) {
    c_.session.diag.Notice("migrate", SignalName(signal) +
                                          " came while the files were moved in; the move was finished first, as "
                                          "a stop there would leave " +
                                          c_.to + " half moved");
  }
  report_.Show(last);
  return kExitConverted;
}

int Migration::RunUndo() {
  if (!c_.names.IsFolder(c_.to)) {
    c_.Refuse(c_.request.to, c_.names.Exists(c_.to) ? "is not a folder" : "does not exist");
    return Verdict(Outcome::Unchanged);
  }
  if (!TakeTurns()) return Verdict(Outcome::Unchanged);
  Undo undo(c_, report_);
  for (const std::string& path : {c_.staging, c_.done}) {
    OwnFolder folder(c_.env(), c_.names, path);
    const Found found = folder.Look();
    if (found == Found::Missing) continue;
    if (found != Found::Ours && found != Found::Empty) {
      c_.Refuse(path, "is no folder tamup made, so nothing in it is undone: move it out of " + c_.to);
      return Verdict(Outcome::Unchanged);
    }
    MigrateRecord record;
    const Status read = ReadMigrateRecord(c_.env(), path + migrate_file::kRecord, record);
    if (read.ok()) return undo.Run(folder, record);
    if (!read.not_found()) {
      c_.Refuse(read.path(), read.cause() + "; it was left as it is, and so was " + c_.to);
      return Verdict(Outcome::Unchanged);
    }
    // Without a record the folder holds no migrate to undo: a staging
    // stopped before it moved any file in, or an undo's leftover.
    if (Status s = folder.Remove(); !s.ok()) {
      c_.session.diag.FileError(s);
      return Verdict(Outcome::Unchanged);
    }
  }
  c_.session.diag.Notice("migrate", "nothing to undo: " + c_.to + " holds no record of a migrate");
  return kExitConverted;
}

int Migration::Run() {
  // A migrate stops where it can stop safely: before its first move, or
  // after its last.
  c_.env().CatchInterrupts();
  if (!ResolveSkips()) return kExitUsage;
  if (c_.request.undo) return RunUndo();
  if (!CheckNotOwnFolders(c_)) return Verdict(Outcome::Unchanged);
  RemoveLeftDryRuns();
  if (c_.names.IsFolder(c_.to)) {
    if (!TakeTurns()) return Verdict(Outcome::Unchanged);
    if (std::optional<int> ended = LookAtStaging()) return *ended;
  }
  const bool nodes_skipped =
      std::find(plan_.skipped.begin(), plan_.skipped.end(), tamup::KindNamed("nodes")) != plan_.skipped.end();
  if (!CheckFrom(c_, nodes_skipped, old_) || !CheckTo(c_, old_) || c_.NamesFailed()) {
    return Verdict(Outcome::Unchanged);
  }
  // The folder is made and its turns taken before it is looked at: a run
  // of a single kind that starts in between is waited for and seen.
  if (!c_.request.dry_run && !c_.names.IsFolder(c_.to)) {
    if (!MakeTo() || !TakeTurns()) {
      RemoveMadeTo();
      return Verdict(Outcome::Unchanged);
    }
  }
  if (std::optional<int> ended = Decide()) {
    RemoveMadeTo();
    return *ended;
  }
  report_.Start(c_.request.dry_run ? "migrate --dry-run" : "migrate");
  return c_.request.dry_run ? DryRun() : MoveInto();
}

}  // namespace
}  // namespace migrate

int Migrate(Session& session, const MigrateRequest& request) { return migrate::Migration(session, request).Run(); }

}  // namespace tamup
