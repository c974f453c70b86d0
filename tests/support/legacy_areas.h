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
inline legacy::LegacyMsgArea MsgAreaRecord(const Area& a) {
  legacy::LegacyMsgArea area;
  area.Name = "Area " + std::to_string(a.number);
  area.AreaNumber = a.number;
  area.AreaFlags = legacy::LegacyMsgArea::kSquishFlag | (a.echo_mail ? legacy::LegacyMsgArea::kEchoMailFlag : 0);
  area.EchoTag = a.tag;
  area.LinkText = a.links;
  return area;
}

inline RecordImage MsgArea(const Area& a) { return ImageOf<legacy::kMsgAreaFields>(MsgAreaRecord(a)); }

inline RecordImage FileArea(const Area& a) {
  legacy::LegacyFileArea area;
  area.Name = "Area " + std::to_string(a.number);
  area.AreaNumber = a.number;
  area.EchoTag = a.tag;
  area.LinkText = a.links;
  return ImageOf<legacy::kFileAreaFields>(area);
}

}  // namespace tamup::test
