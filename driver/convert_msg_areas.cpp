// msg, sysmsg: every message area of sysmsg.dat becomes a message area of
// msg.dat and msg.idx in the destination folder, after the areas already
// there.

#include "driver/appending.h"
#include "driver/area_key.h"
#include "driver/conversions.h"
#include "legacy/msg_area.h"
#include "library/msg_area_store.h"

namespace tamup {
namespace {

using legacy::LegacyMsgArea;

// An area names its address by an index of 0 to 255 into the address table;
// the conversion reads the four numbers of each entry.
constexpr std::size_t kConfigExtent = legacy::kAddressTable.EntryAt(255) +
                                      OffsetOf(legacy::kAddressFields, &legacy::AddressEntry::Point) +
                                      WidthOf(legacy::kAddressFields, &legacy::AddressEntry::Point);

// An address number past the table reads the bytes after it, as the old
// release did; the sysop is told.
std::string AreaAddressText(Session& session, const legacy::LegacyConfig& config, const LegacyMsgArea& area,
                            const RecordName& subject) {
  const legacy::AddressEntry address = config.Address(area.AddressIndex);
  std::string text = SignedAddressText(address.Zone, address.Net, address.Node, address.Point);
  if (area.AddressIndex >= legacy::ConfigBlock::kAddressCount) {
    session.diag.Warning(subject(), "the network address number " + std::to_string(area.AddressIndex) +
                                        " is past the " + std::to_string(legacy::ConfigBlock::kAddressCount) +
                                        " addresses of config.dat; the address was read from the bytes after them, "
                                        "as the old release read it: \"" +
                                        text + "\"");
  }
  return text;
}

void SetStorage(Session& session, MsgAreaStore& store, const LegacyMsgArea& area, const legacy::LegacyConfig& config,
                const RecordName& subject) {
  CarryText<legacy::kMsgAreaFields, &LegacyMsgArea::Path>(store.Path, area.Path);
  if (area.IsSquish()) {
    store.StorageType = kSquishStorage;
  } else if (area.SharedBoard != 0) {
    store.StorageType = kSharedBoardStorage;
    // 2.40 kept no folder of its own for a board of the shared base.
    if (session.edition == Edition::Release240) {
      FitText(session, store.Path, config.MsgBasePath(), subject, "the shared message base folder of config.dat");
    }
  } else {
    store.StorageType = kFidoStorage;
  }
}

}  // namespace

Conversion ConvertMessageAreas(Session& session, const std::string& from, const std::string& to, bool use_short_names) {
  Turns turns(session);
  MsgAreaStore store(session.env, to, session.diag);
  if (!turns.Take(store.files().data_path(), to)) return std::nullopt;
  legacy::LegacyConfig config;
  if (!LoadConfig(session, config, from, kConfigExtent)) return std::nullopt;
  legacy::RecordFile sysmsg(from + LegacyMsgArea::kFileName, LegacyMsgArea::kSize);
  if (!OpenLegacy(session, sysmsg, from)) return std::nullopt;
  if (!OpenExisting(session, store, to)) return std::nullopt;

  LegacyMsgArea area;  // read into anew for each record, so that its texts keep their room
  const bool converted = ForEachRecord(session, sysmsg, [&](const RecordImage& record) {
    // The link lists are echolink's to read.
    legacy::kMsgAreaFields.DecodeAllBut(record, area, &LegacyMsgArea::LinkText);
    const RecordName subject = [&] { return AreaSubject(sysmsg.path(), area.AreaNumber, area.Name); };
    // Such an area is converted all the same; the sysop has to move its
    // messages by other means.
    if (!area.InSquishOrFidoBase()) {
      session.out << "Can't convert area " << area.AreaNumber << " (Not a squish/fido base)\n";
    }
    store.Clear();
    SetAreaKey(session, store.Key, area.ShortName, area.AreaNumber, use_short_names, subject);
    AddAreaKey(session, store.keys(), store.Key.str(), area.AreaNumber, subject);
    CarryText<legacy::kMsgAreaFields, &LegacyMsgArea::Name>(store.Name, area.Name);
    if (area.IsEchoMail()) store.EchoMail = 1;
    CarryText<legacy::kMsgAreaFields, &LegacyMsgArea::EchoTag>(store.EchoTag, area.EchoTag);
    store.FirstLevel = area.FirstLevel;
    store.FirstFlags = area.FirstFlags;
    store.SecondLevel = area.SecondLevel;
    store.SecondFlags = area.SecondFlags;
    SetStorage(session, store, area, config, subject);
    store.ExtraWord1 = area.ExtraWord1;
    store.ExtraWord2 = area.ExtraWord2;
    store.Address.CutToFit(AreaAddressText(session, config, area, subject));  // numbers only: always fits
    return AppendRecord(session, store, to);
  });
  return AppendedTo(session, store, converted, sysmsg, "areas", "area keys");
}

}  // namespace tamup
