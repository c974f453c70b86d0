#pragma once

// stats.dat of the current directory: a 60-byte header of system-wide
// values, then one 208-byte record per numbered line of the BBS, in no
// particular order and at most one per line number.

#include <cstdint>
#include <string>
#include <vector>

#include "library/file_names.h"
#include "library/file_warning.h"
#include "library/replacement.h"
#include "platform/file.h"
#include "platform/status.h"
#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup {

// What an empty name of the header, or of a line's current user, reads as.
constexpr const char* kNoStatsName = "None";

struct StatsHeader {
  FixedText<48> LastCaller{kNoStatsName};
  std::uint32_t TotalMessages = 0;
  std::uint32_t TotalCalls = 0;
  std::uint32_t TotalFiles = 0;
};

inline constexpr auto kStatsHeaderFields =
    RecordFields<StatsHeader, 60>(MakeField("LastCaller", 0, FieldKind::Text, &StatsHeader::LastCaller),
                                  MakeField("TotalMessages", 48, FieldKind::Number, &StatsHeader::TotalMessages),
                                  MakeField("TotalCalls", 52, FieldKind::Number, &StatsHeader::TotalCalls),
                                  MakeField("TotalFiles", 56, FieldKind::Number, &StatsHeader::TotalFiles));

struct LineStats {
  std::uint16_t Line = 0;
  std::uint16_t LastBaud = 0;
  FixedText<48> LastCaller{kNoStatsName};
  FixedText<48> LastCallerLocation;
  FixedText<48> LastCallDate;
  FixedText<48> CurrentUser{kNoStatsName};
  std::uint32_t MinutesToday = 0;
  std::uint32_t CallsToday = 0;
  std::uint32_t TotalCalls = 0;
};

inline constexpr auto kLineStatsFields =
    RecordFields<LineStats, 208>(MakeField("Line", 0, FieldKind::Number, &LineStats::Line),
                                 MakeField("LastBaud", 2, FieldKind::Number, &LineStats::LastBaud),
                                 MakeField("LastCaller", 4, FieldKind::Text, &LineStats::LastCaller),
                                 MakeField("LastCallerLocation", 52, FieldKind::Text, &LineStats::LastCallerLocation),
                                 MakeField("LastCallDate", 100, FieldKind::Text, &LineStats::LastCallDate),
                                 MakeField("CurrentUser", 148, FieldKind::Text, &LineStats::CurrentUser),
                                 MakeField("MinutesToday", 196, FieldKind::Number, &LineStats::MinutesToday),
                                 MakeField("CallsToday", 200, FieldKind::Number, &LineStats::CallsToday),
                                 MakeField("TotalCalls", 204, FieldKind::Number, &LineStats::TotalCalls));

// Holds the header and one line at a time. stats.dat is open only inside
// LoadLine and SaveLine; the new file, written beside it, from Reserve on.
class StatsStore {
 public:
  // stats.dat of `folder`, a plain prefix; empty for the current directory,
  // where the users conversion of one kind keeps it. A new file left by a
  // run that was stopped, which Reserve removes, is told to `warnings`.
  StatsStore(platform::Env& env, WarningSink& warnings, const std::string& folder = "")
      : env_(env), warnings_(warnings), replacement_(env, folder + new_file::kStatsDat) {}

  // Loads the header and the record of `line`; what the file lacks takes
  // its default (a missing stats.dat is all defaults). A file that ends in
  // part of a line record fails and is left as it is: no run of this
  // program leaves one, and a line written after those bytes would never be
  // found.
  platform::Status LoadLine(std::uint16_t line);
  // Creates the new file that SaveLine writes, so that a caller with other
  // files to change finds out first whether stats.dat can be replaced.
  // SaveLine calls it when the caller has not.
  platform::Status Reserve();
  // Writes the header and the current line's record over their old places,
  // or appends the record when the line has none; every other byte of the
  // file stays as it was. The file is replaced whole, so a failure leaves
  // the old one untouched.
  platform::Status SaveLine();

  StatsHeader Header;
  LineStats Line;

 private:
  platform::Env& env_;
  WarningSink& warnings_;
  Replacement replacement_;
  platform::File temporary_;  // closed before the replacement deletes it
};

}  // namespace tamup
