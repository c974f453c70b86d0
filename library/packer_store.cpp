#include "library/packer_store.h"

#include "library/append_set.h"
#include "library/file_kinds.h"
#include "library/folder.h"
#include "library/in_step.h"
#include "record/field_list.h"

namespace tamup {

using namespace packer_layout;
using platform::Status;

namespace {

constexpr FieldList kFields(MakeField("Key", kKey, FieldKind::Text, &PackerRecord::Key),
                        MakeField("Name", kName, FieldKind::Text, &PackerRecord::Name),
                        MakeField("PackCommand", kPackCommand, FieldKind::Text, &PackerRecord::PackCommand),
                        MakeField("UnpackCommand", kUnpackCommand, FieldKind::Text, &PackerRecord::UnpackCommand),
                        MakeField("Id", kId, FieldKind::Text, &PackerRecord::Id),
                        MakeField("IdOffset", kIdOffset, FieldKind::Signed, &PackerRecord::IdOffset),
                        MakeBits("Flags", kFlags, 2, &PackerRecord::Flags));

}  // namespace

RecordImage PackerRecord::Image() const {
  RecordImage image(kSize);
  EncodeFields<kFields>(*this, image);
  return image;
}

std::vector<FieldInfo> PackerRecord::Fields() { return kFields.Describe(); }

PackerStore::PackerStore(const std::string& to) : path_(FolderPrefix(to) + new_file::kPackerDat) {}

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
  return CutPartialTail(file_, kSize, "record", warnings_);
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
