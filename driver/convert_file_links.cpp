// filelink: the link lists of the file echoes of sysfile.dat become the links
// of their tags in fecholnk.dat in `to`; other tags' links stay.

#include <utility>

#include "driver/conversions.h"
#include "driver/link_lists.h"
#include "legacy/file_area.h"

namespace tamup {

bool ConvertFileLinks(Session& session, const std::string& from, const std::string& to) {
  legacy::RecordFile sysfile(from + legacy::file_area_layout::kFileName, legacy::file_area_layout::kSize);
  return ConvertLinkLists(session, EchoLinkVariant::FileAreas, sysfile, from, to,
                          [](const RecordImage& record) -> std::optional<LinkedArea> {
                            legacy::LegacyFileArea area = legacy::LegacyFileArea::DecodeLinked(record);
                            if (area.EchoTag.empty()) return std::nullopt;
                            return LinkedArea{area.AreaNumber, std::move(area.Name), std::move(area.EchoTag),
                                              std::move(area.LinkText)};
                          });
}

}  // namespace tamup
