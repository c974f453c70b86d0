#include "legacy/config.h"
#include "sample/sample.h"

namespace tamup::sample {

using namespace legacy::config_layout;

bool WriteConfig(const std::string& folder) {
  RecordImage config(kSize);
  config.PutText(kMsgBasePath, 80, "C:\\BBS\\MSGBASE\\");
  config.PutText(kNodeFileDir, 80, "");
  // The system's own addresses: a node and a point of it in another zone.
  const std::int16_t addresses[][4] = {{2, 331, 100, 0}, {21, 4, 10, 1}, {2, 331, 100, 7}};
  for (std::size_t i = 0; i < std::size(addresses); ++i) {
    for (std::size_t part = 0; part < 4; ++part) {
      config.Put16(kAddressTable + kAddressEntrySize * i + 2 * part, static_cast<std::uint16_t>(addresses[i][part]));
    }
  }
  for (std::size_t level = 0; level < kLevelCount; ++level) {
    const std::size_t at = kLevelLimits + kLevelLimitSize * level;
    config.Put16(at, static_cast<std::uint16_t>(10 + 10 * level));       // minutes per call
    config.Put16(at + 2, static_cast<std::uint16_t>(30 + 15 * level));   // minutes per day
    config.Put16(at + 4, level == 10 ? 0xFFFF : static_cast<std::uint16_t>(100 * level));
  }
  struct Packer {
    std::size_t index;
    char key;
    const char* name;
    std::int16_t id_offset;
    const char* id;
    const char* pack;
    const char* unpack;
  };
  const Packer packers[] = {
      {0, 'Z', "Zip", 0, "504B0304", "pkzip -a %1 %2", "pkunzip -o %1 %3"},
      {3, 'A', "Arc", 0, "1A", "pkpak a %1 %2", "pkunpak -e %1 %3"},
      {7, 'L', "Lha", 2, "2D6C68", "lha a /m %1 %2", "lha e /m %1 %3"},
  };
  for (const Packer& p : packers) {
    const std::size_t at = kPackerTable + kPackerEntrySize * p.index;
    config.Put8(at, static_cast<std::uint8_t>(p.key));
    config.PutText(at + 1, kPackerNameRoom, p.name);
    config.Put16(at + 20, static_cast<std::uint16_t>(p.id_offset));
    config.PutText(at + 22, kPackerIdRoom, p.id);
    const std::size_t commands = kPackerCommands + kPackerCommandSize * p.index;
    config.PutText(commands, kPackCommandRoom, p.pack);
    config.PutText(commands + kPackCommandRoom, kUnpackCommandRoom, p.unpack);
  }
  return WriteRecords(folder + "config.dat", {config});
}

}  // namespace tamup::sample
