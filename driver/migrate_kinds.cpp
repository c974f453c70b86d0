/*
 * Runs the conversions of the kind table for a migrate and counts the records before and after,
 * for the line each kind prints. ConvertKind writes one kind's files into the staging folder.
 * RecordsRead counts what the old system held for that kind, RecordsOf what a new file holds, and
 * AddedText puts two such counts into words. The counts come from file lengths and the config, not
 * from reading the records.
 */
#include "driver/migrate_kinds.h"

#include "driver/migrate_context.h"
#include "library/event_store.h"
#include "library/file_kinds.h"
#include "platform/file.h"

namespace tamup::migrate {

namespace {

// A file that is missing or cannot be read counts as 0 bytes, the same as an empty one, so the
// result serves for counts and not as proof that a file is there.
std::uint64_t LengthOf(platform::Env& env, const std::string& path) {
  platform::File file;
  std::uint64_t length = 0;
  if (!file.Open(env, path, platform::kReadOnly).ok() || !file.Length(length).ok()) return 0;
  return length;
}

// What a run does to a file already there, as the line of a kind says it.
std::string DoneTo(const WrittenFile& file) {
  std::string name = file.name;
  switch (file.existing) {
    case Existing::AppendedTo:
    case Existing::InsertedInOrder:
      return "added to " + name;
    case Existing::TagLinksReplaced:
      return "each tag's links replaced in " + name;
    case Existing::ReplacedWhole:
      return name + " replaced";
  }
  return name;
}

}  // namespace

const std::vector<const Kind*>& Kinds() {
  static const std::vector<const Kind*> kinds = KindsInMigrateOrder();
  return kinds;
}

// One name for each file a kind writes, so a kind with two files gives two names in a row.
std::vector<std::string> NewFiles() {
  std::vector<std::string> files;
  for (const Kind* kind : Kinds()) {
    for (const WrittenFile& file : kind->writes) files.push_back(file.name);
  }
  return files;
}

// config.dat belongs to several kinds at once, so it is not given as the file of one; callers take
// the empty name as "reads the config".
std::string OwnOldFile(const Kind& kind) {
  std::string name = kind.own_file().name;
  return name == legacy::ConfigBlock::kFileName ? "" : name;
}

bool ConvertKind(Session& session, const Kind& kind, const KindInput& input, std::string& also) {
  const std::string own = OwnOldFile(kind);
  Conversion done;
  // A system without events gets an empty events.dat, as the release
  // writes one.
  if (kind.writes.front().name == std::string_view(new_file::kEventsDat) && !input.own_file_there) {
    // A store saved with nothing put in it makes the file. The conversion is passed by, since it
    // would have no old file to read.
    EventStore store(session.env, input.to + new_file::kEventsDat, session.diag);
    const platform::Status saved = store.Save();
    if (!saved.ok()) session.diag.FileError(saved);
    if (saved.ok()) done = Converted{};
  } else {
    done = kind.convert(session, {.from = input.from,
                                  .to = input.to,
                                  .short_names = input.short_names,
                                  .here = input.to,
                                  .node_file = input.node_file});
  }
  // `also` is set only on success; after a failure it keeps what the caller had in it.
  if (done) also = done->also;
  return done.has_value();
}

std::uint64_t RecordsRead(platform::Env& env, const Kind& kind, const std::string& old_file,
                          const legacy::LegacyConfig& config) {
  // The division drops an incomplete record at the end: 250 bytes in records of 100 count as 2.
  if (!OwnOldFile(kind).empty()) return LengthOf(env, old_file) / kind.own_file().record_size;
  if (kind.keyword() == "limits") return legacy::ConfigBlock::kLevelCount;
  std::uint64_t used = 0;
  // A packer slot is in use when its Key is not 0; the comparison adds 1 or 0.
  for (std::size_t i = 0; i < legacy::ConfigBlock::kPackerCount; ++i) used += config.Packer(i).Key != 0;
  return used;
}

std::string AddedText(const Kind& kind, std::uint64_t after, std::uint64_t before) {
  std::string text =
      DoneTo(kind.writes.front()) + ", now " + Counted(after, "record", "records") + " (" + Count(before) + " before)";
  // Starts at 1 because the first file is told above with its counts. Of the others only those
  // replaced whole are named, after a semicolon.
  for (std::size_t i = 1; i < kind.writes.size(); ++i) {
    if (kind.writes[i].existing == Existing::ReplacedWhole) text += "; " + DoneTo(kind.writes[i]);
  }
  return text;
}

std::uint64_t RecordsOf(platform::Env& env, const std::string& path) {
  // Without a separator, npos + 1 wraps to 0 and the whole path is the name.
  const std::string name = path.substr(path.find_last_of("/\\") + 1);
  const FileKind& kind = NewKind(name);
  const std::uint64_t length = LengthOf(env, path);
  // The lengths are unsigned, so a file shorter than its header would wrap to a huge count without
  // this test. With a header of 16 bytes and records of 32, 80 bytes give 2 and 10 bytes give 0.
  return length <= kind.header_size ? 0 : (length - kind.header_size) / kind.record_size;
}

}  // namespace tamup::migrate
