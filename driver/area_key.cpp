#include "driver/area_key.h"

namespace tamup {
namespace {

// Never the first character, so a name of blanks keeps one.
std::string_view WithoutTrailingBlanks(std::string_view text) {
  std::size_t length = text.size();
  while (length > 1 && text[length - 1] == ' ') --length;
  return text.substr(0, length);
}

}  // namespace

std::string AreaSubject(std::string_view legacy_file, std::int16_t area_number) {
  return std::string(legacy_file) + " area " + std::to_string(area_number);
}

void SetAreaKey(Session& session, FixedText<16>& key, std::string_view short_name, std::int16_t area_number,
                bool use_short_names, std::string_view subject) {
  if (!use_short_names || short_name.empty()) {
    key = std::to_string(area_number);
    return;
  }
  FitText(session, key, WithoutTrailingBlanks(short_name), subject, "Key");
  // The cut may end on blanks from within the name.
  key = std::string(WithoutTrailingBlanks(key.str()));
}

}  // namespace tamup
