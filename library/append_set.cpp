#include "library/append_set.h"

namespace tamup {

using platform::Status;

AppendSet::AppendSet(std::initializer_list<platform::File*> files) : files_(files), starts_(files.size(), 0) {}

Status AppendSet::Begin() {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    if (Status s = files_[i]->Seek(0, platform::Origin::End); !s.ok()) return s;
    if (Status s = files_[i]->Tell(starts_[i]); !s.ok()) return s;
  }
  return Status::Ok();
}

Status AppendSet::Write(std::size_t index, std::span<const std::uint8_t> bytes) {
  Status s = files_[index]->Write(bytes);
  if (!s.ok()) CutBack();
  return s;
}

Status AppendSet::Sync(std::size_t index) {
  Status s = files_[index]->Sync();
  if (!s.ok()) CutBack();
  return s;
}

void AppendSet::CutBack() {
  // Best effort: the write's own failure is what gets reported. The files
  // are cut in the reverse of the order they are written, so that a process
  // stopped in the middle leaves each file holding at least the records of
  // those after it: an index never gets ahead of its data file.
  for (std::size_t i = files_.size(); i-- > 0;) {
    (void)files_[i]->Truncate(starts_[i]);
    (void)files_[i]->Seek(static_cast<std::int64_t>(starts_[i]), platform::Origin::Start);
  }
}

}  // namespace tamup
