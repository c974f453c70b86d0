/*
 * Packs a migrate's record into one byte image, the header and then its entries back to back, and
 * takes such an image back only when its length, title, version and checksum hold.
 * UnfinishedMigrate builds on that: it reads the record in the staging folder, then the one in the
 * done folder, and compares the undo mark beside it with the text the record itself yields. No
 * state is kept between calls; each answer comes from the files as they stand.
 */
#include "library/migrate_record.h"

#include "library/checksum.h"
#include "library/replacement.h"
#include "platform/file.h"
#include "record/field_values.h"

namespace tamup {

using platform::Status;

namespace {

constexpr std::size_t kHeaderSize = kMigrateRecordHeaderFields.end();
constexpr std::size_t kEntrySize = kMigrateRecordEntryFields.end();
// A record names some forty files; anything much longer is no record.
constexpr std::uint64_t kLongest = kHeaderSize + 1024 * kEntrySize;
constexpr std::size_t kChecksumAt = OffsetOf(kMigrateRecordHeaderFields, &MigrateRecordHeader::Checksum);

std::vector<std::uint8_t> Encode(const MigrateRecord& record) {
  std::vector<std::uint8_t> bytes;
  const RecordImage header = ImageOf<kMigrateRecordHeaderFields>(record.header);
  bytes.insert(bytes.end(), header.data(), header.data() + header.size());
  for (const MigrateRecordEntry& entry : record.entries) {
    const RecordImage image = ImageOf<kMigrateRecordEntryFields>(entry);
    bytes.insert(bytes.end(), image.data(), image.data() + image.size());
  }
  return bytes;
}

// The checksum of the bytes of a record, its own field read as 0.
std::uint64_t ChecksumOf(std::vector<std::uint8_t> bytes) {
  // `bytes` is a copy, so the caller's image keeps its stored sum. The image must hold a whole
  // header, or the fill would run past its end; ReadMigrateRecord tests the length first.
  std::fill_n(bytes.begin() + kChecksumAt, 8, 0);
  return Checksum64(bytes);
}

Status ReadWhole(platform::Env& env, const std::string& path, std::vector<std::uint8_t>& bytes) {
  platform::File file;
  if (Status s = file.Open(env, path, platform::kReadOnly); !s.ok()) return s;
  std::uint64_t length = 0;
  if (Status s = file.Length(length); !s.ok()) return s;
  // Tested before the buffer is sized, so a huge file costs no memory. The limit is 2256 + 1024 *
  // 80 = 84176 bytes, and a file of just that length passes.
  if (length > kLongest) return Status::Failed(path, "is too long to be the record of a migrate");
  bytes.resize(length);
  std::size_t got = 0;
  if (Status s = file.Read(bytes, got); !s.ok()) return s;
  // The length was asked before the read, so a file cut short in between shows up here.
  if (got != length) return Status::Failed(path, "ended while it was read");
  return file.Close();
}

// Whether the undo mark at `path` is that of `record`; a failure to read
// it, other than its not being there, is no answer.
Status MarksUndo(platform::Env& env, const std::string& path, const MigrateRecord& record, bool& marks) {
  std::vector<std::uint8_t> bytes;
  const Status s = ReadWhole(env, path, bytes);
  // Set on every path, and false whenever the read failed. The whole text must match, newline
  // included, so the mark of another migrate counts as none.
  marks = s.ok() && std::string(bytes.begin(), bytes.end()) == UndoMark(record);
  return s.not_found() ? Status::Ok() : s;
}

}  // namespace

// The first match wins. The pointer leads into `entries` and holds only until that vector changes.
const MigrateRecordEntry* MigrateRecord::Find(std::string_view role, std::string_view name) const {
  for (const MigrateRecordEntry& entry : entries) {
    if (entry.Is(role) && entry.Name == name) return &entry;
  }
  return nullptr;
}

// The time goes through a four-byte image so that FieldText formats it as it does a Time field.
std::string MigrateRecord::MadeText() const {
  RecordImage made(4);
  made.Put32(0, header.Made);
  return FieldText(made, {"Made", 0, 4, FieldKind::Time}) + " UTC";
}

FileKind MigrateRecordKind() {
  FileKind kind = RecordsKind(migrate_file::kRecord, kMigrateRecordEntryFields);
  kind.header_size = kHeaderSize;
  kind.header_fields = kMigrateRecordHeaderFields.Describe();
  return kind;
}

Status ReadMigrateRecord(platform::Env& env, const std::string& path, MigrateRecord& record) {
  std::vector<std::uint8_t> bytes;
  if (Status s = ReadWhole(env, path, bytes); !s.ok()) return s;
  // A header alone is a record with no entries. 2416 bytes are the header and two entries; 2420
  // leave 4 over and are refused.
  if (bytes.size() < kHeaderSize || (bytes.size() - kHeaderSize) % kEntrySize != 0) {
    return Status::Failed(path, "is not the whole record of a migrate (" + Plural(bytes.size(), "byte") + ")");
  }
  // The caller's header is overwritten before the tests below, so after a failure it must not be
  // used; `entries` stays as it was until the checksum has matched.
  record.header = DecodeAs<kMigrateRecordHeaderFields>(std::span(bytes).first(kHeaderSize));
  if (!(record.header.Title == MigrateRecordHeader::kTitle) || record.header.Version != MigrateRecordHeader::kVersion) {
    return Status::Failed(path, "is no record of a migrate of this program");
  }
  if (record.header.Checksum != ChecksumOf(bytes)) {
    return Status::Failed(path, "does not hold what this program wrote there (its checksum differs)");
  }
  record.entries.clear();
  for (std::size_t at = kHeaderSize; at < bytes.size(); at += kEntrySize) {
    record.entries.push_back(DecodeAs<kMigrateRecordEntryFields>(std::span(bytes).subspan(at, kEntrySize)));
  }
  return Status::Ok();
}

Status WriteMigrateRecord(platform::Env& env, const std::string& path, MigrateRecord record) {
  record.header.Checksum = 0;
  std::vector<std::uint8_t> bytes = Encode(record);
  // The sum goes into the finished image, since it can only be taken once every other byte is in
  // place.
  EncodeFixed64(bytes.data() + kChecksumAt, ChecksumOf(bytes));
  Replacement replacement(env, path);
  if (Status s = replacement.Prepare(); !s.ok()) return s;
  platform::File file;
  // Each step runs only if those before it succeeded, and the first failure is what the caller
  // gets. Commit comes last, so a file not wholly written and closed never takes the name.
  Status s = file.Open(env, replacement.temporary(),
                       {.access = platform::Access::Write, .create = true, .truncate = true, .own_file_only = true});
  if (s.ok()) s = file.Write(bytes);
  if (s.ok()) s = file.Close();
  if (s.ok()) s = replacement.Commit();
  return s;
}

// MarksUndo compares this text byte for byte, so with other wording a mark already on disk would
// no longer be recognized.
std::string UndoMark(const MigrateRecord& record) {
  return "undo of the migrate made at " + std::to_string(record.header.Made) + " by process " +
         std::to_string(record.header.ProcessId) + "\n";
}

bool UndoMarked(platform::Env& env, const std::string& folder, const MigrateRecord& record) {
  bool marks = false;
  // A mark that cannot be read gives false here, whereas UnfinishedMigrate reports it.
  return MarksUndo(env, folder + migrate_file::kUndoing, record, marks).ok() && marks;
}

// A record, or an undo mark, that cannot be read is no sign that nothing is
// unfinished: the runs it fences are refused all the same.
std::string UnfinishedMigrate(platform::Env& env, const std::string& folder, const std::string& shown) {
  using namespace migrate_file;
  const auto unreadable = [&](const Status& s) {
    return "holds what a migrate left, but " + s.path() + " cannot be read (" + s.cause() + "); run tamup migrate " +
           "into " + shown + " to see what to do";
  };
  for (const std::string& own : {folder + kStaging + "/", folder + kDone + "/"}) {
    MigrateRecord record;
    const Status read = ReadMigrateRecord(env, own + kRecord, record);
    // Without a record the folder says nothing, even if an undo mark lies in it.
    if (read.not_found()) continue;
    if (!read.ok()) return unreadable(read);
    bool undoing = false;
    if (Status s = MarksUndo(env, own + kUndoing, record, undoing); !s.ok()) return unreadable(s);
    const std::string program = record.ProgramName();
    const std::string undo = program + " migrate --undo " + shown;
    // Asked before the folders are told apart, since an undo can be under way in either.
    if (undoing) return "an undo of the last migrate into it was stopped; run " + undo + " to finish it";
    // In the done folder, a record without its undo mark is a finished migrate.
    if (own == folder + kDone + "/") continue;
    return "a migrate from " + record.header.From.str() + " was stopped while it moved its files in; run " + program +
           " migrate " + record.header.From.str() + " " + shown + " to finish it, or " + undo +
           " to put it back as it was before";
  }
  return {};
}

}  // namespace tamup
