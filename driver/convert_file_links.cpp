// filelink: the link lists of the file echoes of sysfile.dat become the links
// of their tags in fecholnk.dat in `to`; other tags' links stay.

#include "driver/conversions.h"
#include "driver/link_lists.h"
#include "legacy/file_area.h"

namespace tamup {

Conversion ConvertFileLinks(Session& session, const std::string& from, const std::string& to) {
  legacy::RecordFile sysfile(from + legacy::LegacyFileArea::kFileName, legacy::LegacyFileArea::kSize);
  // Read into again for every record; the links are made from views of it.
  legacy::LegacyFileArea area;
  return ConvertLinkLists(
      session, EchoLinkVariant::FileAreas, sysfile, from, to,
      [&area](const RecordImage& record) -> std::optional<LinkedArea> {
        area.ReadLinked(record);
        if (area.EchoTag.empty()) return std::nullopt;
        return LinkedArea{
            area.AreaNumber, area.Name, area.EchoTag, {area.LinkText[0], area.LinkText[1], area.LinkText[2]}};
      });
}

}  // namespace tamup
