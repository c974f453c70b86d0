#include "driver/link_lists.h"

#include <vector>

namespace tamup {
namespace {

void ReportWarnings(Session& session, const std::string& subject, const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) session.diag.Warning(subject, warning);
}

// The tag's earlier links are loaded only to be dropped: what is saved are
// exactly the links of the area's three lists. The zone and net that a link
// leaves out carry over from the link before it within the area, from one
// list to the next, but never from another area.
bool ReplaceLinks(Session& session, EchoLinkStore& store, const std::string& area_name, const LinkedArea& area) {
  if (platform::Status s = store.SelectTag(area.EchoTag); !s.ok()) {
    session.diag.FileError(s);
    return false;
  }
  store.Clear();
  for (const std::string& text : area.LinkText) store.AddLinks(text);
  ReportWarnings(session, area_name, store.TakeWarnings());
  const platform::Status saved = store.Save();
  ReportWarnings(session, store.path(), store.TakeWarnings());
  if (!saved.ok()) {
    session.diag.FileError(saved);
    return false;
  }
  return true;
}

}  // namespace

bool ConvertLinkLists(Session& session, EchoLinkVariant variant, legacy::RecordFile& areas, const std::string& from,
                      const std::string& to,
                      const std::function<std::optional<LinkedArea>(const RecordImage&)>& linked) {
  EchoLinkStore store(variant, to);
  if (platform::Status s = store.CheckPath(); !s.ok()) {
    session.diag.FileError(s);
    return false;
  }
  if (!OpenLegacy(session, areas, from)) return false;
  return ForEachRecord(session, areas, [&](const RecordImage& record) {
    const std::optional<LinkedArea> area = linked(record);
    if (!area) return true;
    const std::string area_name =
        areas.path() + ": area " + std::to_string(area->AreaNumber) + " (" + area->EchoTag + ")";
    return ReplaceLinks(session, store, area_name, *area);
  });
}

}  // namespace tamup
