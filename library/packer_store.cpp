/*
 * Gathers added packers in a temporary file that starts with the records packer.dat already has,
 * and puts it in place on Close. An open file_ marks a replacement under way: it decides whether
 * Add must begin one and whether Close has anything to commit.
 */
#include "library/packer_store.h"

#include <algorithm>
#include <vector>

#include "library/file_names.h"
#include "library/folder.h"
#include "record/field_list.h"

namespace tamup {

using platform::Status;

PackerStore::PackerStore(platform::Env& env, const std::string& to, WarningSink& warnings)
    : env_(env), path_(FolderPrefix(to) + new_file::kPackerDat), warnings_(warnings) {}

void PackerStore::Clear() { static_cast<PackerRecord&>(*this) = PackerRecord{}; }

Status PackerStore::Add() {
  Status s = Begin();
  if (s.ok()) s = file_.Write(ImageOf<kPackerFields>(*this).bytes());
  // The next Add starts again from the old file, so packers added before the failure are lost with
  // this one.
  if (!s.ok()) {
    (void)file_.Close();
    replacement_.reset();
  }
  return s;
}

Status PackerStore::Begin() {
  if (file_.is_open()) return Status::Ok();
  replacement_.emplace(env_, path_);
  Status s = replacement_->Prepare();
  // Passed on before the status is looked at, so a failed Prepare still reports its warnings.
  for (const FileWarning& warning : replacement_->TakeWarnings()) warnings_.Warn(warning);
  const platform::OpenMode mode{
      .access = platform::Access::Write, .create = true, .truncate = true, .own_file_only = true};
  if (s.ok()) s = file_.Open(env_, replacement_->temporary(), mode);
  if (s.ok()) s = CopyWholeRecords();
  return s;
}

Status PackerStore::CopyWholeRecords() {
  platform::File old;
  // A missing packer.dat counts as one without records.
  if (Status s = old.Open(env_, path_, platform::kReadOnly); !s.ok()) return s.not_found() ? Status::Ok() : s;
  std::uint64_t length = 0;
  if (Status s = old.Length(length); !s.ok()) return s;
  // Rounds down to whole records: of 1000 bytes, 2 * 342 = 684 are copied and 316 dropped.
  const std::uint64_t whole = length / kPackerFields.end() * kPackerFields.end();
  std::vector<std::uint8_t> buffer(std::size_t{1} << 20);
  for (std::uint64_t copied = 0; copied < whole;) {
    // A chunk may end inside a record; the next one continues at that byte.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), whole - copied));
    std::size_t got = 0;
    if (Status s = old.Read(std::span(buffer).first(want), got); !s.ok()) return s;
    if (got != want) return Status::Failed(old.name(), "became shorter while it was read");
    if (Status s = file_.Write(std::span(buffer).first(got)); !s.ok()) return s;
    copied += got;
  }
  if (whole != length) {
    warnings_.Warn(
        {old.name(), "the last " + std::to_string(length - whole) + " bytes were not a whole record and were cut off"});
  }
  return old.Close();
}

Status PackerStore::Close() {
  if (!file_.is_open()) return Status::Ok();
  Status s = file_.Close();
  // Commits only after a clean close, which can still report a failed write.
  if (s.ok()) s = replacement_->Commit();
  replacement_.reset();
  return s;
}

}  // namespace tamup
