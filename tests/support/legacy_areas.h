#pragma once

// Old message and file areas with an echo tag and three link lists, as
// sysmsg.dat and sysfile.dat hold them.

#include <array>
#include <cstdint>
#include <string>

#include "legacy/file_area.h"
#include "legacy/msg_area.h"
#include "record/codec.h"

namespace tamup::test {

struct Area {
  std::int16_t number;
  std::string tag;
  std::array<std::string, 3> links;
  bool echo_mail = true;  // message areas only
};

// A squish area of sysmsg.dat.
inline RecordImage MsgArea(const Area& a) {
  using namespace legacy::msg_area_layout;
  RecordImage r(kSize);
  r.PutText(kName, kNameRoom, "Area " + std::to_string(a.number));
  r.Put16(kAreaNumber, static_cast<std::uint16_t>(a.number));
  r.Put8(kAreaFlags, static_cast<std::uint8_t>(kSquishFlag | (a.echo_mail ? kEchoMailFlag : 0)));
  r.PutText(kEchoTag, kEchoTagRoom, a.tag);
  for (std::size_t i = 0; i < 3; ++i) r.PutText(kLinkText[i], kLinkTextRoom, a.links[i]);
  return r;
}

inline RecordImage FileArea(const Area& a) {
  using namespace legacy::file_area_layout;
  RecordImage r(kSize);
  r.PutText(kName, kNameRoom, "Area " + std::to_string(a.number));
  r.Put16(kAreaNumber, static_cast<std::uint16_t>(a.number));
  r.PutText(kEchoTag, kEchoTagRoom, a.tag);
  for (std::size_t i = 0; i < 3; ++i) r.PutText(kLinkText[i], kLinkTextRoom, a.links[i]);
  return r;
}

}  // namespace tamup::test
