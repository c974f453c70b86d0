#include "driver/link_lists.h"

#include <vector>

#include "driver/area_key.h"

namespace tamup {
namespace {

// What the store tells of a link text is told of the area it came from,
// which is where the sysop can put it right.
void ReportOfArea(Session& session, const std::string& subject, const std::vector<FileWarning>& warnings) {
  for (const FileWarning& warning : warnings) session.diag.Warning(subject, warning.text);
}

// What is saved are exactly the links of the area's three lists, so the
// tag's earlier links are never loaded. The zone and net that a link leaves
// out carry over from the link before it within the area, from one list to
// the next, but never from another area. The links are saved into the image
// of the whole link file, which holds every area's result until the end.
bool ReplaceLinks(Session& session, EchoLinkStore& store, EchoLinkImage& image, const std::string& areas_path,
                  const LinkedArea& area, std::size_t& links) {
  store.SetTag(area.EchoTag);
  store.Clear();
  platform::Status added = platform::Status::Ok();
  for (const std::string_view text : area.LinkText) {
    if (added.ok()) added = store.AddLinks(text);
  }
  links += store.Links.Count();
  // Named only when there is something to tell, which is seldom.
  if (const std::vector<FileWarning> warnings = store.TakeWarnings(); !warnings.empty()) {
    ReportOfArea(session, AreaSubject(areas_path, area.AreaNumber, area.Name), warnings);
  }
  if (!added.ok()) {
    session.diag.FileError(added);
    return false;
  }
  const platform::Status saved = store.SaveTo(image);
  ReportFileWarnings(session, image.TakeWarnings());
  if (!saved.ok()) {
    session.diag.FileError(saved);
    return false;
  }
  return true;
}

}  // namespace

Conversion ConvertLinkLists(Session& session, EchoLinkVariant variant, legacy::RecordFile& areas,
                            const std::string& from, const std::string& to,
                            const std::function<std::optional<LinkedArea>(const RecordImage&)>& linked) {
  Turns turns(session);
  // The store puts the separator after `to` itself.
  EchoLinkStore store(session.env, variant, to);
  if (!turns.Take(store.path())) return std::nullopt;
  if (!OpenLegacy(session, areas, from)) return std::nullopt;
  EchoLinkImage image(session.env, store.path());
  std::size_t links = 0;
  const bool converted = ForEachRecord(session, areas, [&](const RecordImage& record) {
    const std::optional<LinkedArea> area = linked(record);
    return !area || ReplaceLinks(session, store, image, areas.path(), *area, links);
  });
  if (!converted) return std::nullopt;
  const platform::Status written = image.Write();
  // A journal a stopped run left is put right there when no area saved.
  ReportFileWarnings(session, image.TakeWarnings());
  if (!written.ok()) {
    session.diag.FileError(written);
    return std::nullopt;
  }
  return Converted{
      .read = areas.records_read(),
      .noun = "areas",
      .source = areas.path(),
      .written = links,
      .written_noun = "links",
      .verb = "saved in",
      .files = {store.path()},
  };
}

}  // namespace tamup
