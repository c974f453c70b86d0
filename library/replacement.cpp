#include "library/replacement.h"

#include "platform/file.h"

namespace tamup {

using platform::Status;

Replacement::Replacement(std::string target) : target_(std::move(target)), temporary_(target_ + ".tmp") {}

Replacement::~Replacement() {
  if (prepared_ && !committed_) (void)platform::DeleteFile(temporary_);
}

Status Replacement::Prepare() {
  platform::File leftover;
  if (Status s = leftover.Open(temporary_, {platform::Access::Read, false, false, platform::Sharing::DenyNone, true});
      !s.ok()) {
    if (!s.not_found()) return s;
  } else {
    if (s = leftover.Close(); !s.ok()) return s;
    if (s = platform::DeleteFile(temporary_); !s.ok() && !s.not_found()) return s;
  }
  prepared_ = true;
  return Status::Ok();
}

Status Replacement::Commit() {
  platform::File file;
  // A store that wrote nothing leaves no temporary file: the new content is
  // then empty.
  if (Status s = file.Open(temporary_, {platform::Access::ReadWrite, true, false, platform::Sharing::DenyNone, true});
      !s.ok()) {
    return s;
  }
  if (Status s = file.Sync(); !s.ok()) return s;
  if (Status s = file.Close(); !s.ok()) return s;
  if (Status s = platform::ReplaceFile(temporary_, target_); !s.ok()) return s;
  committed_ = true;
  return Status::Ok();
}

}  // namespace tamup
