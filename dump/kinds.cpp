#include "dump/kinds.h"

#include "legacy/config.h"
#include "legacy/event.h"
#include "legacy/file_area.h"
#include "legacy/msg_area.h"
#include "legacy/node.h"
#include "legacy/user.h"
#include "library/checksum.h"

namespace tamup::dump {

namespace {

FileKind Old(FileKind kind) {
  kind.old = true;
  return kind;
}

std::vector<FileKind> MakeOldKinds() {
  return {
      Old(RecordsKind("config.dat", legacy::config_layout::kSize, legacy::LegacyConfig::Fields())),
      Old(RecordsKind(legacy::msg_area_layout::kFileName, legacy::msg_area_layout::kSize,
                      legacy::LegacyMsgArea::Fields())),
      Old(RecordsKind(legacy::file_area_layout::kFileName, legacy::file_area_layout::kSize,
                      legacy::LegacyFileArea::Fields())),
      Old(RecordsKind(legacy::user_layout::kFileName, legacy::user_layout::kSize, legacy::LegacyUser::Fields())),
      Old(RecordsKind(legacy::sched_layout::kFileName, legacy::sched_layout::kSize, legacy::LegacyEvent::Fields())),
      Old(RecordsKind(legacy::node_layout::kFileName, legacy::node_layout::kSize, legacy::LegacyNode::Fields())),
  };
}

std::string_view LastComponent(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\:");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace

const std::vector<FileKind>& OldKinds() {
  static const std::vector<FileKind> kinds = MakeOldKinds();
  return kinds;
}

const FileKind* KindNamed(std::string_view name, bool old) {
  if (!old) return NewKindNamed(name);
  const std::string wanted = LowerCase(name);
  for (const FileKind& kind : OldKinds()) {
    if (kind.name == wanted) return &kind;
  }
  return nullptr;
}

const FileKind* KindOfFile(std::string_view path, bool old) { return KindNamed(LastComponent(path), old); }

}  // namespace tamup::dump
