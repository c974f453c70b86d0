#include "driver/session.h"

#include "library/change_text.h"

namespace tamup {

void WarnChanged(Session& session, std::string_view record, std::string_view field, std::string_view change,
                 std::string_view was, std::string_view now) {
  session.diag.Warning(record, ChangeText(field, change, was, now));
}

void WarnCut(Session& session, std::string_view record, std::string_view field, std::size_t width,
             std::string_view was, std::string_view now) {
  session.diag.Warning(record, CutText(field, width, was, now));
}

Turns::~Turns() {
  for (RunLock& lock : locks_) {
    if (platform::Status s = lock.Release(); !s.ok()) {
      session_.diag.Warning(s.path(), "could not be deleted (" + s.cause() +
                                          "); it holds no run up, and may be deleted when no tamup run is going");
    }
  }
}

bool Turns::Take(const std::string& data_path, std::string_view folder) {
  RunLock lock;
  if (platform::Status s = lock.Take(data_path, session_.lock_wait); !s.ok()) {
    session_.diag.FileError(s, s.busy() ? std::string_view() : folder);
    return false;
  }
  locks_.push_back(std::move(lock));
  return true;
}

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

void ReportFileWarnings(Session& session, const std::vector<FileWarning>& warnings) {
  for (const FileWarning& warning : warnings) session.diag.Warning(warning.file, warning.text);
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


}  // namespace tamup
