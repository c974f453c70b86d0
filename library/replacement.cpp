#include "library/replacement.h"

#include <utility>

#include "platform/file.h"

namespace tamup {

using platform::Status;

Replacement::Replacement(std::string target) : target_(std::move(target)), temporary_(target_ + ".tmp") {}

Replacement::~Replacement() {
  if (!committed_) (void)platform::DeleteFile(temporary_);
}

Status Replacement::Prepare() {
  const Status s = platform::DeleteFile(temporary_);
  if (s.not_found()) return Status::Ok();
  if (!s.ok()) return s;
  warnings_.push_back({temporary_, "was left by a run that was stopped before it finished, and was deleted; " +
                                       target_ + " is as that run found it"});
  return Status::Ok();
}

Status Replacement::Commit() {
  platform::File file;
  // A store that wrote nothing leaves no temporary file: the new content is
  // then empty.
  if (Status s = file.Open(temporary_, {platform::Access::ReadWrite, true, false, platform::Sharing::DenyNone}); !s.ok()) {
    return s;
  }
  if (Status s = file.Sync(); !s.ok()) return s;
  if (Status s = file.Close(); !s.ok()) return s;
  if (Status s = platform::ReplaceFile(temporary_, target_); !s.ok()) return s;
  committed_ = true;
  return Status::Ok();
}

std::vector<FileWarning> Replacement::TakeWarnings() { return std::exchange(warnings_, {}); }

}  // namespace tamup
