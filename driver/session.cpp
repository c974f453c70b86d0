#include "driver/session.h"

namespace tamup {

bool LoadConfig(Session& session, legacy::LegacyConfig& config, const std::string& from, std::size_t needed) {
  if (platform::Status s = config.Load(from); !s.ok()) {
    session.diag.FileError(s, from);
    return false;
  }
  if (config.loaded() < needed) {
    session.diag.Warning(config.path(), "holds " + std::to_string(config.loaded()) + " bytes, fewer than the " +
                                            std::to_string(needed) + " this conversion reads; the rest reads as zero");
  }
  return true;
}

bool OpenLegacy(Session& session, legacy::RecordFile& file, std::string_view folder) {
  if (platform::Status s = file.Open(); !s.ok()) {
    session.diag.FileError(s, folder);
    return false;
  }
  return true;
}

bool ForEachRecord(Session& session, legacy::RecordFile& file,
                   const std::function<bool(const RecordImage&)>& convert) {
  RecordImage record(file.record_size());
  for (;;) {
    bool got = false;
    if (platform::Status s = file.Next(record, got); !s.ok()) {
      session.diag.FileError(s);
      return false;
    }
    if (!got) break;
    if (!convert(record)) return false;
  }
  if (file.trailing_bytes() != 0) {
    session.diag.Warning(file.path(), "the last " + std::to_string(file.trailing_bytes()) +
                                          " bytes are not a whole record and were ignored");
  }
  return true;
}

void ReportRepairs(Session& session, const std::vector<RepairNote>& notes) {
  for (const RepairNote& note : notes) session.diag.Warning(note.path, note.text);
}

}  // namespace tamup
