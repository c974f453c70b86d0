#pragma once

// config.dat of the old release: one 8192-byte block of system settings,
// read at fixed offsets. Both old releases share the layout.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"
#include "record/codec.h"
#include "record/field_list.h"

namespace tamup::legacy {

namespace config_layout {
constexpr std::size_t kSize = 8192;
constexpr std::size_t kMsgBasePath = 443;
constexpr std::size_t kNodeFileDir = 563;
constexpr std::size_t kAddressTable = 3077;
constexpr std::size_t kAddressEntrySize = 14;
// The entries that fit before the level limits; an area may still name a
// higher one, which reads the bytes after the table.
constexpr std::size_t kAddressCount = 35;
constexpr std::size_t kLevelLimits = 3578;
constexpr std::size_t kLevelLimitSize = 24;
constexpr std::size_t kLevelCount = 11;
constexpr std::size_t kPackerCommands = 4166;
constexpr std::size_t kPackerCommandSize = 70;
constexpr std::size_t kPackCommandRoom = 30;
constexpr std::size_t kUnpackCommandRoom = 40;
constexpr std::size_t kPackerTable = 6560;
constexpr std::size_t kPackerEntrySize = 42;
constexpr std::size_t kPackerCount = 10;
constexpr std::size_t kPackerNameRoom = 19;
constexpr std::size_t kPackerIdRoom = 20;
}  // namespace config_layout

struct AddressEntry {
  std::int16_t Zone = 0, Net = 0, Node = 0, Point = 0;
};

struct LevelLimit {
  std::uint16_t LimitA = 0;
  std::uint16_t LimitB = 0;
  std::int16_t LimitC = 0;
};

struct PackerEntry {
  std::uint8_t Key = 0;  // 0 marks an unused entry
  std::string Name;
  std::int16_t IdOffset = 0;
  std::string Id;
  std::string PackCommand;
  std::string UnpackCommand;
};

class LegacyConfig {
 public:
  // Reads "<from>config.dat". A file shorter than the block leaves the rest
  // of the block zero; a longer one is read only as far as the block goes.
  platform::Status Load(const std::string& from);

  const std::string& path() const { return path_; }
  // How many bytes of the block came from the file.
  std::size_t loaded() const { return loaded_; }

  std::string MsgBasePath() const;
  std::string NodeFileDir() const;
  AddressEntry Address(std::uint8_t index) const;
  LevelLimit Limit(std::size_t level) const;
  PackerEntry Packer(std::size_t index) const;
  std::uint8_t PackerKey(std::size_t index) const;

  // Every field of the block that this program reads, the tables entry by
  // entry.
  static std::vector<FieldInfo> Fields();

 private:
  RecordImage block_{config_layout::kSize};
  std::size_t loaded_ = 0;
  std::string path_;
};

}  // namespace tamup::legacy
