/*
 * Finds a kind of file by name within one release. A path is first cut to its last component and
 * then looked up like a bare name. New names go to NewKindNamed; old ones are compared with a
 * table built here from the legacy layouts.
 */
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

// The mark lets later code look up a related kind, such as an index's data file, in the same
// release.
FileKind Old(FileKind kind) {
  kind.old = true;
  return kind;
}

std::vector<FileKind> MakeOldKinds() {
  return {
      Old(RecordsKind(legacy::ConfigBlock::kFileName, legacy::ConfigBlock::kSize, legacy::LegacyConfig::Fields())),
      Old(RecordsKind(legacy::LegacyMsgArea::kFileName, legacy::LegacyMsgArea::kSize,
                      legacy::kMsgAreaFields.Describe())),
      Old(RecordsKind(legacy::LegacyFileArea::kFileName, legacy::LegacyFileArea::kSize,
                      legacy::kFileAreaFields.Describe())),
      Old(RecordsKind(legacy::LegacyUser::kFileName, legacy::LegacyUser::kSize, legacy::kUserFields.Describe())),
      Old(RecordsKind(legacy::LegacyEvent::kFileName, legacy::LegacyEvent::kSize, legacy::kEventFields.Describe())),
      Old(RecordsKind(legacy::LegacyNode::kFileName, legacy::LegacyNode::kSize, legacy::kNodeFields.Describe())),
  };
}

// A colon separates too: "C:USERS.BBS" gives "USERS.BBS".
std::string_view LastComponent(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\:");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace

// Built once, on the first call, and then kept, because callers hold pointers into it and compare
// kinds by address.
const std::vector<FileKind>& OldKinds() {
  static const std::vector<FileKind> kinds = MakeOldKinds();
  return kinds;
}

const FileKind* KindNamed(std::string_view name, bool old) {
  if (!old) return NewKindNamed(name);
  // Only the wanted name is lowered, so the names in the table must be lower case.
  const std::string wanted = LowerCase(name);
  for (const FileKind& kind : OldKinds()) {
    if (kind.name == wanted) return &kind;
  }
  return nullptr;
}

const FileKind* KindOfFile(std::string_view path, bool old) { return KindNamed(LastComponent(path), old); }

}  // namespace tamup::dump
