/*
 * Reads, copies, flushes and replaces whole files for a migrate; a failure is handed back as a
 * Status and not reported here. FactsOf and EntryOf turn a file into a record entry that later
 * runs can compare with the file. New content for a place that may be taken goes through a
 * Replacement, whose Commit comes only once that content is complete, so the target is left alone
 * until then.
 */
#include "driver/migrate_files.h"

#include <vector>

#include "library/checksum.h"
#include "library/replacement.h"

namespace tamup::migrate {

using platform::Status;

namespace {

// A file is read in parts of this size, and their checksums folded in
// order, so that the same bytes always give the same checksum.
constexpr std::size_t kPart = 1 << 20;

constexpr platform::OpenMode kOwnNew{
    .access = platform::Access::Write, .create = true, .truncate = true, .own_file_only = true};

// Stops at the first write that fails, so the file may then hold only the earlier parts.
Status WriteParts(platform::File& file, std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) {
    if (part.empty()) continue;
    if (Status s = file.Write({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()}); !s.ok()) return s;
  }
  return Status::Ok();
}

}  // namespace

Status FactsOf(platform::Env& env, const std::string& path, FileFacts& facts) {
  facts = {};
  platform::File file;
  if (Status s = file.Open(env, path, platform::kReadOnly); !s.ok()) return s.not_found() ? Status::Ok() : s;
  // Set before the reads, so a failure further on leaves the facts half filled: a caller has to
  // look at the Status first.
  facts.there = true;
  if (Status s = file.Identity(facts.identity); !s.ok()) return s;
  std::vector<std::uint8_t> part(kPart);
  for (;;) {
    std::size_t got = 0;
    if (Status s = file.Read(part, got); !s.ok()) return s;
    if (got == 0) break;
    facts.checksum = CombineChecksums(facts.checksum, Checksum64(std::span(part).first(got)));
    facts.size += got;
    // A part that is not filled is taken as the end. A file of 2.5 MiB takes reads of 1, 1 and 0.5
    // MiB; one of exactly 2 MiB needs a third read, which gets 0 bytes.
    if (got < part.size()) break;
  }
  return file.Close();
}

MigrateRecordEntry EntryOf(const char* role, const std::string& name, const FileFacts& facts) {
  MigrateRecordEntry entry;
  entry.Role.CutToFit(role);  // a word of migrate's own
  entry.Name.CutToFit(name);  // a data file's name in 8.3, or the log's
  entry.Size = facts.size;
  entry.Checksum = facts.checksum;
  entry.Volume = facts.identity.volume;
  entry.Index = facts.identity.index;
  return entry;
}

Status SyncFile(platform::Env& env, const std::string& path) {
  platform::File file;
  // Nothing is written here, but Windows flushes a file only through a handle with write access.
  if (Status s = file.Open(env, path, {.access = platform::Access::ReadWrite, .own_file_only = true}); !s.ok()) {
    return s;
  }
  if (Status s = file.Sync(); !s.ok()) return s;
  return file.Close();
}

Status CopyWhole(platform::Env& env, const std::string& from, const std::string& to) {
  if (Status s = platform::CopyFile(env, from, to); !s.ok()) return s;
  return SyncFile(env, to);
}

Status MoveFileIn(platform::Env& env, const std::string& target, const std::string& staged) {
  // When following the links gives the same name as resolving it, no link leads elsewhere and the
  // staged file itself can be committed. Otherwise CopyIn does the work, and the staged file is
  // deleted only after it succeeded.
  if (platform::LinkTarget(env, target) == env.ResolveName(target)) return Replacement(env, target, staged).Commit();
  Status s = CopyIn(env, target, staged);
  if (s.ok()) s = platform::DeleteFile(env, staged);
  return s;
}

Status CopyIn(platform::Env& env, const std::string& target, const std::string& copy) {
  Replacement copied(env, target);
  Status s = copied.Prepare();
  if (s.ok()) s = platform::CopyFile(env, copy, copied.temporary());
  if (s.ok()) s = copied.Commit();
  // The rename is sure to outlast a crash only once its folder is synced. That folder is taken
  // from the temporary name, since `target` may be a link into another one.
  if (s.ok()) s = platform::SyncFolder(env, platform::FolderOf(copied.temporary()));
  return s;
}

Status CheckWritable(platform::Env& env, const std::string& target) {
  platform::File old;
  // Opened without create or truncate, so the try leaves the content as it is. A missing file
  // passes, as there is none to refuse the write.
  Status s = old.Open(env, platform::LinkTarget(env, target), {.access = platform::Access::Write});
  if (s.not_found()) return Status::Ok();
  if (s.ok()) s = old.Close();
  return s;
}

Status ReadText(platform::Env& env, const std::string& path, std::string& text, std::uint64_t longest) {
  text.clear();
  platform::File file;
  if (Status s = file.Open(env, path, platform::kReadOnly); !s.ok()) return s.not_found() ? Status::Ok() : s;
  std::uint64_t length = 0;
  if (Status s = file.Length(length); !s.ok()) return s;
  // Tested before the buffer is made, so an overlong file costs no memory. A length equal to
  // `longest` still passes.
  if (length > longest) return Status::Failed(path, "is longer than this program ever writes it");
  std::vector<std::uint8_t> bytes(length);
  std::size_t got = 0;
  if (Status s = file.Read(bytes, got); !s.ok()) return s;
  text.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(got));
  return file.Close();
}

Status WriteNewText(platform::Env& env, const std::string& path, std::initializer_list<std::string_view> parts) {
  platform::File file;
  if (Status s = file.Open(env, path, kOwnNew); !s.ok()) return s;
  if (Status s = WriteParts(file, parts); !s.ok()) return s;
  if (Status s = file.Sync(); !s.ok()) return s;
  return file.Close();
}

Status ReplaceText(platform::Env& env, const std::string& path, std::initializer_list<std::string_view> parts) {
  Replacement replacement(env, path);
  if (Status s = replacement.Prepare(); !s.ok()) return s;
  platform::File file;
  Status s = file.Open(env, replacement.temporary(), kOwnNew);
  if (s.ok()) s = WriteParts(file, parts);
  // The file is closed before the Commit, as Windows may refuse to rename an open file. If a step
  // up to here fails, Commit is not reached and `path` keeps its old text.
  if (s.ok()) s = file.Close();
  if (s.ok()) s = replacement.Commit();
  return s;
}

}  // namespace tamup::migrate
