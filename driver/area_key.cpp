#include "driver/area_key.h"

namespace tamup {

std::string AreaSubject(std::string_view legacy_file, std::int16_t area_number) {
  return std::string(legacy_file) + " area " + std::to_string(area_number);
}

void SetAreaKey(Session& session, FixedText<16>& key, std::string_view short_name, std::int16_t area_number,
                bool use_short_names, std::string_view subject) {
  if (!use_short_names || short_name.empty()) {
    key = std::to_string(area_number);
    return;
  }
  std::size_t length = short_name.size();
  while (length > 1 && short_name[length - 1] == ' ') --length;
  FitText(session, key, short_name.substr(0, length), subject, "Key");
}

}  // namespace tamup
