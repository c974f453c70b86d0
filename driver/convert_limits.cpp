// limits: the per-level limits of config.dat become limits.dat in the
// current directory, one record per security level.

#include <array>

#include "driver/conversions.h"
#include "library/file_kinds.h"
#include "library/limits_store.h"
#include "library/replacement.h"

namespace tamup {
namespace {

// Both widths are taken from the LimitsRecord fields, so these texts follow the record if its
// layout changes.
struct Level {
  FittingText<decltype(LimitsRecord::Key)::kWidth> key;
  FittingText<decltype(LimitsRecord::Name)::kWidth> name;
};

// The order matters: a row's position is the index passed to config.Limit, so row 3, NORMAL, gets
// the limits at index 3. Moving a row would give its key another level's limits.
constexpr std::array<Level, legacy::ConfigBlock::kLevelCount> kLevels = {{
    {"TWIT", "Twit"},
    {"DISGRACE", "Disgrace"},
    {"LIMITED", "Limited"},
    {"NORMAL", "Normal"},
    {"WORTHY", "Worthy"},
    {"PRIVEL", "Privel"},
    {"FAVORED", "Favored"},
    {"EXTRA", "Extra"},
    {"CLERK", "Clerk"},
    {"ASST.SYSOP", "Asst.Sysop"},
    {"SYSOP", "Sysop"},
}};

constexpr std::size_t kConfigExtent = legacy::kLevelLimits.End();

}  // namespace

Conversion ConvertLimits(Session& session, const std::string& from, const std::string& folder) {
  // Declared first and so destroyed last, after the replacement and the store.
  Turns turns(session);
  // limits.dat is replaced whole, and only once the new one is complete.
  Replacement replacement(session.env, folder + new_file::kLimitsDat);
  if (!turns.Take(replacement.target())) return std::nullopt;
  std::string shown;
  if (!ShownName(session, folder, new_file::kLimitsDat, shown)) return std::nullopt;
  legacy::LegacyConfig config;
  if (!LoadConfig(session, config, from, kConfigExtent)) return std::nullopt;

  // Warnings are reported before the status is checked, so they are shown even when preparing
  // fails.
  const platform::Status prepared = replacement.Prepare();
  ReportFileWarnings(session, replacement.TakeWarnings());
  if (!prepared.ok()) {
    session.diag.FileError(prepared);
    return std::nullopt;
  }
  LimitsStore store(session.env, replacement.temporary());
  // Records go to the temporary file in table order; a failed add returns before Commit.
  for (std::size_t i = 0; i < kLevels.size(); ++i) {
    const legacy::LevelLimit limit = config.Limit(i);
    // Without this, fields not set below could keep values from the previous level.
    store.Clear();
    store.Key = kLevels[i].key;
    store.Name = kLevels[i].name;
    store.LimitA = limit.LimitA;
    store.LimitB = limit.LimitB;
    store.LimitC = limit.LimitC;
    if (platform::Status s = store.Add(); !s.ok()) {
      session.diag.FileError(s);
      return std::nullopt;
    }
  }
  if (platform::Status s = replacement.Commit(); !s.ok()) {
    session.diag.FileError(s);
    return std::nullopt;
  }
  // The count is the table's 11 rows, since config.dat is not read record by record here.
  return Converted{
      .read = kLevels.size(),
      .noun = "levels",
      .source = config.path(),
      .verb = "written to",
      .files = {shown},
  };
}

}  // namespace tamup
