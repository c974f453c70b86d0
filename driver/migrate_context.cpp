/*
 * Makes the folder prefixes, counts and signal texts that a migrate builds paths and messages
 * from, and sets up the Context its steps share. The constructor passes both folder names of the
 * request through FolderText, so a file name can be appended to either as it is. NamesFrom asks
 * `names` about folders, and NamesFailed tells whether such a lookup failed.
 */
#include "driver/migrate_context.h"

#include "library/exit_status.h"

namespace tamup::migrate {

std::string FolderText(const std::string& folder) {
  if (folder.empty()) return "./";
  if (folder.back() == '/' || folder.back() == '\\') return folder;
  return folder + "/";
}

std::string ParentFolder(const std::string& folder) {
  const std::size_t end = folder.find_last_not_of("\\/");
  if (end == std::string::npos) return folder;
  // Searching back from the last character that is no separator skips the trailing ones:
  // "/bbs/new/" gives "/bbs/", and "new" gives "./".
  const std::size_t separator = folder.find_last_of("\\/", end);
  return separator == std::string::npos ? "./" : folder.substr(0, separator + 1);
}

std::string LastName(const std::string& folder) {
  const std::size_t end = folder.find_last_not_of("\\/");
  if (end == std::string::npos) return "";
  // The colon ends a name too, so "C:new" gives "new".
  const std::size_t separator = folder.find_last_of("\\/:", end);
  const std::size_t begin = separator == std::string::npos ? 0 : separator + 1;
  return folder.substr(begin, end + 1 - begin);
}

std::string Count(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Going from the right, each comma leaves the places still to come unmoved: 1234567 becomes
  // 1234,567, then 1,234,567.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string Counted(std::uint64_t n, std::string_view one, std::string_view many) {
  return Count(n) + " " + std::string(n == 1 ? one : many);
}

// The numbers the Env gives the signals on every system.
constexpr int kHangUp = 1;
constexpr int kCtrlC = 2;
constexpr int kTerminate = 15;

std::string SignalName(int signal) {
  switch (signal) {
    case kHangUp:
      return "SIGHUP";
    case kCtrlC:
      return "Ctrl-C (SIGINT)";
    case kTerminate:
      return "SIGTERM";
    default:
      return "signal " + std::to_string(signal);
  }
}

int StoppedStatus(int signal) { return signal == kCtrlC ? kExitInterrupted : kExitFailed; }

// `staging` and `done` are built from `to`, so `to` must stay declared before them. The request is
// held by reference and must outlive the Context.
Context::Context(Session& session_, const MigrateRequest& request_)
    : session(session_),
      request(request_),
      names(session_.env),
      from(FolderText(request_.from)),
      to(FolderText(request_.to)),
      staging(to + migrate_file::kStaging + "/"),
      done(to + migrate_file::kDone + "/") {}

bool Context::NamesFrom(const std::string& full) const {
  const auto bare = [](std::string name) {
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) name.pop_back();
    return name;
  };
  // Comparing the names first lets a folder that is gone still match; SameFolder catches one
  // reached by another name.
  return bare(names.FullName(from)) == bare(full) || names.SameFolder(from, full);
}

bool Context::NamesFailed() const {
  if (names.failure().ok()) return false;
  if (!names_reported_) session.diag.FileError(names.failure());
  names_reported_ = true;
  return true;
}

std::string Context::Program() const { return session.edition == Edition::Release240 ? "tamup240" : "tamup"; }

}  // namespace tamup::migrate
