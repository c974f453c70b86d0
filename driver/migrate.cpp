// migrate: the nine kinds are converted into a staging folder inside the
// new folder, the result is checked, and only then are its files moved into
// the new folder, each whole. A state file in the staging folder, written
// only once the staging is complete and checked, tells a later migrate
// whether a stopped one had begun to move its files in (it finishes the
// move) or not (the staging is thrown away).

#include "driver/migrate.h"

#include <algorithm>
#include <array>
#include <optional>

#include "driver/conversions.h"
#include "library/exit_status.h"
#include "legacy/config.h"
#include "legacy/event.h"
#include "legacy/file_area.h"
#include "legacy/msg_area.h"
#include "legacy/node.h"
#include "legacy/user.h"
#include "library/area_files.h"
#include "library/echo_link_store.h"
#include "library/event_store.h"
#include "library/file_area_store.h"
#include "library/file_kinds.h"
#include "library/folder_check.h"
#include "library/limits_store.h"
#include "library/msg_area_store.h"
#include "library/node_store.h"
#include "library/packer_store.h"
#include "library/replacement.h"
#include "library/stats_store.h"
#include "library/user_store.h"
#include "platform/file.h"

namespace tamup {
namespace {

using platform::Status;

constexpr const char* kConfigName = legacy::ConfigBlock::kFileName;
constexpr const char* kStagingName = "tamup-migrate.tmp";
// The staging folder once every file of it is moved in: its name alone
// says that the migrate was finished, whatever is still in it.
constexpr const char* kDoneName = "tamup-migrate.done";
// Inside the staging folder: the files to move in, written last.
constexpr const char* kStateName = "move-in.lst";
constexpr const char* kStateTitle = "tamup migrate: move these files in";

// The files of the new release in the order a migrate takes their turns,
// stages, lists and moves them: kind by kind as it converts them, each data
// file before its index, and users.dat before stats.dat as in a users run.
// What each file is comes from its kind.
constexpr std::array kNewFiles = {
    new_file::kMsgDat,          new_file::kMsgIdx,    new_file::kEchoLinkDat, new_file::kFileDat,  new_file::kFileIdx,
    new_file::kFileEchoLinkDat, new_file::kEventsDat, new_file::kUsersDat,    new_file::kUsersIdx, new_file::kStatsDat,
    new_file::kLimitsDat,       new_file::kNodesDat,  new_file::kPackerDat,
};

// The file whose lock a run of its kind takes: each but an index.
bool IsLocked(const char* name) { return !NewKind(name).is_index(); }

// A folder named on the command line, made a prefix of file names.
std::string FolderText(const std::string& folder) {
  if (folder.empty()) return "./";
  if (folder.back() == '/' || folder.back() == '\\') return folder;
  return folder + "/";
}

std::uint64_t LengthOf(platform::Env& env, const std::string& path) {
  platform::File file;
  std::uint64_t length = 0;
  if (!file.Open(env, path, platform::kReadOnly).ok() || !file.Length(length).ok()) return 0;
  return length;
}

std::string Records(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " record" : " records"); }

std::uint64_t RecordsOf(platform::Env& env, const std::string& path, std::size_t header, std::size_t record) {
  const std::uint64_t length = LengthOf(env, path);
  return length <= header ? 0 : (length - header) / record;
}

std::uint64_t RecordsOf(platform::Env& env, const std::string& folder, const char* name) {
  const FileKind& kind = NewKind(name);
  return RecordsOf(env, folder + name, kind.header_size, kind.record_size);
}

bool IsFullPath(const std::string& path) {
  return !path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':'));
}

// The last folder of a path written for DOS: "C:\TAMRIN\NODES\" gives
// "NODES".
std::string LastFolder(const std::string& path) {
  const std::size_t end = path.find_last_not_of("\\/");
  if (end == std::string::npos) return "";
  const std::size_t begin = path.find_last_of("\\/:", end);
  return path.substr(begin == std::string::npos ? 0 : begin + 1,
                     end - (begin == std::string::npos ? 0 : begin + 1) + 1);
}

// The folder a folder would be made in, from its name alone: it may not
// exist yet.
std::string ParentFolder(const std::string& folder) {
  const std::size_t end = folder.find_last_not_of("\\/");
  if (end == std::string::npos) return folder;
  const std::size_t separator = folder.find_last_of("\\/", end);
  return separator == std::string::npos ? "./" : folder.substr(0, separator + 1);
}

