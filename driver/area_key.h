#pragma once

// Message and file areas are keyed alike: under -N by the old short name,
// otherwise by the old area number.

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/session.h"
#include "library/held_keys.h"
#include "library/key_table.h"
#include "record/codec.h"

namespace tamup {

// How warnings about one old area name it: "<file> area <number> (<name>)".
std::string AreaSubject(std::string_view legacy_file, std::int16_t area_number, std::string_view name);

// Sets `key` to the short name with its trailing blanks removed (never its
// first character, so a name of blanks keeps one) when `use_short_names`
// holds and the short name is not empty, otherwise to the area number in
// decimal. A short name that is still longer than the key holds is cut,
// with a warning naming the area, and loses the trailing blanks of the cut
// as well.
void SetAreaKey(Session& session, FixedText<16>& key, std::string_view short_name, std::int16_t area_number,
                bool use_short_names, std::string_view subject);

}  // namespace tamup

namespace tamup {

// The keys of one run's areas, held against the keys the index had before
// the run and against those of the areas before them in the run: a second
// run into the same folder, or two areas of one run with one key, leave
// areas that the BBS cannot tell apart by their key.
class AreaKeys {
 public:
  // Reads the keys of `index_path`; false when that fails (reported here).
  bool Load(Session& session, const std::string& index_path);
  // Counts the key of one area added, warning when an earlier area of this
  // run has it.
  void Add(Session& session, std::string_view key, std::int16_t area_number, std::string_view subject);
  // The one warning of the run for keys the file held before it.
  void ReportHeld(Session& session, const std::string& data_path) const;
  // The areas the index holds once the run's are added.
  std::size_t now() const { return held_.records() + held_.added(); }

 private:
  HeldKeys held_;
  KeyTable run_;  // of each key, the area number of the first area with it
};

}  // namespace tamup
