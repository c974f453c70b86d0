// echolink: the link lists of the echomail areas of sysmsg.dat become the
// links of their tags in echolink.dat in `to`; other tags' links stay.

#include <utility>

#include "driver/conversions.h"
#include "driver/link_lists.h"
#include "legacy/msg_area.h"

namespace tamup {

bool ConvertEchoLinks(Session& session, const std::string& from, const std::string& to) {
  legacy::RecordFile sysmsg(from + legacy::msg_area_layout::kFileName, legacy::msg_area_layout::kSize);
  return ConvertLinkLists(session, EchoLinkVariant::MessageAreas, sysmsg, from, to,
                          [](const RecordImage& record) -> std::optional<LinkedArea> {
                            legacy::LegacyMsgArea area = legacy::LegacyMsgArea::DecodeLinked(record);
                            if (!area.IsEchoMail() || area.EchoTag.empty()) return std::nullopt;
                            return LinkedArea{area.AreaNumber, std::move(area.Name), std::move(area.EchoTag),
                                              std::move(area.LinkText)};
                          });
}

}  // namespace tamup
