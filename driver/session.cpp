#include "driver/session.h"

#include <charconv>

#include "library/change_text.h"
#include "library/migrate_record.h"

namespace tamup {

void WarnChanged(Session& session, std::string_view record, std::string_view field, std::string_view change,
                 std::string_view was, std::string_view now) {
  session.diag.Warning(record, ChangeText(field, change, was, now));
}

void WarnCut(Session& session, std::string_view record, std::string_view field, std::size_t width, std::string_view was,
             std::string_view now) {
  session.diag.Warning(record, CutText(field, width, was, now), "texts cut to fit");
}

// A lock that cannot be released gets its warning and the loop goes on, so the other turns are
// still given back.
Turns::~Turns() {
  for (RunLock& lock : locks_) {
    if (platform::Status s = lock.Release(); !s.ok()) {
      session_.diag.Warning(s.path(), "could not be deleted (" + s.cause() +
                                          "); it holds no run up, and may be deleted when no tamup run is going");
    }
  }
}

namespace {

// The folder part of a file name, with its separator; empty for a name in
// the current folder.
std::string_view FolderOf(std::string_view path) {
  // Whichever separator stands last counts, so "new\sub/msg.dat" gives "new\sub/".
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string_view::npos ? std::string_view() : path.substr(0, separator + 1);
}

std::string_view FileNameOf(std::string_view path) { return path.substr(FolderOf(path).size()); }

}  // namespace

bool Turns::Take(const std::string& data_path, std::string_view prefix) {
  RunLock lock(session_.env);
  const auto waiting = [&](const std::string& lock_path, std::optional<std::uint32_t> holder) {
    const std::string run = holder ? "process " + std::to_string(*holder) + ", holding " : "holding ";
    session_.diag.Notice(data_path, "is in use by another tamup run (" + run + lock_path + "); waiting up to " +
                                        RunLock::WaitText(session_.lock_wait) + " for it");
  };
  if (platform::Status s = lock.Take(data_path, session_.lock_wait, waiting); !s.ok()) {
    // The lock file is made beside the data file, so a folder that is not
    // there shows first as a lock file not found.
    const std::string_view folder = FolderOf(data_path);
    if (s.not_found() && !folder.empty() && !platform::IsFolder(session_.env, std::string(folder))) {
      session_.diag.Error(folder, "no such folder, so " + std::string(FileNameOf(data_path)) +
                                      " cannot be written there" + Diagnostics::SeparatorHint(prefix));
    } else {
      session_.diag.FileError(s, prefix);
    }
    return false;
  }
  locks_.push_back(std::move(lock));
  // Taken, the turn holds off any migrate into the folder; one that was
  // stopped there is finished first.
  // The folder is named without the separator the store put after it.
  const std::string folder(FolderOf(data_path));
  const std::string shown = folder.empty() ? "." : folder.substr(0, folder.size() - 1);
  if (const std::string unfinished = fenced_ ? UnfinishedMigrate(session_.env, folder, shown) : std::string();
      !unfinished.empty()) {
    session_.diag.Error(shown, unfinished + "; nothing was written");
    return false;
  }
  return true;
}

// Made for every area converted, so put together from numbers written on the
// stack rather than through a formatted print, and made a string once.
std::string SignedAddressText(int zone, int net, int node, int point) {
  // Each number takes at most 11 characters, "-2147483648", and one more
  // parts it from the next.
  constexpr std::ptrdiff_t kDigits = 11;
  char text[4 * (kDigits + 1)];
  char* at = text;
  const auto put = [&at](int value) { at = std::to_chars(at, at + kDigits, value).ptr; };
  put(zone);
  *at++ = ':';
  put(net);
  *at++ = '/';
  put(node);
  *at++ = '.';
  put(point);
  return std::string(text, at);
}

bool CheckPrefix(Session& session, const std::string& prefix) {
  if (Diagnostics::SeparatorHint(prefix).empty()) return true;
  platform::NameInfo info;
  if (const platform::Status s = platform::StatName(session.env, prefix, info); !s.ok()) {
    session.diag.FileError(s);
    return false;
  }
  if (info.type == platform::NameType::Folder) {
    session.diag.Error(prefix,
                       "is a folder, but does not end in / or \\; end it with one, since tamup puts the "
                       "folder text directly in front of each file name");
    return false;
  }
  return true;
}

bool LoadConfig(Session& session, legacy::LegacyConfig& config, const std::string& from, std::size_t needed) {
  if (platform::Status s = config.Load(session.env, from); !s.ok()) {
    session.diag.FileError(s, from);
    return false;
  }
  // `needed` is an end offset, so a file of exactly that many bytes is long enough.
  if (config.loaded() < needed) {
    session.diag.Warning(config.path(), "holds " + std::to_string(config.loaded()) + " bytes, fewer than the " +
                                            std::to_string(needed) + " this conversion reads; the rest reads as zero");
  }
  return true;
}

bool OpenLegacy(Session& session, legacy::RecordFile& file, std::string_view folder) {
  if (platform::Status s = file.Open(session.env); !s.ok()) {
    session.diag.FileError(s, folder);
    return false;
  }
  return true;
}

void ReportFileWarnings(Session& session, const std::vector<FileWarning>& warnings) {
  for (const FileWarning& warning : warnings) session.diag.Warning(warning.file, warning.text);
}

bool ForEachRecord(Session& session, legacy::RecordFile& file, const std::function<bool(const RecordImage&)>& convert) {
  RecordImage record(file.record_size());
  for (;;) {
    bool got = false;
    if (platform::Status s = file.Next(record, got); !s.ok()) {
      session.diag.FileError(s);
      return false;
    }
    if (!got) break;
    // A run that catches the signals asking it to stop (migrate) stops
    // here, and says so itself.
    if (session.env.Interrupted() != 0) return false;
    if (!convert(record)) return false;
  }
  if (file.trailing_bytes() != 0) {
    session.diag.Warning(file.path(), "the last " + std::to_string(file.trailing_bytes()) +
                                          " bytes are not a whole record and were ignored");
  }
  return true;
}

void ReportHeld(Session& session, const HeldKeys& keys, const std::string& path, std::string_view what) {
  ReportHeld(session, keys.added_held(), keys.added(), path, what);
}

void ReportHeld(Session& session, std::uint64_t held, std::uint64_t added, const std::string& path,
                std::string_view what) {
  if (held == 0) return;
  session.diag.Warning(path, "already held " + std::to_string(held) + " of the " + std::to_string(added) + " " +
                                 std::string(what) + " added; an earlier run may have converted them");
}

bool ShownName(Session& session, const std::string& folder, const char* name, std::string& shown) {
  shown = folder + name;
  if (!folder.empty()) return true;
  const platform::Status s = platform::StatusOf(name, session.env.FullName(name, shown));
  if (!s.ok()) session.diag.FileError(s);
  return s.ok();
}

}  // namespace tamup
