#include "library/packer_store.h"

#include "library/append_set.h"
#include "library/field_list.h"
#include "library/folder.h"

namespace tamup {

using namespace packer_layout;
using platform::Status;

namespace {

const FieldList kFields(MakeField("Key", kKey, FieldKind::Text, &PackerRecord::Key),
                        MakeField("Name", kName, FieldKind::Text, &PackerRecord::Name),
                        MakeField("PackCommand", kPackCommand, FieldKind::Text, &PackerRecord::PackCommand),
                        MakeField("UnpackCommand", kUnpackCommand, FieldKind::Text, &PackerRecord::UnpackCommand),
                        MakeField("Id", kId, FieldKind::Text, &PackerRecord::Id),
                        MakeField("IdOffset", kIdOffset, FieldKind::Signed, &PackerRecord::IdOffset),
                        MakeBits("Flags", kFlags, 2, &PackerRecord::Flags));

}  // namespace

RecordImage PackerRecord::Image() const {
  RecordImage image(kSize);
  kFields.Encode(*this, image);
  return image;
}

std::vector<FieldInfo> PackerRecord::Fields() { return kFields.Describe(); }

PackerStore::PackerStore(const std::string& to) : path_(FolderPrefix(to) + "packer.dat") {}

void PackerStore::Clear() { static_cast<PackerRecord&>(*this) = PackerRecord{}; }

Status PackerStore::Add() {
  if (!file_.is_open()) {
    if (Status s = file_.Open(path_, platform::kReadWriteCreate); !s.ok()) return s;
  }
  AppendSet append{&file_};
  if (Status s = append.Begin(); !s.ok()) return s;
  return append.Write(0, Image().bytes());
}

Status PackerStore::Close() { return file_.Close(); }

}  // namespace tamup