// Syncs a staged file so that the state file never speaks for files that a
// power loss could still take back.
Status SyncFile(platform::Env& env, const std::string& path) {
  platform::File file;
  if (Status s = file.Open(env, path, {platform::Access::ReadWrite, false, false, platform::Sharing::DenyNone, true});
      !s.ok()) {
    return s;
  }
  if (Status s = file.Sync(); !s.ok()) return s;
  return file.Close();
}

// What the state file of a staging folder says.
struct StagedState {
  std::string from;  // the old system's folder in full
  std::vector<std::string> files;
};

std::optional<StagedState> ReadState(platform::Env& env, const std::string& path) {
  platform::File file;
  std::uint64_t length = 0;
  if (!file.Open(env, path, platform::kReadOnly).ok() || !file.Length(length).ok() || length > 65536) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(length);
  std::size_t got = 0;
  if (!file.Read(bytes, got).ok() || got != length) return std::nullopt;
  std::vector<std::string> lines;
  std::string line;
  for (std::uint8_t byte : bytes) {
    if (byte != '\n') {
      line += static_cast<char>(byte);
      continue;
    }
    lines.push_back(std::move(line));
    line.clear();
  }
  // A state file is written whole and ends in a line end; anything else is
  // no state file of this program.
  if (!line.empty() || lines.size() < 2 || lines[0] != kStateTitle || lines[1].rfind("from ", 0) != 0) {
    return std::nullopt;
  }
  StagedState state{lines[1].substr(5), {}};
  for (std::size_t i = 2; i < lines.size(); ++i) {
    if (std::find(kNewFiles.begin(), kNewFiles.end(), lines[i]) == kNewFiles.end()) return std::nullopt;
    state.files.push_back(lines[i]);
  }
  return state;
}

// Each file takes its place as a file replaced whole does: where a link the
// sysop made leads, with the mode of the file it replaces. The staged file
// is renamed there; where a link leads out of the folder, perhaps to another
// disk, a copy is put beside that file first, and the staged file goes only
// once the copy is in place, so that a stop in between only copies it again.
Status MoveFileIn(platform::Env& env, const std::string& target, const std::string& staged) {
  if (platform::LinkTarget(env, target) == env.ResolveName(target)) return Replacement(env, target, staged).Commit();
  Replacement copied(env, target);
  Status s = copied.Prepare();
  if (s.ok()) s = platform::CopyFile(env, staged, copied.temporary());
  if (s.ok()) s = copied.Commit();
  if (s.ok()) s = platform::DeleteFile(env, staged);
  return s;
}

// A file of `to` that cannot be written is refused before any is moved in.
Status CheckWritable(platform::Env& env, const std::string& target) {
  platform::File old;
  Status s = old.Open(env, platform::LinkTarget(env, target), {platform::Access::Write});
  if (s.not_found()) return Status::Ok();
  if (s.ok()) s = old.Close();
  return s;
}

// One kind of a migrate: what it reads and the new file its line tells of.
struct MigrateKind {
  const char* kind;
  const char* old_name;  // in the old folder; nullptr for config.dat alone
  std::size_t old_size;
  const char* new_name;
  // Why the kind is skipped when `old_name` is not there.
  const char* without;
};

constexpr std::array kKinds = {
    MigrateKind{"msg", legacy::LegacyMsgArea::kFileName, legacy::LegacyMsgArea::kSize, new_file::kMsgDat,
                "there are no message areas"},
    MigrateKind{"echolink", legacy::LegacyMsgArea::kFileName, legacy::LegacyMsgArea::kSize, new_file::kEchoLinkDat,
                "there are no echo links of message areas"},
    MigrateKind{"file", legacy::LegacyFileArea::kFileName, legacy::LegacyFileArea::kSize, new_file::kFileDat,
                "there are no file areas"},
    MigrateKind{"filelink", legacy::LegacyFileArea::kFileName, legacy::LegacyFileArea::kSize,
                new_file::kFileEchoLinkDat, "there are no echo links of file areas"},
    MigrateKind{"sched", legacy::LegacyEvent::kFileName, legacy::LegacyEvent::kSize, new_file::kEventsDat, nullptr},
    MigrateKind{"users", legacy::LegacyUser::kFileName, legacy::LegacyUser::kSize, new_file::kUsersDat,
                "there are no users, and stats.dat is not written"},
    MigrateKind{"limits", nullptr, 0, new_file::kLimitsDat, nullptr},
    MigrateKind{"nodes", legacy::LegacyNode::kFileName, legacy::LegacyNode::kSize, new_file::kNodesDat,
                "there are no nodes"},
    MigrateKind{"packers", nullptr, 0, new_file::kPackerDat, nullptr},
};

