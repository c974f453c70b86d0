#include "driver/migrate_names.h"

namespace tamup::migrate {

NameInfo Names::Stat(const std::string& name) const {
  const std::size_t end = name.find_last_not_of("\\/");
  NameInfo info;
  if (!platform::StatName(env_, end == std::string::npos ? name : name.substr(0, end + 1), info).ok()) {
    info.type = NameType::Other;
  }
  return info;
}

}  // namespace tamup::migrate
