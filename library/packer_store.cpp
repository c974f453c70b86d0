#include "library/packer_store.h"

#include "library/append_set.h"
#include "library/file_kinds.h"
#include "library/folder.h"
#include "library/in_step.h"
#include "record/field_list.h"

namespace tamup {

using platform::Status;

PackerStore::PackerStore(platform::Env& env, const std::string& to, WarningSink& warnings)
    : env_(env), path_(FolderPrefix(to) + new_file::kPackerDat), warnings_(warnings) {}

void PackerStore::Clear() { static_cast<PackerRecord&>(*this) = PackerRecord{}; }

Status PackerStore::Add() {
  Status s = Open();
  if (s.ok()) {
    AppendSet append{&file_};
    s = append.Begin();
    if (s.ok()) s = append.Write(0, ImageOf<kPackerFields>(*this).bytes());
  }
  if (!s.ok()) CloseAfterFailure();
  return s;
}

Status PackerStore::Open() {
  if (file_.is_open()) return Status::Ok();
  // Taken for one this run made only when it was shown not to be there.
  platform::NameInfo info;
  if (Status s = platform::StatName(env_, path_, info); !s.ok()) return s;
  created_ = info.type == platform::NameType::Missing;
  if (Status s = file_.Open(env_, path_, platform::kReadWriteCreate); !s.ok()) return s;
  // New records go on the grid of whole ones, where readers find them.
  return CutPartialTail(file_, kPackerFields.end(), "record", warnings_);
}

// A packer.dat this store created and that holds nothing is deleted again,
// so that a failed run leaves no new file; the failure is what gets reported.
void PackerStore::CloseAfterFailure() {
  const bool drop = created_ && IsEmpty(file_);
  (void)file_.Close();
  if (drop) (void)platform::DeleteFile(env_, path_);
}

Status PackerStore::Close() { return file_.Close(); }

}  // namespace tamup
