#pragma once

// The kinds of data tamup converts, one row each: the words that name it,
// the old files it reads, the new files it writes and how, the conversion
// that does it, what migrate makes of it and the writer of its sample
// files. The command line, the help, migrate, the sample, the fuzz targets
// and the tests that sweep every kind all go through this table, so that a
// kind is added in one place.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "driver/conversions.h"

namespace tamup {

// What a run does to a file of the new release that is already there.
enum class Existing {
  AppendedTo,        // its records stay, and the run's follow them
  TagLinksReplaced,  // the links of each tag the run converts are replaced in place; other tags' stay
  ReplacedWhole,     // it is replaced by what the run writes
  InsertedInOrder,   // its records stay, in order; the run's go in among them at their places
};

// How a file is written, so that a stop or a power cut never leaves it
// half written.
enum class Durability {
  AppendedInStep,         // whole records appended; a data file and its index kept in step
  ReplacedWhole,          // written beside the file and put in its place when complete
  ChangedThroughJournal,  // changed in place, through a journal that the next run finishes or undoes
};

// Where a run of one kind puts a file of the new release.
enum class Place {
  To,             // the `to` folder
  CurrentFolder,  // the current folder, whatever `to` is (migrate puts it in `to` too)
};

struct OldFile {
  const char* name;
  std::size_t record_size;
};

struct WrittenFile {
  const char* name;  // one of new_file
  Place place;
  Existing existing;
  Durability durability;
};

// The arguments a kind's conversion is run with.
struct KindRun {
  std::string from;
  std::string to;
  bool short_names = false;
  // The folder, a plain prefix, of the files whose place is the current
  // folder: empty for a run of one kind; migrate gives `to`.
  std::string here;
  // The old node file, when it was found already (by migrate); empty to
  // find it through config.dat.
  std::string node_file;
};

struct KindRow {
  // The words that name the kind on the command line, in any letter case:
  // its keyword first, then its aliases.
  std::vector<std::string_view> keywords;
  // What it converts, for the help: "message areas".
  std::string_view what;
  // The old files it reads: first the one whose records it converts, then
  // any it also needs.
  std::vector<OldFile> reads;
  // The files of the new release it writes, in the order migrate stages
  // and moves them.
  std::vector<WrittenFile> writes;
  Conversion (*convert)(Session& session, const KindRun& run);
  // Whether the kind puts `to` directly in front of its file names, as it
  // does `from`; the others put a separator between when it lacks one.
  bool to_is_prefix;
  // migrate: its place in the order the kinds are converted (from 1), and
  // why it is skipped when its first old file is not there; a kind with no
  // such text is never skipped.
  int migrate_order;
  const char* skipped_because;
  // Writes its old files of the sample system into `folder` (ending in a
  // separator); kinds that read the same files share a writer.
  bool (*write_sample)(const std::string& folder);

  std::string_view keyword() const { return keywords.front(); }
  const OldFile& own_file() const { return reads.front(); }
  // Whether every file it writes goes to the current folder, so that it
  // takes no `to`.
  bool writes_only_here() const;
};

// Every kind, in the order the usage text names them.
std::span<const KindRow> KindTable();
// Every kind in the order migrate converts them, which is the order of the
// help.
std::vector<const KindRow*> KindsInMigrateOrder();

// The row one of whose keywords is `word`, letter case aside; null when
// there is none. `keyword`, when given, is set to the keyword matched, as
// the table writes it.
const KindRow* KindNamed(std::string_view word, std::string_view* keyword = nullptr);

// The keyword of the kind `word` was most likely meant for: a keyword or
// alias it misses by a letter or two ("echolinks", "user"; see NearestWord),
// or the name of a file only that kind reads or writes ("sched.dat",
// "fecholnk.dat"); empty when none is near. `more` are words of the command
// line beside the kinds' ("migrate"), each standing for itself.
std::string_view NearestKeyword(std::string_view word, std::span<const std::string_view> more = {});

// Writes the old files of the whole sample system into `folder`: every
// kind's sample writer, each once. False when a file cannot be written.
bool WriteSampleSystem(const std::string& folder);

}  // namespace tamup
