#include "legacy/event.h"
#include "sample/sample.h"

namespace tamup::sample {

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
    legacy::LegacyEvent event;
    event.Days = e.days;
    event.Start = e.start;
    event.Duration = e.duration;
    event.Options = e.options;
    event.Label = e.label;
    event.Zone = e.zone;
    event.Net = e.net;
    event.Node = e.node;
    records.push_back(ImageOf<legacy::kEventFields>(event));
  }
  return WriteRecords(folder + legacy::LegacyEvent::kFileName, records);
}

}  // namespace tamup::sample