class Migration {
 public:
  Migration(Session& session, const MigrateRequest& request)
      : session_(session),
        request_(request),
        from_(FolderText(request.from)),
        to_(FolderText(request.to)),
        staging_(to_ + kStagingName + "/"),
        done_(to_ + kDoneName + "/") {}

  int Run();

 private:
  bool CheckFrom();
  bool FindNodeFile();
  bool CheckTo();
  bool TakeTurns();
  // What an earlier migrate left in the staging folder: true to go on with
  // this one, false when the run is over (`finished_` tells how).
  bool LookAtStaging();
  bool CheckToIsEmpty();
  bool Stage();
  bool ConvertKinds();
  bool ConvertKind(const MigrateKind& kind);
  bool Convert(const MigrateKind& kind);
  bool CheckStaged();
  bool WriteState();
  bool LookAtDone();
  bool MoveIn(const std::vector<std::string>& files);
  Status RemoveStaging() { return RemoveFolder(staging_); }
  Status RemoveFolder(const std::string& folder);
  void RemoveStagingAfterFailure();
  void Refuse(std::string_view subject, std::string_view cause);
  enum class Outcome { Migrated, DryRun, Unchanged, HalfMovedIn };
  int Verdict(Outcome outcome);

  Session& session_;
  const MigrateRequest& request_;
  const std::string from_;
  const std::string to_;
  std::string staging_;
  const std::string done_;
  std::string node_file_;    // empty when there is none
  std::string node_notice_;  // where it was found
  legacy::LegacyConfig config_;
  std::optional<Turns> turns_;
  bool to_made_ = false;
  bool staged_ = false;
  std::optional<Outcome> finished_;
};

void Migration::Refuse(std::string_view subject, std::string_view cause) { session_.diag.Error(subject, cause); }

int Migration::Verdict(Outcome outcome) {
  switch (outcome) {
    case Outcome::Migrated:
      session_.diag.Notice("migrate", "migrated into " + to_);
      return kExitConverted;
    case Outcome::DryRun:
      session_.diag.Notice("migrate", "dry run: every kind converted and checked; nothing in " + to_ + " was changed");
      return kExitConverted;
    case Outcome::Unchanged:
      session_.diag.Notice("migrate", "nothing in " + to_ + " was changed");
      return kExitFailed;
    case Outcome::HalfMovedIn:
      session_.diag.Notice(
          "migrate", "only some files were moved into " + to_ + "; run the same migrate again to move in the rest");
      return kExitFailed;
  }
  return kExitFailed;
}

bool Migration::CheckFrom() {
  if (!platform::IsFolder(session_.env, from_)) {
    Refuse(request_.from, platform::Exists(session_.env, from_) ? "is not a folder" : "does not exist");
    return false;
  }
  if (!platform::IsPlainFile(session_.env, from_ + kConfigName)) {
    Refuse(from_ + kConfigName, "is not there, so this is no folder of an old system");
    return false;
  }
  if (Status s = config_.Load(session_.env, from_); !s.ok()) {
    session_.diag.FileError(s);
    return false;
  }
  return FindNodeFile();
}

