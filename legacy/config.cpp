#include "legacy/config.h"

#include <algorithm>

#include "platform/file.h"
#include "record/field_list.h"

namespace tamup::legacy {

using platform::Status;

Status LegacyConfig::Load(platform::Env& env, const std::string& from) {
  path_ = from + ConfigBlock::kFileName;
  block_.Zero();
  loaded_ = 0;
  platform::File file;
  if (Status s = file.Open(env, path_, platform::kReadOnly); !s.ok()) return s;
  if (Status s = file.Read(block_.bytes(), loaded_); !s.ok()) {
    block_.Zero();
    loaded_ = 0;
    return s;
  }
  return Status::Ok();
}

namespace {

// A folder is read as the old release reads it: from its field on, as far
// as its NUL or the end of the block.
template <auto Member>
constexpr std::size_t kFolderAt = OffsetOf(kConfigFields, Member);

constexpr std::size_t kFolders[] = {kFolderAt<&ConfigBlock::MsgBasePath>, kFolderAt<&ConfigBlock::NodeFileDir>};

std::string ReadFolder(const RecordImage& block, std::size_t at) { return block.GetText(at, ConfigBlock::kSize - at); }

}  // namespace

std::string LegacyConfig::MsgBasePath() const { return ReadFolder(block_, kFolderAt<&ConfigBlock::MsgBasePath>); }

std::string LegacyConfig::NodeFileDir() const { return ReadFolder(block_, kFolderAt<&ConfigBlock::NodeFileDir>); }

AddressEntry LegacyConfig::Address(std::uint8_t index) const {
  AddressEntry entry;
  kAddressFields.Decode(block_, entry, kAddressTable.EntryAt(index));
  return entry;
}

LevelLimit LegacyConfig::Limit(std::size_t level) const {
  LevelLimit limit;
  kLimitFields.Decode(block_, limit, kLevelLimits.EntryAt(level));
  return limit;
}

// The node conversion asks for one key per node: the commands are not read.
std::uint8_t LegacyConfig::PackerKey(std::size_t index) const {
  PackerEntry entry;
  kPackerFields.Decode(block_, entry, kPackerTable.EntryAt(index));
  return entry.Key;
}

PackerEntry LegacyConfig::Packer(std::size_t index) const {
  PackerEntry entry;
  kPackerFields.Decode(block_, entry, kPackerTable.EntryAt(index));
  kPackerCommandFields.Decode(block_, entry, kPackerCommands.EntryAt(index));
  return entry;
}

// The folders are shown as they are read.
std::vector<FieldInfo> LegacyConfig::Fields() {
  std::vector<FieldInfo> fields = kConfigFields.Describe();
  for (FieldInfo& field : fields) {
    if (std::ranges::count(kFolders, field.offset) != 0) field.width = ConfigBlock::kSize - field.offset;
  }
  return fields;
}

}  // namespace tamup::legacy
