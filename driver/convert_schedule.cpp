// sched, events: the timed events of sched.dat become events.dat in the
// destination folder, listed by the minute at which each event ends.

#include "driver/conversions.h"
#include "legacy/event.h"
#include "library/event_store.h"
#include "library/file_kinds.h"
#include "record/escaped.h"

namespace tamup {
namespace {

// The old option bits read, each named by the new option byte it decides
// (at its offset in events.dat): the two releases keep the same options,
// one in a bit, the other in a byte each, and one with its sense turned.
constexpr std::uint16_t kSetsByte77 = 1u << 0;
constexpr std::uint16_t kSetsByte40 = 1u << 1;
constexpr std::uint16_t kClearsByte42 = 1u << 2;
constexpr std::uint16_t kSetsByte41 = 1u << 6;
constexpr std::uint16_t kSetsBytes76And78 = 1u << 11;

// The new release always writes the point, 0 here, and every number signed.
std::string EventAddress(const legacy::LegacyEvent& event) {
  return SignedAddressText(event.Zone, event.Net, event.Node, 0);
}

// `name` makes the event's name for a warning, which is seldom given, so it
// is made only then.
template <typename Name>
void FillEvent(Session& session, EventStore& store, const legacy::LegacyEvent& event, const Name& name) {
  store.Clear();
  // One signed division: a negative start keeps its sign in both parts and
  // each is stored as its low byte.
  store.StartHour = static_cast<std::uint8_t>(event.Start / 60);
  store.StartMinute = static_cast<std::uint8_t>(event.Start % 60);
  store.Duration = event.Duration;
  for (std::size_t day = 0; day < store.Days.size(); ++day) store.Days[day] = (event.Days >> day) & 1u;

  const bool addressed = event.Zone != 0;
  const auto set = [&](std::uint16_t bit) { return (event.Options & bit) != 0; };
  const auto flag = [](bool on) -> std::uint8_t { return on ? 1 : 0; };
  store.Options40 = {flag(set(kSetsByte40)), flag(set(kSetsByte41)), flag(!set(kClearsByte42)), flag(addressed)};
  store.Options76 = {flag(set(kSetsBytes76And78) || addressed), flag(set(kSetsByte77) || addressed),
                     flag(set(kSetsBytes76And78) || addressed), 1};
  if (addressed) store.Address.CutToFit(EventAddress(event));  // numbers only: always fits

  if (!store.Label.Assign(event.Label)) {
    WarnCut(session, name(), "the event's name", store.Label.kWidth, event.Label, store.Label.str());
  }
  store.Number280 = event.Number34;
  store.Number282 = event.Number32;
}

}  // namespace

Conversion ConvertSchedule(Session& session, const std::string& from, const std::string& to) {
  Turns turns(session);
  EventStore store(session.env, to + new_file::kEventsDat, session.diag);
  if (!turns.Take(store.path(), to)) return std::nullopt;
  legacy::RecordFile sched(from + legacy::LegacyEvent::kFileName, legacy::LegacyEvent::kSize);
  if (!OpenLegacy(session, sched, from)) return std::nullopt;

  unsigned number = 0;
  legacy::LegacyEvent event;  // read into anew for each record, so that its texts keep their room
  const bool read = ForEachRecord(session, sched, [&](const RecordImage& record) {
    legacy::kEventFields.Decode(record, event);
    ++number;
    FillEvent(session, store, event,
              [&] { return sched.path() + " event " + std::to_string(number) + " (" + Escaped(event.Label) + ")"; });
    if (platform::Status s = store.Add(); !s.ok()) {
      session.diag.FileError(s);
      return false;
    }
    return true;
  });
  // events.dat is only replaced once the whole schedule has been read.
  if (!read) return std::nullopt;
  if (const platform::Status saved = store.Save(); !saved.ok()) {
    session.diag.FileError(saved);
    return std::nullopt;
  }
  return Converted{
      .read = sched.records_read(),
      .noun = "events",
      .source = sched.path(),
      .verb = "written to",
      .files = {store.path()},
  };
}

}  // namespace tamup