// --nodes names the old node file's folder outright. Else it is the folder
// config.dat names: as written when that is a full path, inside the old
// folder when it is not (the old board ran from there); and for a DOS path
// not found here, its last folder inside the old folder.
bool Migration::FindNodeFile() {
  const std::string name = legacy::LegacyNode::kFileName;
  if (!request_.nodes.empty()) {
    const std::string named = FolderText(request_.nodes) + name;
    if (!platform::IsPlainFile(session_.env, named)) {
      Refuse(named, "is not there (the folder given with --nodes)");
      return false;
    }
    node_file_ = named;
    return true;
  }
  const std::string folder = config_.NodeFileDir();
  std::vector<std::string> places;
  if (folder.empty()) {
    places.push_back(from_ + name);
  } else if (IsFullPath(folder)) {
    places.push_back(FolderText(folder) + name);
  } else {
    places.push_back(from_ + FolderText(folder) + name);
  }
  const bool dos = folder.find('\\') != std::string::npos || (folder.size() >= 2 && folder[1] == ':');
  if (dos && !LastFolder(folder).empty()) places.push_back(from_ + LastFolder(folder) + "/" + name);
  const std::string named = folder.empty() ? "names no folder" : "names the folder \"" + folder + "\"";
  for (const std::string& place : places) {
    if (!platform::IsPlainFile(session_.env, place)) continue;
    node_file_ = place;
    node_notice_ = "the old node file is " + place + " (config.dat " + named + ")";
    return true;
  }
  // A board that names a node folder had nodes; they are not left behind
  // unnoticed.
  if (folder.empty()) return true;
  std::string tried;
  for (const std::string& place : places) tried += (tried.empty() ? "" : " nor ") + place;
  Refuse(from_ + kConfigName,
         named + " for the old node file, but there is no " + tried + "; give the folder that holds it with --nodes");
  return false;
}

bool Migration::CheckTo() {
  bool any_old = !node_file_.empty();
  for (const MigrateKind& kind : kKinds) {
    if (kind.old_name != nullptr && platform::IsPlainFile(session_.env, from_ + kind.old_name)) any_old = true;
  }
  if (!any_old) {
    Refuse(request_.from,
           "holds config.dat but no sysmsg.dat, sysfile.dat, sched.dat, users.bbs nor old node "
           "file; there is nothing to migrate");
    return false;
  }
  // A file at the name is seen only by the name without its separator.
  if (platform::Exists(session_.env, to_.substr(0, to_.size() - 1)) && !platform::IsFolder(session_.env, to_)) {
    Refuse(request_.to, "is not a folder");
    return false;
  }
  if (platform::IsFolder(session_.env, to_)) {
    if (platform::SameFolder(session_.env, from_, to_)) {
      Refuse(request_.to, "is the folder of the old system; the new system needs a folder of its own");
      return false;
    }
    if (!platform::CanWriteIn(session_.env, to_)) {
      Refuse(request_.to, "cannot be written (no permission to make files in it)");
      return false;
    }
    if (!node_file_.empty() && platform::SameFile(session_.env, node_file_, to_ + new_file::kNodesDat)) {
      Refuse(node_file_, "is the old node file and also the nodes.dat of the new system; give a folder of its own");
      return false;
    }
    return true;
  }
  const std::string parent = ParentFolder(to_);
  if (!platform::IsFolder(session_.env, parent)) {
    Refuse(request_.to, "does not exist, nor does the folder it would be made in");
    return false;
  }
  if (!platform::CanWriteIn(session_.env, parent)) {
    Refuse(request_.to, "does not exist and cannot be made (no permission to make it in " + parent + ")");
    return false;
  }
  return true;
}

bool Migration::TakeTurns() {
  turns_.emplace(session_);
  for (const char* file : kNewFiles) {
    if (IsLocked(file) && !turns_->Take(to_ + file)) return false;
  }
  return true;
}

// A migrate stopped after its last file was moved in, before it removed its
// staging folder: it is complete, so the same migrate again only removes
// what is left of it (and is not made twice by --add).
bool Migration::LookAtDone() {
  if (request_.dry_run || !platform::IsFolder(session_.env, done_)) return true;
  const std::optional<StagedState> state = ReadState(session_.env, done_ + kStateName);
  const bool same = !state || platform::SameFolder(session_.env, state->from, from_);
  if (Status s = RemoveFolder(done_); !s.ok()) {
    session_.diag.FileError(s);
    return false;
  }
  if (!same) {
    session_.diag.Warning(done_, "was left by a finished migrate from " + state->from + "; removed");
    return true;
  }
  session_.diag.Warning(to_,
                        "the last migrate into it was stopped after it had moved every file in; it is "
                        "complete, and nothing is converted again");
  finished_ = Outcome::Migrated;
  return false;
}

