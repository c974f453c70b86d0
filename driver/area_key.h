#pragma once

// Message and file areas are keyed alike: under -N by the old short name,
// otherwise by the old area number.

#include <cstdint>
#include <string>
#include <string_view>

#include "driver/session.h"
#include "library/held_keys.h"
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
                bool use_short_names, const RecordName& subject);

// Counts the key of one area added among the keys of its store, warning
// when an earlier area of this run has it: a second run into the same
// folder, or two areas of one run with one key, leave areas that the BBS
// cannot tell apart by their key.
void AddAreaKey(Session& session, HeldKeys& keys, std::string_view key, std::int16_t area_number,
                const RecordName& subject);

}  // namespace tamup
