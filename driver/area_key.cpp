#include "driver/area_key.h"

#include "record/escaped.h"

namespace tamup {
namespace {

// Never the first character, so a name of blanks keeps one.
std::string_view WithoutTrailingBlanks(std::string_view text) {
  // "AB  " becomes "AB", three blanks become one, and empty text stays empty.
  std::size_t length = text.size();
  while (length > 1 && text[length - 1] == ' ') --length;
  return text.substr(0, length);
}

}  // namespace

// Made for every warning about an area, which a run may give for most of
// its areas, so built in one string rather than through temporaries.
std::string AreaSubject(std::string_view legacy_file, std::int16_t area_number, std::string_view name) {
  std::string subject;
  subject.reserve(legacy_file.size() + name.size() + 16);
  subject += legacy_file;
  subject += " area ";
  subject += std::to_string(area_number);
  subject += " (";
  AppendEscaped(subject, name);
  subject += ')';
  return subject;
}

void SetAreaKey(Session& session, FixedText<16>& key, std::string_view short_name, std::int16_t area_number,
                bool use_short_names, const RecordName& subject) {
  if (!use_short_names || short_name.empty()) {
    key.CutToFit(std::to_string(area_number));  // at most 6 characters
    return;
  }
  const bool fits = key.Assign(WithoutTrailingBlanks(short_name));
  // The cut may end on blanks from within the name.
  key.CutToFit(std::string(WithoutTrailingBlanks(key.str())));
  if (!fits) WarnCut(session, subject(), "the short name", key.kWidth, short_name, key.str());
}

void AddAreaKey(Session& session, HeldKeys& keys, std::string_view key, std::int16_t area_number,
                const RecordName& subject) {
  const std::optional<std::uint16_t> earlier = keys.AddNoted(key, static_cast<std::uint16_t>(area_number));
  if (!earlier) return;
  constexpr std::string_view kEnd = " before it in this run; the BBS cannot tell the two apart by their key";
  std::string text;
  text.reserve(key.size() + kEnd.size() + 32);
  text += "has the key \"";
  AppendEscaped(text, key);
  text += "\" of area ";
  text += std::to_string(static_cast<std::int16_t>(*earlier));
  text += kEnd;
  session.diag.Warning(subject(), text);
}

}  // namespace tamup
