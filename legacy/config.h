#pragma once

// config.dat of the old release: one 8192-byte block of system settings,
// read at fixed offsets. Both old releases share the layout.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/status.h"
#include "record/codec.h"
#include "record/field_list.h"
#include "record/record_fields.h"

namespace tamup::legacy {

struct AddressEntry {
  std::int16_t Zone = 0, Net = 0, Node = 0, Point = 0;
};

// The four numbers of an entry of 14 bytes; the other six are not read.
inline constexpr auto kAddressFields = RecordFields<AddressEntry, 14>(
    MakeAddress("", 0, &AddressEntry::Zone, &AddressEntry::Net, &AddressEntry::Node, &AddressEntry::Point),
    ReservedField{8, 6});

struct LevelLimit {
  std::uint16_t LimitA = 0;
  std::uint16_t LimitB = 0;
  std::int16_t LimitC = 0;
};

inline constexpr auto kLimitFields =
    RecordFields<LevelLimit, 24>(MakeField("LimitA", 0, FieldKind::Number, &LevelLimit::LimitA),
                                 MakeField("LimitB", 2, FieldKind::Number, &LevelLimit::LimitB),
                                 MakeField("LimitC", 4, FieldKind::Signed, &LevelLimit::LimitC), ReservedField{6, 18});

// A packer lies in two tables: its entry of the packer table and its
// commands.
struct PackerEntry {
  std::uint8_t Key = 0;  // 0 marks an unused entry
  std::string Name;
  std::int16_t IdOffset = 0;
  std::string Id;
  std::string PackCommand;
  std::string UnpackCommand;
};

// The key is one character; shown as a text, a key of 0 reads as none.
inline constexpr auto kPackerFields =
    EntryFields<PackerEntry, 42>(MakeField("Key", 0, FieldKind::Text, &PackerEntry::Key),
                                 MakeField("Name", 1, FieldKind::Text, &PackerEntry::Name, 19),
                                 MakeField("IdOffset", 20, FieldKind::Signed, &PackerEntry::IdOffset),
                                 MakeField("Id", 22, FieldKind::Text, &PackerEntry::Id, 20));

inline constexpr auto kPackerCommandFields =
    EntryFields<PackerEntry, 70>(MakeField("PackCommand", 0, FieldKind::Text, &PackerEntry::PackCommand, 30),
                                 MakeField("UnpackCommand", 30, FieldKind::Text, &PackerEntry::UnpackCommand, 40));

// Every field of the block that this program reads.
struct ConfigBlock {
  static constexpr const char* kFileName = "config.dat";
  static constexpr std::size_t kSize = 8192;
  // The address entries that fit before the level limits; an area may
  // still name a higher one, which reads the bytes after the table.
  static constexpr std::size_t kAddressCount = 35;
  static constexpr std::size_t kLevelCount = 11;
  static constexpr std::size_t kPackerCount = 10;

  // The old release reads each folder from its offset as far as its NUL or
  // the end of the block, over the fields after it (LegacyConfig does so
  // too); the list gives each the room up to the next field read.
  std::string MsgBasePath;
  std::string NodeFileDir;
  std::array<AddressEntry, kAddressCount> AddressTable;
  std::array<LevelLimit, kLevelCount> LevelLimits;  // from the lowest level to the sysop's
  std::array<PackerEntry, kPackerCount> Packers;
};

// The tables, each entry laid out by its own list.
inline constexpr auto kAddressTable = MakeTable<kAddressFields>("AddressTable", 3077, 14, &ConfigBlock::AddressTable);
inline constexpr auto kLevelLimits = MakeTable<kLimitFields>("LevelLimits", 3578, 24, &ConfigBlock::LevelLimits);
inline constexpr auto kPackerCommands =
    MakeFurtherTable<kPackerCommandFields>("Packers", 4166, 70, &ConfigBlock::Packers);
inline constexpr auto kPackerTable = MakeTable<kPackerFields>("Packers", 6560, 42, &ConfigBlock::Packers);

inline constexpr auto kConfigFields = RecordFields<ConfigBlock, ConfigBlock::kSize>(
    ReservedField{0, 443}, MakeField("MsgBasePath", 443, FieldKind::Text, &ConfigBlock::MsgBasePath, 563 - 443),
    MakeField("NodeFileDir", 563, FieldKind::Text, &ConfigBlock::NodeFileDir, 3077 - 563), kAddressTable,
    ReservedField{kAddressTable.End(), 3578 - kAddressTable.End()}, kLevelLimits,
    ReservedField{kLevelLimits.End(), 4166 - kLevelLimits.End()}, kPackerCommands,
    ReservedField{kPackerCommands.End(), 6560 - kPackerCommands.End()}, kPackerTable,
    ReservedField{kPackerTable.End(), ConfigBlock::kSize - kPackerTable.End()});

class LegacyConfig {
 public:
  // Reads "<from>config.dat". A file shorter than the block leaves the rest
  // of the block zero; a longer one is read only as far as the block goes.
  platform::Status Load(platform::Env& env, const std::string& from);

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
  RecordImage block_{ConfigBlock::kSize};
  std::size_t loaded_ = 0;
  std::string path_;
};

}  // namespace tamup::legacy
