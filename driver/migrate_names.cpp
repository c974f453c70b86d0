/*
 * Looks up what stands at a name and keeps the first failure met.
 */
#include "driver/migrate_names.h"

namespace tamup::migrate {

NameInfo Names::Stat(const std::string& name) const {
  // A name of separators alone, such as "/", is looked up whole.
  const std::size_t end = name.find_last_not_of("\\/");
  NameInfo info;
  const platform::Status s = platform::StatName(env_, end == std::string::npos ? name : name.substr(0, end + 1), info);
  if (!s.ok()) {
    info.type = NameType::Other;
    if (failure_.ok()) failure_ = s;
  }
  return info;
}

}  // namespace tamup::migrate
