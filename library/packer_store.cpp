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
  if (!file_.is_open()) {
    if (Status s = file_.Open(path_, platform::kReadWriteCreate); !s.ok()) return s;
    // New records go on the grid of whole ones, where readers find them.
    if (Status s = CutPartialTail(file_, kSize, "record", notes_); !s.ok()) {
      (void)file_.Close();
      return s;
    }
  }
  AppendSet append{&file_};
  if (Status s = append.Begin(); !s.ok()) return s;
  return append.Write(0, Image().bytes());
}

Status PackerStore::Close() { return file_.Close(); }

}  // namespace tamup
