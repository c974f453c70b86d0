#include "library/file_kinds.h"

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

namespace tamup {

namespace {

FileKind AreaIndex(std::string name, std::string data_name) {
  FileKind kind = RecordsKind(std::move(name), area_idx_layout::kSize, AreaFields::IndexFields());
  kind.data_name = std::move(data_name);
  kind.offset_field = "Offset";
  kind.keys = {{"Key", "Key", false}};
  return kind;
}

std::vector<FileKind> MakeNewKinds() {
  FileKind users_idx = RecordsKind("users.idx", user_index_layout::kSize, UserIndexEntry::Fields());
  users_idx.data_name = "users.dat";
  users_idx.offset_field = "Offset";
  users_idx.keys = {{"NameCrc", "Name", true}, {"AliasCrc", "Alias", true}};
  FileKind stats = RecordsKind(stats_layout::kFileName, stats_layout::kLineSize, LineStats::Fields());
  stats.header_size = stats_layout::kHeaderSize;
  stats.header_fields = StatsHeader::Fields();
  return {
      RecordsKind("msg.dat", msg_dat_layout::kSize, MsgAreaRecord::Fields()),
      AreaIndex("msg.idx", "msg.dat"),
      RecordsKind("file.dat", file_dat_layout::kSize, FileAreaRecord::Fields()),
      AreaIndex("file.idx", "file.dat"),
      RecordsKind("users.dat", user_layout::kSize, UserRecord::Fields()),
      users_idx,
      stats,
      RecordsKind("echolink.dat", echo_link_layout::kSize, EchoLinkRecord::Fields()),
      RecordsKind("fecholnk.dat", echo_link_layout::kSize, EchoLinkRecord::Fields()),
      RecordsKind("events.dat", event_layout::kSize, EventRecord::Fields()),
      RecordsKind("limits.dat", limits_layout::kSize, LimitsStore::Fields()),
      RecordsKind("nodes.dat", node_record_layout::kSize, NodeRecord::Fields()),
      RecordsKind("packer.dat", packer_layout::kSize, PackerRecord::Fields()),
  };
}

}  // namespace

FileKind RecordsKind(std::string name, std::size_t size, std::vector<FieldInfo> fields) {
  FileKind kind;
  kind.name = std::move(name);
  kind.record_size = size;
  kind.fields = std::move(fields);
  return kind;
}

const std::vector<FileKind>& NewKinds() {
  static const std::vector<FileKind> kinds = MakeNewKinds();
  return kinds;
}

const FileKind* NewKindNamed(std::string_view name) {
  const std::string wanted = LowerCase(name);
  for (const FileKind& kind : NewKinds()) {
    if (kind.name == wanted) return &kind;
  }
  return nullptr;
}

const FieldInfo* FindField(const std::vector<FieldInfo>& fields, std::string_view name) {
  for (const FieldInfo& field : fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

}  // namespace tamup
