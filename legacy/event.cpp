#include "legacy/event.h"

namespace tamup::legacy {

using namespace sched_layout;

LegacyEvent LegacyEvent::Decode(const RecordImage& r) {
  LegacyEvent event;
  event.Days = r.Get16(kDays);
  event.Start = r.GetSigned16(kStart);
  event.Duration = r.Get16(kDuration);
  event.Options = r.Get16(kOptions);
  event.Number32 = r.Get16(kNumber32);
  event.Number34 = r.Get16(kNumber34);
  event.Label = r.GetText(kLabel, kLabelRoom);
  event.Zone = r.GetSigned16(kZone);
  event.Net = r.GetSigned16(kNet);
  event.Node = r.GetSigned16(kNode);
  return event;
}

}  // namespace tamup::legacy
