#include "legacy/config.h"

#include "platform/file.h"

namespace tamup::legacy {

using namespace config_layout;
using platform::Status;

Status LegacyConfig::Load(const std::string& from) {
  path_ = from + "config.dat";
  block_.Zero();
  loaded_ = 0;
  platform::File file;
  if (Status s = file.Open(path_, platform::kReadOnly); !s.ok()) return s;
  if (Status s = file.Read(block_.bytes(), loaded_); !s.ok()) {
    block_.Zero();
    loaded_ = 0;
    return s;
  }
  return Status::Ok();
}

// The two folder texts have no width of their own; they end at their NUL or
// at the end of the block.
std::string LegacyConfig::MsgBasePath() const { return block_.GetText(kMsgBasePath, kSize - kMsgBasePath); }

std::string LegacyConfig::NodeFileDir() const { return block_.GetText(kNodeFileDir, kSize - kNodeFileDir); }

AddressEntry LegacyConfig::Address(std::uint8_t index) const {
  const std::size_t at = kAddressTable + kAddressEntrySize * index;
  return {block_.GetSigned16(at), block_.GetSigned16(at + 2), block_.GetSigned16(at + 4), block_.GetSigned16(at + 6)};
}

LevelLimit LegacyConfig::Limit(std::size_t level) const {
  const std::size_t at = kLevelLimits + kLevelLimitSize * level;
  return {block_.Get16(at), block_.Get16(at + 2), block_.GetSigned16(at + 4)};
}

std::uint8_t LegacyConfig::PackerKey(std::size_t index) const {
  return block_.Get8(kPackerTable + kPackerEntrySize * index);
}

PackerEntry LegacyConfig::Packer(std::size_t index) const {
  const std::size_t at = kPackerTable + kPackerEntrySize * index;
  const std::size_t commands = kPackerCommands + kPackerCommandSize * index;
  PackerEntry entry;
  entry.key = block_.Get8(at);
  entry.name = block_.GetText(at + 1, kPackerNameRoom);
  entry.id_offset = block_.GetSigned16(at + 20);
  entry.id = block_.GetText(at + 22, kPackerIdRoom);
  entry.pack_command = block_.GetText(commands, kPackCommandRoom);
  entry.unpack_command = block_.GetText(commands + kPackCommandRoom, kUnpackCommandRoom);
  return entry;
}

}  // namespace tamup::legacy