bool Migration::LookAtStaging() {
  if (!LookAtDone()) return false;
  const std::string state_path = staging_ + kStateName;
  if (!platform::IsFolder(session_.env, staging_)) return true;
  if (!platform::Exists(session_.env, state_path)) {
    if (request_.dry_run) {
      session_.diag.Warning(staging_, "was left by a migrate that was stopped before it changed " + to_ +
                                          "; a migrate without --dry-run removes it");
      return true;
    }
    if (Status s = RemoveStaging(); !s.ok()) {
      session_.diag.FileError(s);
      return false;
    }
    session_.diag.Warning(staging_, "was left by a migrate that was stopped before it moved any file into " + to_ +
                                        "; removed, and this migrate starts afresh");
    return true;
  }
  const std::optional<StagedState> state = ReadState(session_.env, state_path);
  if (!state) {
    Refuse(state_path, "cannot be read as the state of a migrate; it was left as it is, and so was " + to_);
    return false;
  }
  if (!platform::SameFolder(session_.env, state->from, from_)) {
    Refuse(to_, "holds the result of a migrate from " + state->from +
                    " that was stopped while its files were moved in; run that migrate again to finish it");
    return false;
  }
  if (request_.dry_run) {
    Refuse(to_,
           "holds the result of a migrate that was stopped while its files were moved in; run it without "
           "--dry-run to finish it");
    return false;
  }
  session_.diag.Warning(to_, "a migrate from " + state->from +
                                 " was stopped while its files were moved in; its move is finished now, and "
                                 "nothing is converted again");
  finished_ = MoveIn(state->files) ? Outcome::Migrated : Outcome::HalfMovedIn;
  return false;
}

bool Migration::CheckToIsEmpty() {
  if (const std::string copy = NodeStore(session_.env, to_).copy_path(); platform::Exists(session_.env, copy)) {
    Refuse(copy, "was left by a nodes run that was stopped; run tamup nodes into " + to_ +
                     " first, which finishes or discards what that run left");
    return false;
  }
  for (const char* file : kNewFiles) {
    if (Status s = CheckWritable(session_.env, to_ + file); !s.ok()) {
      Refuse(s.path(), s.cause() + "; the migrate would replace it");
      return false;
    }
  }
  if (request_.add) return true;
  std::string held;
  for (const char* file : kNewFiles) {
    const std::uint64_t length = LengthOf(session_.env, to_ + file);
    if (length == 0) continue;
    held += (held.empty() ? "" : ", ") + std::string(file) + ": " + Records(RecordsOf(session_.env, to_, file));
  }
  if (held.empty()) return true;
  Refuse(request_.to, "already holds a system of 3.00 (" + held +
                          "); migrating into it would add a second copy to it. Give --add to add this "
                          "system to the one there");
  return false;
}

bool Migration::Stage() {
  if (request_.dry_run) {
    staging_ = session_.env.TemporaryFolder() + "tamup-migrate-" + std::to_string(session_.env.ProcessId()) + "/";
    if (platform::IsFolder(session_.env, staging_)) (void)RemoveStaging();
  } else if (!platform::IsFolder(session_.env, to_)) {
    if (Status s = platform::MakeFolder(session_.env, to_); !s.ok()) {
      session_.diag.FileError(s);
      return false;
    }
    to_made_ = true;
    if (!TakeTurns()) return false;
  }
  if (Status s = platform::MakeFolder(session_.env, staging_); !s.ok()) {
    session_.diag.FileError(s);
    return false;
  }
  // The kinds work on the staged files, which become the new folder's own.
  session_.diag.ShowCopiesAs(staging_, to_);
  staged_ = true;
  if (!request_.add) return true;
  for (const char* file : kNewFiles) {
    if (!platform::IsPlainFile(session_.env, to_ + file)) continue;
    if (Status s = platform::CopyFile(session_.env, to_ + file, staging_ + file); !s.ok()) {
      session_.diag.FileError(s);
      return false;
    }
  }
  return true;
}

bool Migration::Convert(const MigrateKind& kind) {
  const std::string& to = staging_;
  const std::string_view which = kind.kind;
  if (which == "msg") return ConvertMessageAreas(session_, from_, to, request_.short_names).has_value();
  if (which == "echolink") return ConvertEchoLinks(session_, from_, to).has_value();
  if (which == "file") return ConvertFileAreas(session_, from_, to, request_.short_names).has_value();
  if (which == "filelink") return ConvertFileLinks(session_, from_, to).has_value();
  if (which == "sched") {
    if (platform::IsPlainFile(session_.env, from_ + kind.old_name))
      return ConvertSchedule(session_, from_, to).has_value();
    EventStore store(session_.env, to + kind.new_name, session_.diag);
    const Status saved = store.Save();
    if (!saved.ok()) session_.diag.FileError(saved);
    return saved.ok();
  }
  if (which == "users") return ConvertUsers(session_, from_, to, to).has_value();
  if (which == "limits") return ConvertLimits(session_, from_, to).has_value();
  if (which == "nodes") return ConvertNodeFile(session_, from_, node_file_, to).has_value();
  return ConvertPackers(session_, from_, to).has_value();
}

