#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "legacy/config.h"
#include "legacy/record_file.h"
#include "library/diagnostics.h"
#include "library/file_warning.h"
#include "library/held_keys.h"
#include "library/run_lock.h"
#include "platform/env.h"
#include "record/codec.h"

namespace tamup {

// Which old release the program reads; fixed when the program is built.
enum class Edition { Release241, Release240 };

// What every conversion is handed besides its folders: the edition, the
// console, the error report, the environment its files, clock and pauses
// come through and how long to wait for another run that writes the same
// files.
struct Session {
  Edition edition;
  std::ostream& out;
  Diagnostics& diag;
  platform::Env& env;
  std::chrono::milliseconds lock_wait = RunLock::kWait;
};

// The run's turns at the data files a conversion writes, taken before it
// opens any of them and given back when the conversion is over. Declared
// before the conversion's stores, it outlives every file they hold.
class Turns {
 public:
  // A run's turns are `fenced` by a migrate left unfinished in the folder
  // of a file: the run is refused, naming what finishes it. migrate, which
  // is what finishes it, takes its turns unfenced.
  explicit Turns(Session& session, bool fenced = true) : session_(session), fenced_(fenced) {}
  // A lock file that cannot be deleted holds no run up; it is a warning.
  ~Turns();
  Turns(const Turns&) = delete;
  Turns& operator=(const Turns&) = delete;

  // Waits for the turn at `data_path`, saying at once when another run
  // holds it; false when that fails (reported here). `prefix` is the folder
  // argument the name was formed from by plain concatenation, if it was.
  bool Take(const std::string& data_path, std::string_view prefix = {});

 private:
  Session& session_;
  bool fenced_;
  std::vector<RunLock> locks_;
};

// The name of a record as a warning gives it, such as "users.bbs user 7
// (John Smith)": made only when a warning is given, which most records
// never are.
using RecordName = std::function<std::string()>;

// The one warning about a field of a record that did not come over as it
// stood, so that the sysop can put it right in the new system: `record`
// names the record as the sysop knows it, `field` the field by what it holds
// (or by where it stood in the old record), `change` what befell it, and the
// text is shown as it was and as it is now:
// "<record>: <field> <change>: was "<was>", now "<now>"".
void WarnChanged(Session& session, std::string_view record, std::string_view field, std::string_view change,
                 std::string_view was, std::string_view now);
// WarnChanged for a text cut to the `width` - 1 characters its field holds.
void WarnCut(Session& session, std::string_view record, std::string_view field, std::size_t width, std::string_view was,
             std::string_view now);

// The one warning of a run that adds keys (or names, or addresses) the file
// at `path` already held: "already held <n> of the <m> <what> added; an
// earlier run may have converted them". Nothing when it held none of them.
void ReportHeld(Session& session, const HeldKeys& keys, const std::string& path, std::string_view what);
// The same for `held` of the `added` keys, counted by a store itself.
void ReportHeld(Session& session, std::uint64_t held, std::uint64_t added, const std::string& path,
                std::string_view what);

// Copies a text of an old record into a field of a new one with more room
// than the old field had, so that it is never cut: the compiler holds the
// two widths to that, and a layout that broke it would not build.
template <const auto& OldFields, auto OldMember, std::size_t Width>
void CarryText(FixedText<Width>& field, std::string_view text) {
  static_assert(WidthOf(OldFields, OldMember) < Width, "the old field is wider: give the text with FitText");
  field.CutToFit(text);
}

// Copies `text` into a field of a new record, cutting it to the field with a
// warning.
template <std::size_t Width>
void FitText(Session& session, FixedText<Width>& field, std::string_view text, std::string_view record,
             std::string_view field_name) {
  if (!field.Assign(text)) WarnCut(session, record, field_name, Width, text, field.str());
}
template <std::size_t Width>
void FitText(Session& session, FixedText<Width>& field, std::string_view text, const RecordName& record,
             std::string_view field_name) {
  if (!field.Assign(text)) WarnCut(session, record(), field_name, Width, text, field.str());
}

// "<zone>:<net>/<node>.<point>", every part a signed decimal number and the
// point written also when it is 0, as the new release writes the address
// of an area or an event.
std::string SignedAddressText(int zone, int net, int node, int point);

// A folder argument that is put directly in front of file names must end in
// a separator when it names a folder, or the files would go beside it under
// names of their own ("newmsg.dat"): false, reported, when it does not.
bool CheckPrefix(Session& session, const std::string& prefix);

// The name of file `name` in `folder` as a message gives it, in `shown`: a
// file of the current folder, which the sysop named no folder for
// (stats.dat, limits.dat), is named in full, so that they know which one it
// was. False when the full name cannot be had (reported here); asked before
// the run changes anything.
bool ShownName(Session& session, const std::string& folder, const char* name, std::string& shown);

// Loads config.dat from `from`. A missing or unreadable file is reported as
// an error; a file shorter than `needed` bytes (the end of the farthest field
// the conversion reads) gets a warning, and its missing bytes read as zero.
bool LoadConfig(Session& session, legacy::LegacyConfig& config, const std::string& from, std::size_t needed);

// Opens a legacy input file; `folder` is the folder argument its name was
// formed from, for the report.
bool OpenLegacy(Session& session, legacy::RecordFile& file, std::string_view folder);

// Tells the sysop what a store put right in its files.
void ReportFileWarnings(Session& session, const std::vector<FileWarning>& warnings);

// Brings the pair of files of `store` into step when they are there, and
// so reads the keys they hold: a stopped run's records then count as held,
// and entries that a power cut left pointing past the data do not. False
// when that fails (reported here, `folder` being the folder argument the
// names were formed from).
template <typename Store>
bool OpenExisting(Session& session, Store& store, std::string_view folder) {
  const platform::Status s = store.OpenExisting();
  if (!s.ok()) session.diag.FileError(s, folder);
  return s.ok();
}

// Hands every whole record of an opened legacy file to `convert` in file
// order. Stops with false when a read fails (reported here), `convert`
// returns false (which reports its own failure) or the run was asked to
// stop by a signal it catches (which the run reports). A partial last
// record is ignored with a warning.
bool ForEachRecord(Session& session, legacy::RecordFile& file, const std::function<bool(const RecordImage&)>& convert);

}  // namespace tamup
