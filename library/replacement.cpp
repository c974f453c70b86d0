#include "library/replacement.h"

#include <utility>

#include "platform/file.h"

namespace tamup {

using platform::Status;

namespace {

// Where the links at `target` lead; when they cannot be read, the failure,
// so that a link the sysop made is never replaced by a plain file.
std::string PlaceOf(platform::Env& env, const std::string& target, Status& failure) {
  std::string place;
  failure = platform::StatusOf(target, env.LinkTarget(target, place));
  return failure.ok() ? place : env.ResolveName(target);
}

}  // namespace

Replacement::Replacement(platform::Env& env, std::string target)
    : env_(env),
      target_(std::move(target)),
      place_(PlaceOf(env_, target_, place_failure_)),
      temporary_(place_ + ".tmp") {}

Replacement::Replacement(platform::Env& env, std::string target, std::string temporary)
    : env_(env),
      target_(std::move(target)),
      place_(PlaceOf(env_, target_, place_failure_)),
      temporary_(std::move(temporary)) {}

Replacement::~Replacement() {
  if (prepared_ && !committed_) (void)platform::DeleteFile(env_, temporary_);
}

Status Replacement::Prepare() {
  if (!place_failure_.ok()) return place_failure_;
  // The old file is replaced only where it could have been written.
  platform::File old;
  if (Status s = old.Open(env_, place_, {.access = platform::Access::Write}); !s.ok() && !s.not_found()) return s;
  if (Status s = old.Close(); !s.ok()) return s;
  // Opening the leftover as the program's own file refuses anything else
  // at the name before it is deleted.
  platform::File leftover;
  Status s = leftover.Open(env_, temporary_, {.access = platform::Access::Read, .own_file_only = true});
  if (s.ok()) s = leftover.Close();
  if (s.ok()) s = platform::DeleteFile(env_, temporary_);
  if (!s.ok() && !s.not_found()) return s;
  if (s.ok()) {
    warnings_.push_back({temporary_, "was left by a run that was stopped before it finished, and was deleted; " +
                                         target_ + " is as that run found it"});
  }
  prepared_ = true;
  return Status::Ok();
}

Status Replacement::Commit() {
  if (!place_failure_.ok()) return place_failure_;
  platform::File file;
  // A store that wrote nothing leaves no temporary file: the new content is
  // then empty.
  if (Status s =
          file.Open(env_, temporary_, {.access = platform::Access::ReadWrite, .create = true, .own_file_only = true});
      !s.ok()) {
    return s;
  }
  if (Status s = file.TakePermissionsOf(place_); !s.ok()) return s;
  if (Status s = file.Sync(); !s.ok()) return s;
  if (Status s = file.Close(); !s.ok()) return s;
  if (Status s = platform::ReplaceFile(env_, temporary_, place_); !s.ok()) return s;
  committed_ = true;
  // Until its folder is synced, a power cut may take the new file out of
  // its place again, and bring the old one back, after the run said done.
  const std::string folder = platform::FolderOf(place_);
  if (Status s = platform::SyncFolder(env_, folder); !s.ok()) {
    return Status::Failed(env_.ResolveName(target_),
                          "is the new file, but " + folder + " could not be synced (" + s.cause() +
                              "), so a power cut may still bring the old one back",
                          s.code(), s.os_error());
  }
  return Status::Ok();
}

std::vector<FileWarning> Replacement::TakeWarnings() { return std::exchange(warnings_, {}); }

}  // namespace tamup
