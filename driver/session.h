#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/diagnostics.h"
#include "library/codec.h"
#include "legacy/config.h"
#include "legacy/record_file.h"
#include "library/run_lock.h"

namespace tamup {

// Which old release the program reads; fixed when the program is built.
enum class Edition { Release241, Release240 };

// What every conversion is handed besides its folders: the edition, the
// console, the error report, the clock and how long to wait for another run
// that writes the same files.
struct Session {
  Edition edition;
  std::ostream& out;
  Diagnostics& diag;
  std::function<std::uint32_t()> clock;  // seconds since 1970-01-01
  std::chrono::milliseconds lock_wait = RunLock::kWait;
};

// The run's turns at the data files a conversion writes, taken before it
// opens any of them and given back when the conversion is over. Declared
// before the conversion's stores, it outlives every file they hold.
class Turns {
 public:
  explicit Turns(Session& session) : session_(session) {}
  // A lock file that cannot be deleted holds no run up; it is a warning.
  ~Turns();
  Turns(const Turns&) = delete;
  Turns& operator=(const Turns&) = delete;

  // Waits for the turn at `data_path`; false when that fails (reported
  // here). `folder` is the folder argument the name was formed from, if any.
  bool Take(const std::string& data_path, std::string_view folder = {});

 private:
  Session& session_;
  std::vector<RunLock> locks_;
};

// Copies `text` into a field of a new record, cutting it to the field with a
// warning that names the record and the field.
template <std::size_t Width>
void FitText(Session& session, FixedText<Width>& field, std::string_view text, std::string_view record,
             std::string_view field_name) {
  if (!field.Assign(text)) {
    session.diag.Warning(record, std::string(field_name) + " cut to " + std::to_string(Width - 1) + " characters");
  }
}

// Loads config.dat from `from`. A missing or unreadable file is reported as
// an error; a file shorter than `needed` bytes (the end of the farthest field
// the conversion reads) gets a warning, and its missing bytes read as zero.
bool LoadConfig(Session& session, legacy::LegacyConfig& config, const std::string& from, std::size_t needed);

// Opens a legacy input file; `folder` is the folder argument its name was
// formed from, for the report.
bool OpenLegacy(Session& session, legacy::RecordFile& file, std::string_view folder);

// Hands every whole record of an opened legacy file to `convert` in file
// order. Stops with false when a read fails (reported here) or `convert`
// returns false (which reports its own failure). A partial last record is
// ignored with a warning.
bool ForEachRecord(Session& session, legacy::RecordFile& file,
                   const std::function<bool(const RecordImage&)>& convert);

}  // namespace tamup
