#include "legacy/event.h"
#include "sample/sample.h"

namespace tamup::sample {

using namespace legacy::sched_layout;

bool WriteSchedule(const std::string& folder) {
  struct Event {
    std::uint16_t days;
    std::int16_t start;
    std::uint16_t duration;
    std::uint16_t options;
    const char* label;
    std::int16_t zone, net, node;
  };
  // The mail hour and the nightly maintenance both end at 05:00, and the
  // mail hour polls a hub.
  const Event events[] = {
      {0x7F, 4 * 60, 60, 0x0803, "Mail hour", 2, 331, 1},
      {0x3E, 22 * 60 + 30, 30, 0x0004, "Closed for the night", 0, 0, 0},
      {0x41, 3 * 60, 120, 0x0040, "Weekend maintenance", 0, 0, 0},
      {0x7F, 13 * 60, 15, 0x0000, "Midday scan", 0, 0, 0},
  };
  std::vector<RecordImage> records;
  for (const Event& e : events) {
    RecordImage r(kSize);
    r.Put16(kDays, e.days);
    r.Put16(kStart, static_cast<std::uint16_t>(e.start));
    r.Put16(kDuration, e.duration);
    r.Put16(kOptions, e.options);
    r.PutText(kLabel, kLabelRoom, e.label);
    r.Put16(kZone, static_cast<std::uint16_t>(e.zone));
    r.Put16(kNet, static_cast<std::uint16_t>(e.net));
    r.Put16(kNode, static_cast<std::uint16_t>(e.node));
    records.push_back(r);
  }
  return WriteRecords(folder + kFileName, records);
}

}  // namespace tamup::sample
