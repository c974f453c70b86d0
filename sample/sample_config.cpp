#include "legacy/config.h"
#include "sample/sample.h"

namespace tamup::sample {

bool WriteConfig(const std::string& folder) {
  legacy::ConfigBlock config;
  config.MsgBasePath = "C:\\BBS\\MSGBASE\\";
  // The system's own addresses: a node and a point of it in another zone.
  config.AddressTable[0] = {2, 331, 100, 0};
  config.AddressTable[1] = {21, 4, 10, 1};
  config.AddressTable[2] = {2, 331, 100, 7};
  for (std::size_t level = 0; level < config.LevelLimits.size(); ++level) {
    legacy::LevelLimit& limit = config.LevelLimits[level];
    limit.LimitA = static_cast<std::uint16_t>(10 + 10 * level);  // minutes per call
    limit.LimitB = static_cast<std::uint16_t>(30 + 15 * level);  // minutes per day
    limit.LimitC = level == 10 ? -1 : static_cast<std::int16_t>(100 * level);
  }
  config.Packers[0] = {'Z', "Zip", 0, "504B0304", "pkzip -a %1 %2", "pkunzip -o %1 %3"};
  config.Packers[3] = {'A', "Arc", 0, "1A", "pkpak a %1 %2", "pkunpak -e %1 %3"};
  config.Packers[7] = {'L', "Lha", 2, "2D6C68", "lha a /m %1 %2", "lha e /m %1 %3"};
  return WriteRecords(folder + legacy::ConfigBlock::kFileName, {ImageOf<legacy::kConfigFields>(config)});
}

}  // namespace tamup::sample
