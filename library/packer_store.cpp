#include "library/packer_store.h"

#include "library/append_set.h"
#include "library/folder.h"
#include "library/in_step.h"

namespace tamup {

using namespace packer_layout;
using platform::Status;

RecordImage PackerRecord::Image() const {
  RecordImage image(kSize);
  Key.Store(image, kKey);
  Name.Store(image, kName);
  PackCommand.Store(image, kPackCommand);
  UnpackCommand.Store(image, kUnpackCommand);
  Id.Store(image, kId);
  image.Put32(kIdOffset, static_cast<std::uint32_t>(IdOffset));
  std::uint16_t flags = 0;
  for (std::size_t i = 0; i < Flags.size(); ++i) {
    if (Flags[i]) flags |= static_cast<std::uint16_t>(1u << i);
  }
  image.Put16(kFlags, flags);
  return image;
}

PackerStore::PackerStore(const std::string& to) : path_(FolderPrefix(to) + "packer.dat") {}

void PackerStore::Clear() { static_cast<PackerRecord&>(*this) = PackerRecord{}; }

Status PackerStore::Add() {
  Status s = Open();
  if (s.ok()) {
    AppendSet append{&file_};
    s = append.Begin();
    if (s.ok()) s = append.Write(0, Image().bytes());
  }
  if (!s.ok()) CloseAfterFailure();
  return s;
}

Status PackerStore::Open() {
  if (file_.is_open()) return Status::Ok();
  created_ = !platform::FileExists(path_);
  if (Status s = file_.Open(path_, platform::kReadWriteCreate); !s.ok()) return s;
  // New records go on the grid of whole ones, where readers find them.
  return CutPartialTail(file_, kSize, "record", notes_);
}

// A packer.dat this store created and that holds nothing is deleted again,
// so that a failed run leaves no new file; the failure is what gets reported.
void PackerStore::CloseAfterFailure() {
  const bool drop = created_ && IsEmpty(file_);
  (void)file_.Close();
  if (drop) (void)platform::DeleteFile(path_);
}

Status PackerStore::Close() { return file_.Close(); }

}  // namespace tamup
