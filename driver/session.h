#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "driver/diagnostics.h"
#include "library/codec.h"
#include "library/in_step.h"
#include "legacy/config.h"
#include "legacy/record_file.h"

namespace tamup {

// Which old release the program reads; fixed when the program is built.
enum class Edition { Release241, Release240 };

// What every conversion is handed besides its folders: the edition, the
// console, the error report and the clock.
struct Session {
  Edition edition;
  std::ostream& out;
  Diagnostics& diag;
  std::function<std::uint32_t()> clock;  // seconds since 1970-01-01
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

// Warns of each change a store made to bring its files into step.
void ReportRepairs(Session& session, const std::vector<RepairNote>& notes);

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
