// users: every user of users.bbs is appended to users.dat and users.idx in
// `to`, and the total of the users' calls goes into stats.dat of the
// current directory.

#include <array>
#include <string_view>

#include "driver/appending.h"
#include "driver/conversions.h"
#include "legacy/user.h"
#include "library/checksum.h"
#include "library/file_kinds.h"
#include "library/secret_text.h"
#include "library/stats_store.h"
#include "library/user_store.h"
#include "record/escaped.h"

namespace tamup {
namespace {

using legacy::LegacyUser;
using platform::Status;

// The names of the security levels 16, 32, ... 176.
constexpr std::array<std::string_view, 11> kLevelNames = {
    "TWIT", "DISGRACE", "LIMITED", "NORMAL", "WORTHY", "PRIVEL", "FAVORED", "EXTRA", "CLERK", "ASSTSYSOP", "SYSOP",
};

std::string_view LevelName(std::uint8_t level) {
  if (level % 16 != 0 || level < 16 || level / 16 > kLevelNames.size()) return "NORMAL";
  return kLevelNames[level / 16 - 1];
}

// The first letter of the name and at most seven more: those of the second
// word, or for a one-word name the rest of the name after its first
// character up to the end of the word, so that trailing blanks, which no
// login can type, are left out. A name of spaces alone gives an empty text.
std::string CompactName(std::string_view name) {
  const std::string lower = LowerCase(name);
  const std::size_t first = lower.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const std::size_t gap = lower.find(' ', first);
  const std::size_t second = gap == std::string::npos ? std::string::npos : lower.find_first_not_of(' ', gap);
  std::string_view rest;
  if (second == std::string::npos) {
    rest = std::string_view(lower).substr(0, gap).substr(1);
  } else {
    rest = std::string_view(lower).substr(second, lower.find(' ', second) - second);
  }
  return lower[first] + std::string(rest.substr(0, 7));
}

bool Bit(std::uint8_t flags, std::uint8_t bit) { return (flags & bit) != 0; }

// The plain password is recovered into a buffer of its own, checksummed and
// overwritten; it is never kept, written or shown.
void SetPassword(UserStore& store, const LegacyUser& user) {
  SecretText password(WidthOf(legacy::kUserFields, &LegacyUser::ScrambledPassword));
  password.Assign(user.ScrambledPassword);
  XorWithKey(password.text(), user.Name);
  store.SetPassword(password.text());
}

void FillUser(Session& session, UserStore& store, const LegacyUser& user, const RecordName& record) {
  store.Clear();
  CarryText<legacy::kUserFields, &LegacyUser::Name>(store.Name, user.Name);
  CarryText<legacy::kUserFields, &LegacyUser::Alias>(store.Alias, user.Alias);
  FitText(session, store.Location, user.Location, record, "the location");
  store.HotKeys = Bit(user.Options, LegacyUser::kHotKeysBit);
  store.ClearScreen = Bit(user.Options, LegacyUser::kClearScreenBit);
  store.PausePrompt = Bit(user.Options, LegacyUser::kPausePromptBit);
  store.FullScreenEditor = Bit(user.MoreOptions, LegacyUser::kFullScreenEditorBit);
  store.ScreenWidth = user.ScreenWidth;
  store.ScreenLength = user.ScreenLength;
  store.Level = user.Level;
  store.LevelName.CutToFit(LevelName(user.Level));  // a word of at most 8 letters
  store.AccessFlags = user.AccessFlags;
  SetPassword(store, user);
  FitText(session, store.Phone, user.Phone, record, "the phone number");
  store.CompactName.CutToFit(CompactName(store.Name.str()));  // at most 8 letters
  const std::uint32_t now = session.env.Now();
  store.FirstCall = now;
  store.LastCall = now;
  store.Calls = user.Calls;
  store.Uploads = user.Uploads;
  store.UploadKb = user.UploadKb;
  store.Downloads = user.Downloads;
  store.DownloadKb = user.DownloadKb;
}

// stats.dat is looked at, and its new file created, before any user is
// added: a run that cannot write the statistics changes no file.
bool PrepareStats(Session& session, StatsStore& stats) {
  Status s = stats.LoadLine(1);
  if (s.ok()) s = stats.Reserve();
  if (!s.ok()) {
    session.diag.FileError(s);
    return false;
  }
  return true;
}

// Line 1 carries the system's total of calls; its counts of the day start
// again from zero.
bool SaveStats(Session& session, StatsStore& stats, std::uint32_t total_calls) {
  stats.Header.TotalCalls = total_calls;
  stats.Line.CallsToday = 0;
  stats.Line.MinutesToday = 0;
  if (Status s = stats.SaveLine(); !s.ok()) {
    session.diag.FileError(s);
    return false;
  }
  return true;
}

}  // namespace

Conversion ConvertUsers(Session& session, const std::string& from, const std::string& to,
                        const std::string& stats_folder) {
  // stats.dat is a file of its own folder, whatever `to` is.
  Turns turns(session);
  if (!turns.Take(to + new_file::kUsersDat, to) || !turns.Take(stats_folder + new_file::kStatsDat)) return std::nullopt;
  legacy::RecordFile users(from + LegacyUser::kFileName, LegacyUser::kSize);
  if (!OpenLegacy(session, users, from)) return std::nullopt;
  StatsStore stats(session.env, session.diag, stats_folder);
  std::string stats_shown;
  if (!ShownName(session, stats_folder, new_file::kStatsDat, stats_shown)) return std::nullopt;
  if (!PrepareStats(session, stats)) return std::nullopt;

  UserStore store(session.env, to, session.diag);
  if (!OpenExisting(session, store, to)) return std::nullopt;
  std::uint32_t total_calls = 0;  // wraps as the 32-bit total of the new release does
  std::size_t number = 0;
  LegacyUser user;  // read into anew for each record, so that its texts keep their room
  const bool converted = ForEachRecord(session, users, [&](const RecordImage& record) {
    legacy::kUserFields.Decode(record, user);
    ++number;
    const RecordName subject = [&] {
      return users.path() + " user " + std::to_string(number) + " (" + Escaped(user.Name) + ")";
    };
    if (user.Name.find_first_not_of(' ') == std::string::npos) {
      session.diag.Warning(subject(),
                           "has no name, as an empty slot of users.bbs has; it is converted all the same, "
                           "as a user with no name");
    }
    FillUser(session, store, user, subject);
    // users.idx finds a user by the checksum of the name, so that is what
    // tells whether users.dat held the name before.
    store.keys().Add(store.NameKey());
    total_calls += user.Calls;
    return AppendRecord(session, store, to);
  });
  return AppendedTo(
      session, store, converted, users, "users", "user names", [&] { return SaveStats(session, stats, total_calls); },
      // users.bbs keeps no dates of calls; the summary says so once.
      "each with the time of this run as its first and last call, and the total of calls to " + stats_shown);
}

}  // namespace tamup
