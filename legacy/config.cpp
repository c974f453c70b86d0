#include "legacy/config.h"

#include "platform/file.h"
#include "record/field_list.h"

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

namespace {

// The two folder texts have no width of their own; they end at their NUL or
// at the end of the block.
struct Folders {
  std::string MsgBasePath;
  std::string NodeFileDir;
};

constexpr FieldList kFolderFields(
    MakeField("MsgBasePath", kMsgBasePath, FieldKind::Text, &Folders::MsgBasePath, kSize - kMsgBasePath),
    MakeField("NodeFileDir", kNodeFileDir, FieldKind::Text, &Folders::NodeFileDir, kSize - kNodeFileDir));

// Each of the tables below is a list of the fields of one entry, read at the
// entry's start.
constexpr FieldList kAddressFields(
    MakeAddress("", 0, &AddressEntry::Zone, &AddressEntry::Net, &AddressEntry::Node, &AddressEntry::Point));

constexpr FieldList kLimitFields(MakeField("LimitA", 0, FieldKind::Number, &LevelLimit::LimitA),
                             MakeField("LimitB", 2, FieldKind::Number, &LevelLimit::LimitB),
                             MakeField("LimitC", 4, FieldKind::Signed, &LevelLimit::LimitC));

// The key is one character; shown as a text, a key of 0 reads as none.
constexpr FieldList kPackerFields(MakeField("Key", 0, FieldKind::Text, &PackerEntry::Key),
                              MakeField("Name", 1, FieldKind::Text, &PackerEntry::Name, kPackerNameRoom),
                              MakeField("IdOffset", 20, FieldKind::Signed, &PackerEntry::IdOffset),
                              MakeField("Id", 22, FieldKind::Text, &PackerEntry::Id, kPackerIdRoom));

constexpr FieldList kPackerCommandFields(
    MakeField("PackCommand", 0, FieldKind::Text, &PackerEntry::PackCommand, kPackCommandRoom),
    MakeField("UnpackCommand", kPackCommandRoom, FieldKind::Text, &PackerEntry::UnpackCommand, kUnpackCommandRoom));

// A table's entries are named as in "Packers[0].Key".
std::string Entry(const char* table, std::size_t i) { return std::string(table) + "[" + std::to_string(i) + "]"; }

std::size_t AddressAt(std::size_t index) { return kAddressTable + kAddressEntrySize * index; }
std::size_t LimitAt(std::size_t level) { return kLevelLimits + kLevelLimitSize * level; }
std::size_t PackerAt(std::size_t index) { return kPackerTable + kPackerEntrySize * index; }
std::size_t PackerCommandsAt(std::size_t index) { return kPackerCommands + kPackerCommandSize * index; }

Folders ReadFolders(const RecordImage& block) {
  Folders folders;
  kFolderFields.Decode(block, folders);
  return folders;
}

}  // namespace

std::string LegacyConfig::MsgBasePath() const { return ReadFolders(block_).MsgBasePath; }

std::string LegacyConfig::NodeFileDir() const { return ReadFolders(block_).NodeFileDir; }

AddressEntry LegacyConfig::Address(std::uint8_t index) const {
  AddressEntry entry;
  kAddressFields.Decode(block_, entry, AddressAt(index));
  return entry;
}

LevelLimit LegacyConfig::Limit(std::size_t level) const {
  LevelLimit limit;
  kLimitFields.Decode(block_, limit, LimitAt(level));
  return limit;
}

// The node conversion asks for one key per node: the commands are not read.
std::uint8_t LegacyConfig::PackerKey(std::size_t index) const {
  PackerEntry entry;
  kPackerFields.Decode(block_, entry, PackerAt(index));
  return entry.Key;
}

PackerEntry LegacyConfig::Packer(std::size_t index) const {
  PackerEntry entry;
  kPackerFields.Decode(block_, entry, PackerAt(index));
  kPackerCommandFields.Decode(block_, entry, PackerCommandsAt(index));
  return entry;
}

// The address table's length is not known; shown are the entries that lie
// before the level limits, where every configuration keeps its addresses.
std::vector<FieldInfo> LegacyConfig::Fields() {
  std::vector<FieldInfo> fields = kFolderFields.Describe();
  for (std::size_t i = 0; AddressAt(i + 1) <= kLevelLimits; ++i) {
    kAddressFields.Describe(fields, Entry("AddressTable", i), AddressAt(i));
  }
  for (std::size_t level = 0; level < kLevelCount; ++level) {
    kLimitFields.Describe(fields, Entry("LevelLimits", level) + ".", LimitAt(level));
  }
  for (std::size_t i = 0; i < kPackerCount; ++i) {
    // The entry of the packer table and the commands of one packer.
    kPackerFields.Describe(fields, Entry("Packers", i) + ".", PackerAt(i));
    kPackerCommandFields.Describe(fields, Entry("Packers", i) + ".", PackerCommandsAt(i));
  }
  return fields;
}

}  // namespace tamup::legacy