// The records of the old system a kind reads: those of its old file, or of
// config.dat the levels or the packers in use.
std::uint64_t RecordsRead(platform::Env& env, const MigrateKind& kind, const std::string& old_file,
                          const legacy::LegacyConfig& config) {
  if (kind.old_name != nullptr) return LengthOf(env, old_file) / kind.old_size;
  if (std::string_view(kind.kind) == "limits") return legacy::ConfigBlock::kLevelCount;
  std::uint64_t used = 0;
  for (std::size_t i = 0; i < legacy::ConfigBlock::kPackerCount; ++i) used += config.Packer(i).Key != 0;
  return used;
}

bool Migration::ConvertKind(const MigrateKind& kind) {
  const bool nodes = std::string_view(kind.kind) == "nodes";
  std::string old_file = from_ + (kind.old_name ? kind.old_name : kConfigName);
  if (nodes) {
    old_file = node_file_;
    if (!node_notice_.empty()) session_.diag.Notice(kind.kind, node_notice_);
  }
  if (kind.without != nullptr && (old_file.empty() || !platform::IsPlainFile(session_.env, old_file))) {
    const std::string missing =
        nodes ? "no old node file was found (give its folder with --nodes)" : "there is no " + old_file;
    session_.diag.Notice(kind.kind, "skipped: " + missing + ", so " + kind.without);
    return true;
  }
  const char* written = kind.new_name;
  const std::uint64_t before = RecordsOf(session_.env, staging_, written);
  const unsigned warnings = session_.diag.warnings();
  if (!Convert(kind)) {
    session_.diag.Notice(kind.kind, "failed; the kinds after it were not converted");
    return false;
  }
  const std::uint64_t after = RecordsOf(session_.env, staging_, written);
  const unsigned warned = session_.diag.warnings() - warnings;
  std::string line;
  if (kind.old_name != nullptr && !platform::IsPlainFile(session_.env, old_file)) {
    line = "there is no " + old_file + ", so " + written + " is written empty, as the release writes it";
  } else {
    line = Records(RecordsRead(session_.env, kind, old_file, config_)) + " read from " + old_file;
  }
  line += "; " + std::string(written) + " written with " + Records(after);
  if (before != 0) line += " (" + std::to_string(before) + " before)";
  line += ", " + std::to_string(warned) + (warned == 1 ? " warning" : " warnings");
  session_.diag.Notice(kind.kind, line);
  return true;
}

bool Migration::ConvertKinds() {
  for (const MigrateKind& kind : kKinds) {
    if (!ConvertKind(kind)) return false;
  }
  return true;
}

// The new files are checked as tamdump --check checks a folder; damage
// stops the migrate, notes are only counted.
bool Migration::CheckStaged() {
  const FolderCheck check = CheckFolder(session_.env, staging_);
  for (const Status& unreadable : check.unreadable) session_.diag.FileError(unreadable);
  std::size_t files = 0;
  for (const CheckedFile& file : check.files) files += file.there;
  const std::size_t damage = check.Counted(false);
  for (const Finding& finding : check.findings) {
    if (finding.kind->damage)
      session_.diag.Error(to_ + finding.file + " (migrated)", finding.record + ": " + finding.text);
  }
  if (damage != 0 || !check.unreadable.empty()) {
    session_.diag.Notice("check", "found damage in the new files; none was moved into " + to_);
    return false;
  }
  const std::size_t notes = check.Counted(true) - damage;
  std::string line = "no damage found in the " + std::to_string(files) + " new files";
  if (notes != 0)
    line += " (" + std::to_string(notes) + (notes == 1 ? " note" : " notes") + ", as tamdump --check shows them)";
  session_.diag.Notice("check", line);
  return true;
}

