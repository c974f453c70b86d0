#include "driver/area_key.h"

#include "record/escaped.h"

namespace tamup {
namespace {

// Never the first character, so a name of blanks keeps one.
std::string_view WithoutTrailingBlanks(std::string_view text) {
  std::size_t length = text.size();
  while (length > 1 && text[length - 1] == ' ') --length;
  return text.substr(0, length);
}

}  // namespace

std::string AreaSubject(std::string_view legacy_file, std::int16_t area_number, std::string_view name) {
  return std::string(legacy_file) + " area " + std::to_string(area_number) + " (" + Escaped(name) + ")";
}

void SetAreaKey(Session& session, FixedText<16>& key, std::string_view short_name, std::int16_t area_number,
                bool use_short_names, const RecordName& subject) {
  if (!use_short_names || short_name.empty()) {
    key = std::to_string(area_number);
    return;
  }
  const bool fits = key.Assign(WithoutTrailingBlanks(short_name));
  // The cut may end on blanks from within the name.
  key = std::string(WithoutTrailingBlanks(key.str()));
  if (!fits) WarnCut(session, subject(), "the short name", key.kWidth, short_name, key.str());
}

void AddAreaKey(Session& session, HeldKeys& keys, std::string_view key, std::int16_t area_number,
                const RecordName& subject) {
  const std::optional<std::uint16_t> earlier = keys.AddNoted(key, static_cast<std::uint16_t>(area_number));
  if (earlier) {
    session.diag.Warning(subject(), "has the key \"" + Escaped(key) + "\" of area " +
                                        std::to_string(static_cast<std::int16_t>(*earlier)) +
                                        " before it in this run; the BBS cannot tell the two apart by their key");
  }
}

}  // namespace tamup
