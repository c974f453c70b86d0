#pragma once

// What the two link conversions share: both walk a file of old areas and,
// for every area that names an echo tag, make the area's three link lists
// the complete set of links of that tag in the new link file.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "driver/conversions.h"
#include "driver/session.h"
#include "legacy/record_file.h"
#include "library/echo_link_store.h"

namespace tamup {

// The part of an old area that its links need, as views into the area
// read, which lives until the next is read.
struct LinkedArea {
  std::int16_t AreaNumber = 0;
  std::string_view Name;
  std::string_view EchoTag;
  std::array<std::string_view, 3> LinkText;
};

// Converts the links of every area of `areas` (named from the folder `from`)
// into the link file of `variant` in `to`. `linked` picks the areas whose
// links are converted and passes over the others by giving nothing.
Conversion ConvertLinkLists(Session& session, EchoLinkVariant variant, legacy::RecordFile& areas,
                            const std::string& from, const std::string& to,
                            const std::function<std::optional<LinkedArea>(const RecordImage&)>& linked);

}  // namespace tamup
