#include "driver/link_lists.h"

#include <vector>

#include "driver/area_key.h"

namespace tamup {
namespace {

void ReportWarnings(Session& session, const std::string& subject, const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) session.diag.Warning(subject, warning);
}

// What is saved are exactly the links of the area's three lists, so the
// tag's earlier links are never loaded. The zone and net that a link leaves
// out carry over from the link before it within the area, from one list to
// the next, but never from another area. The links are saved into the image
// of the whole link file, which holds every area's result until the end.
bool ReplaceLinks(Session& session, EchoLinkStore& store, EchoLinkImage& image, const std::string& areas_path,
                  const LinkedArea& area) {
  store.SetTag(area.EchoTag);
  store.Clear();
  for (const std::string_view text : area.LinkText) store.AddLinks(text);
  // Named only when there is something to tell, which is seldom.
  if (const std::vector<std::string> warnings = store.TakeWarnings(); !warnings.empty()) {
    ReportWarnings(session, AreaSubject(areas_path, area.AreaNumber, area.Name), warnings);
  }
  const platform::Status saved = store.SaveTo(image);
  ReportWarnings(session, store.path(), image.TakeWarnings());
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
  Turns turns(session);
  EchoLinkStore store(variant, to);
  if (!turns.Take(store.path(), to)) return false;
  if (!OpenLegacy(session, areas, from)) return false;
  EchoLinkImage image(store.path());
  const bool converted = ForEachRecord(session, areas, [&](const RecordImage& record) {
    const std::optional<LinkedArea> area = linked(record);
    return !area || ReplaceLinks(session, store, image, areas.path(), *area);
  });
  if (!converted) return false;
  if (platform::Status s = image.Write(); !s.ok()) {
    session.diag.FileError(s);
    return false;
  }
  return true;
}

}  // namespace tamup
