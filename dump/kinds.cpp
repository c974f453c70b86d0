#include "dump/kinds.h"

#include "legacy/config.h"
#include "legacy/event.h"
#include "legacy/file_area.h"
#include "legacy/msg_area.h"
#include "legacy/node.h"
#include "legacy/user.h"
#include "library/checksum.h"
#include "library/echo_link_store.h"
#include "library/event_store.h"
#include "library/file_area_store.h"
#include "library/limits_store.h"
#include "library/msg_area_store.h"
#include "library/node_store.h"
#include "library/packer_store.h"
#include "library/stats_store.h"
#include "library/user_store.h"

namespace tamup::dump {

namespace {

FileKind Records(std::string name, std::size_t size, std::vector<FieldInfo> fields) {
  FileKind kind;
  kind.name = std::move(name);
  kind.record_size = size;
  kind.fields = std::move(fields);
  return kind;
}

FileKind AreaIndex(std::string name, std::string data_name) {
  FileKind kind = Records(std::move(name), area_idx_layout::kSize, AreaFields::IndexFields());
  kind.data_name = std::move(data_name);
  kind.offset_field = "Offset";
  kind.keys = {{"Key", "Key", false}};
  return kind;
}

std::vector<FileKind> MakeNewKinds() {
  FileKind users_idx = Records("users.idx", user_index_layout::kSize, UserIndexEntry::Fields());
  users_idx.data_name = "users.dat";
  users_idx.offset_field = "Offset";
  users_idx.keys = {{"NameCrc", "Name", true}, {"AliasCrc", "Alias", true}};
  FileKind stats = Records(stats_layout::kFileName, stats_layout::kLineSize, LineStats::Fields());
  stats.header_size = stats_layout::kHeaderSize;
  stats.header_fields = StatsHeader::Fields();
  return {
      Records("msg.dat", msg_dat_layout::kSize, MsgAreaRecord::Fields()),
      AreaIndex("msg.idx", "msg.dat"),
      Records("file.dat", file_dat_layout::kSize, FileAreaRecord::Fields()),
      AreaIndex("file.idx", "file.dat"),
      Records("users.dat", user_layout::kSize, UserRecord::Fields()),
      users_idx,
      stats,
      Records("echolink.dat", echo_link_layout::kSize, EchoLinkRecord::Fields()),
      Records("fecholnk.dat", echo_link_layout::kSize, EchoLinkRecord::Fields()),
      Records("events.dat", event_layout::kSize, CurrentEvent::Fields()),
      Records("limits.dat", limits_layout::kSize, LimitsStore::Fields()),
      Records("nodes.dat", node_record_layout::kSize, NodeRecord::Fields()),
      Records("packer.dat", packer_layout::kSize, PackerRecord::Fields()),
  };
}

FileKind Old(FileKind kind) {
  kind.old = true;
  return kind;
}

std::vector<FileKind> MakeOldKinds() {
  return {
      Old(Records("config.dat", legacy::config_layout::kSize, legacy::LegacyConfig::Fields())),
      Old(Records(legacy::msg_area_layout::kFileName, legacy::msg_area_layout::kSize, legacy::LegacyMsgArea::Fields())),
      Old(Records(legacy::file_area_layout::kFileName, legacy::file_area_layout::kSize,
                  legacy::LegacyFileArea::Fields())),
      Old(Records(legacy::user_layout::kFileName, legacy::user_layout::kSize, legacy::LegacyUser::Fields())),
      Old(Records(legacy::sched_layout::kFileName, legacy::sched_layout::kSize, legacy::LegacyEvent::Fields())),
      Old(Records(legacy::node_layout::kFileName, legacy::node_layout::kSize, legacy::LegacyNode::Fields())),
  };
}

std::string_view LastComponent(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\:");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace

const std::vector<FileKind>& NewKinds() {
  static const std::vector<FileKind> kinds = MakeNewKinds();
  return kinds;
}

const std::vector<FileKind>& OldKinds() {
  static const std::vector<FileKind> kinds = MakeOldKinds();
  return kinds;
}

const FileKind* KindNamed(std::string_view name, bool old) {
  const std::string wanted = LowerCase(name);
  for (const FileKind& kind : old ? OldKinds() : NewKinds()) {
    if (kind.name == wanted) return &kind;
  }
  return nullptr;
}

const FileKind* KindOfFile(std::string_view path, bool old) { return KindNamed(LastComponent(path), old); }

const FieldInfo* FindField(const std::vector<FieldInfo>& fields, std::string_view name) {
  for (const FieldInfo& field : fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

}  // namespace tamup::dump
