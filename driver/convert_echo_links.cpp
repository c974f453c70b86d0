// echolink: the link lists of the echomail areas of sysmsg.dat become the
// links of their tags in echolink.dat in `to`; other tags' links stay.

#include "driver/conversions.h"
#include "driver/link_lists.h"
#include "legacy/msg_area.h"

namespace tamup {

Conversion ConvertEchoLinks(Session& session, const std::string& from, const std::string& to) {
  legacy::RecordFile sysmsg(from + legacy::LegacyMsgArea::kFileName, legacy::LegacyMsgArea::kSize);
  // Read into again for every record; the links are made from views of it.
  legacy::LegacyMsgArea area;
  return ConvertLinkLists(
      session, EchoLinkVariant::MessageAreas, sysmsg, from, to,
      [&area](const RecordImage& record) -> std::optional<LinkedArea> {
        area.ReadLinked(record);
        if (!area.IsEchoMail() || area.EchoTag.empty()) return std::nullopt;
        return LinkedArea{
            area.AreaNumber, area.Name, area.EchoTag, {area.LinkText[0], area.LinkText[1], area.LinkText[2]}};
      });
}

}  // namespace tamup
