/*
 * Finds the description of a file's layout by the file's name. A lookup for the old release
 * searches the old kinds alone; one for the new release tries the new kinds first and the journals
 * after them. The tables built here are made at first use and kept until the program ends, so
 * pointers into them stay valid and callers can tell kinds apart by address.
 */
#include "dump/kinds.h"

#include "legacy/config.h"
#include "legacy/event.h"
#include "legacy/file_area.h"
#include "legacy/msg_area.h"
#include "legacy/node.h"
#include "legacy/user.h"
#include "library/checksum.h"
#include "library/file_kinds.h"
#include "library/link_journal.h"
#include "library/migrate_record.h"
#include "library/node_journal.h"

namespace tamup::dump {

namespace {

// The mark stays with the kind, so that code holding only the kind can tell its release and look
// up the same name in the other one.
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

// The journals a run of tamup leaves only when it was stopped, and the
// record a migrate keeps of what it did: shown so that the sysop can see
// what one holds before anything is done with it.
const std::vector<FileKind>& JournalKinds() {
  static const std::vector<FileKind> kinds = [] {
    FileKind nodes = RecordsKind("nodes.new", kNodesJournalEntryFields);
    nodes.header_size = NodesJournalHeaderSize();
    nodes.header_fields = NodesJournalHeaderFields();
    std::vector<FileKind> kinds{nodes};
    // The two link journals share one layout and differ only in their names, each formed from the
    // name of its link file.
    for (const char* link_file : {new_file::kEchoLinkDat, new_file::kFileEchoLinkDat}) {
      FileKind links = RecordsKind(LinksJournalPath(link_file), LinksJournalEntrySize(), LinksJournalEntryFields());
      links.header_size = LinksJournalHeaderSize();
      links.header_fields = LinksJournalHeaderFields();
      kinds.push_back(links);
    }
    kinds.push_back(MigrateRecordKind());
    return kinds;
  }();
  return kinds;
}

std::string_view LastComponent(std::string_view path) {
  // A colon ends a folder part too, so "C:msg.dat" gives "msg.dat". A path that ends in a
  // separator gives an empty name.
  const std::size_t separator = path.find_last_of("/\\:");
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace

const std::vector<FileKind>& OldKinds() {
  static const std::vector<FileKind> kinds = MakeOldKinds();
  return kinds;
}

const FileKind* KindNamed(std::string_view name, bool old) {
  if (!old) {
    if (const FileKind* kind = NewKindNamed(name); kind != nullptr) return kind;
    // Only the name asked for is lowered, so a name in the journal table must be in lower case to
    // be found.
    const std::string wanted = LowerCase(name);
    for (const FileKind& kind : JournalKinds()) {
      if (kind.name == wanted) return &kind;
    }
    return nullptr;
  }
  const std::string wanted = LowerCase(name);
  for (const FileKind& kind : OldKinds()) {
    if (kind.name == wanted) return &kind;
  }
  return nullptr;
}

const FileKind* KindOfFile(std::string_view path, bool old) { return KindNamed(LastComponent(path), old); }

}  // namespace tamup::dump
