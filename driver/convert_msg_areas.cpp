// msg, sysmsg: every message area of sysmsg.dat becomes a message area of
// msg.dat and msg.idx in the destination folder, after the areas already
// there.

#include <cstdio>

#include "driver/area_key.h"
#include "driver/conversions.h"
#include "legacy/msg_area.h"
#include "library/msg_area_store.h"

namespace tamup {
namespace {

using legacy::LegacyMsgArea;

// An area names its address by an index of 0 to 255 into the address table;
// the conversion reads the four numbers of each entry.
constexpr std::size_t kConfigExtent =
    legacy::config_layout::kAddressTable + legacy::config_layout::kAddressEntrySize * 255 + 8;

std::string AreaAddressText(const legacy::AddressEntry& address) {
  char text[48];
  std::snprintf(text, sizeof text, "%d:%d/%d.%d", address.zone, address.net, address.node, address.point);
  return text;
}

void SetStorage(Session& session, MsgAreaStore& store, const LegacyMsgArea& area, const legacy::LegacyConfig& config,
                std::string_view subject) {
  store.Path = area.Path;
  if (area.IsSquish()) {
    store.StorageType = kSquishStorage;
  } else if (area.SharedBoard != 0) {
    store.StorageType = kSharedBoardStorage;
    // 2.40 kept no folder of its own for a board of the shared base.
    if (session.edition == Edition::Release240) FitText(session, store.Path, config.MsgBasePath(), subject, "Path");
  } else {
    store.StorageType = kFidoStorage;
  }
}

}  // namespace

bool ConvertMessageAreas(Session& session, const std::string& from, const std::string& to, bool use_short_names) {
  Turns turns(session);
  MsgAreaStore store(to);
  if (!turns.Take(store.files().data_path(), to)) return false;
  legacy::LegacyConfig config;
  if (!LoadConfig(session, config, from, kConfigExtent)) return false;
  legacy::RecordFile sysmsg(from + legacy::msg_area_layout::kFileName, legacy::msg_area_layout::kSize);
  if (!OpenLegacy(session, sysmsg, from)) return false;

  return ForEachRecord(session, sysmsg, [&](const RecordImage& record) {
    const LegacyMsgArea area = LegacyMsgArea::Decode(record);
    const std::string subject = AreaSubject(sysmsg.path(), area.AreaNumber);
    // Such an area is converted all the same; the sysop has to move its
    // messages by other means.
    if (!area.InSquishOrFidoBase()) {
      session.out << "Can't convert area " << area.AreaNumber << " (Not a squish/fido base)\n";
    }
    store.Clear();
    SetAreaKey(session, store.Key, area.ShortName, area.AreaNumber, use_short_names, subject);
    store.Name = area.Name;
    if (area.IsEchoMail()) store.EchoMail = 1;
    store.EchoTag = area.EchoTag;
    store.FirstLevel = area.FirstLevel;
    store.FirstFlags = area.FirstFlags;
    store.SecondLevel = area.SecondLevel;
    store.SecondFlags = area.SecondFlags;
    SetStorage(session, store, area, config, subject);
    store.ExtraWord1 = area.ExtraWord1;
    store.ExtraWord2 = area.ExtraWord2;
    store.Address = AreaAddressText(config.Address(area.AddressIndex));
    if (platform::Status s = store.Add(); !s.ok()) {
      session.diag.FileError(s, to);
      return false;
    }
    return true;
  });
}

}  // namespace tamup