bool Migration::WriteState() {
  std::string text = std::string(kStateTitle) + "\nfrom " + platform::FullName(session_.env, from_) + "\n";
  for (const char* file : kNewFiles) {
    if (!platform::IsPlainFile(session_.env, staging_ + file)) continue;
    if (Status s = SyncFile(session_.env, staging_ + file); !s.ok()) {
      session_.diag.FileError(s);
      return false;
    }
    text += std::string(file) + "\n";
  }
  Replacement state(session_.env, staging_ + kStateName);
  Status s = state.Prepare();
  platform::File file;
  if (s.ok())
    s = file.Open(session_.env, state.temporary(),
                  {platform::Access::Write, true, true, platform::Sharing::DenyNone, true});
  if (s.ok()) s = file.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  if (s.ok()) s = file.Close();
  if (s.ok()) s = state.Commit();
  if (!s.ok()) session_.diag.FileError(s);
  return s.ok();
}

// A file already moved by a migrate that was stopped is in its place.
bool Migration::MoveIn(const std::vector<std::string>& files) {
  for (const std::string& name : files) {
    if (!platform::IsPlainFile(session_.env, staging_ + name)) continue;
    if (Status s = MoveFileIn(session_.env, to_ + name, staging_ + name); !s.ok()) {
      session_.diag.FileError(s);
      return false;
    }
  }
  const std::string staging = staging_.substr(0, staging_.size() - 1);
  if (Status s = platform::ReplaceFile(session_.env, staging, done_.substr(0, done_.size() - 1)); !s.ok()) {
    session_.diag.FileError(s);
    return false;
  }
  // The turns are given back while the folder's name still tells that the
  // migrate is complete, so that a stop from here on is known as one.
  turns_.reset();
  if (Status s = RemoveFolder(done_); !s.ok()) {
    session_.diag.Warning(s.path(), s.cause() + "; every file was moved in, and the next migrate removes it");
  }
  return true;
}

// A staging folder's state file goes last: one half removed still tells
// that it was ready to move in.
Status Migration::RemoveFolder(const std::string& folder) {
  // Anyone who may write beside the staging folder (the system's temporary
  // folder, for a dry run) could put a link there to a folder of the
  // sysop's; its files are never deleted through it.
  const std::string name = folder.substr(0, folder.find_last_not_of("\\/") + 1);
  if (platform::LinkTarget(session_.env, name) != session_.env.ResolveName(name)) {
    return Status::Failed(folder, "is a link; refused, as a staging folder is never emptied through a link");
  }
  std::vector<std::string> names;
  if (Status s = platform::ListFolder(session_.env, folder, names); !s.ok()) return s;
  for (const std::string& name : names) {
    if (name == kStateName) continue;
    if (Status s = platform::DeleteFile(session_.env, folder + name); !s.ok()) return s;
  }
  if (Status s = platform::DeleteFile(session_.env, folder + kStateName); !s.ok() && !s.not_found()) return s;
  return platform::RemoveFolder(session_.env, folder);
}

void Migration::RemoveStagingAfterFailure() {
  if (staged_) {
    // What is left of the staging folder is named where it is: under the
    // new folder's names the warning would say the sysop's files go.
    session_.diag.ShowCopiesAs({}, {});
    if (Status s = RemoveStaging(); !s.ok()) {
      session_.diag.Warning(s.path(), s.cause() + "; the next migrate removes it");
      return;
    }
  }
  if (to_made_) {
    turns_.reset();
    (void)platform::RemoveFolder(session_.env, to_);
  }
}

int Migration::Run() {
  if (!CheckFrom() || !CheckTo()) return Verdict(Outcome::Unchanged);
  if (platform::IsFolder(session_.env, to_)) {
    if (!TakeTurns()) return Verdict(Outcome::Unchanged);
    if (!LookAtStaging()) return Verdict(finished_.value_or(Outcome::Unchanged));
    if (!CheckToIsEmpty()) return Verdict(Outcome::Unchanged);
  }
  const bool converted = Stage() && ConvertKinds() && CheckStaged();
  if (!converted || request_.dry_run || !WriteState()) {
    RemoveStagingAfterFailure();
    return Verdict(converted && request_.dry_run ? Outcome::DryRun : Outcome::Unchanged);
  }
  std::vector<std::string> files;
  for (const char* file : kNewFiles) {
    if (platform::IsPlainFile(session_.env, staging_ + file)) files.push_back(file);
  }
  return Verdict(MoveIn(files) ? Outcome::Migrated : Outcome::HalfMovedIn);
}

}  // namespace

int Migrate(Session& session, const MigrateRequest& request) { return Migration(session, request).Run(); }

}  // namespace tamup
