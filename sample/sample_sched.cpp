#include "legacy/event.h"
#include "sample/sample.h"

namespace tamup::sample {

bool WriteSchedule(const std::string& folder) {
  using legacy::LegacyEvent;
  // The mail hour and the nightly maintenance both end at 05:00, and the
  // mail hour polls a hub.
  const LegacyEvent events[] = {
      {.Days = 0x7F,
       .Start = 4 * 60,
       .Duration = 60,
       .Options = 0x0803,
       .Label = "Mail hour",
       .Zone = 2,
       .Net = 331,
       .Node = 1},
      {.Days = 0x3E, .Start = 22 * 60 + 30, .Duration = 30, .Options = 0x0004, .Label = "Closed for the night"},
      {.Days = 0x41, .Start = 3 * 60, .Duration = 120, .Options = 0x0040, .Label = "Weekend maintenance"},
      {.Days = 0x7F, .Start = 13 * 60, .Duration = 15, .Options = 0x0000, .Label = "Midday scan"},
  };
  std::vector<RecordImage> records;
  for (const LegacyEvent& event : events) records.push_back(ImageOf<legacy::kEventFields>(event));
  return WriteRecords(folder + LegacyEvent::kFileName, records);
}

}  // namespace tamup::sample
