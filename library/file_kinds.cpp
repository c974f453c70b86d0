/*
 * Builds the table of the file kinds: the fields of each, and how an index or link file refers to
 * its data file by name. The table is made and checked on the first call of NewKinds, and the
 * lookups then search it. A wrong name inside the program ends it through NoSuch, while
 * NewKindNamed and FindField return null for a name they do not find.
 */
#include "library/file_kinds.h"

#include <cstdio>
#include <cstdlib>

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

// Being noreturn, it lets a lookup end in this call without a value to return.
[[noreturn]] void NoSuch(const std::string& what) {
  std::fprintf(stderr, "internal error: %s\n", what.c_str());
  std::abort();
}

// Pairs the entry's Key with the field of the same name in the data file's records. The flag is
// false here and true for the two Crc pairs of users.idx.
FileKind AreaIndex(std::string name, std::string data_name) {
  FileKind kind = RecordsKind(std::move(name), kAreaIndexFields);
  kind.data_name = std::move(data_name);
  kind.offset_field = "Offset";
  kind.keys = {{"Key", "Key", false}};
  return kind;
}

// Areas are looked up by their key, and links stand for their echo tags.
FileKind Areas(std::string name, const auto& fields) {
  // The fields passed in must include Key and EchoTag, or the check in MakeNewKinds aborts.
  FileKind kind = RecordsKind(std::move(name), fields);
  kind.unique_field = "Key";
  kind.unique_word = "key";
  kind.tag_field = "EchoTag";
  return kind;
}

// Both link files share one layout and differ in the areas file whose echo tags they refer to.
FileKind Links(std::string name, std::string areas_name) {
  FileKind kind = RecordsKind(std::move(name), kEchoLinkFields);
  kind.areas_name = std::move(areas_name);
  return kind;
}

std::vector<FileKind> MakeNewKinds() {
  using namespace new_file;
  FileKind users = RecordsKind(kUsersDat, kUserFields);
  users.unique_field = "Name";
  users.unique_word = "name";
  FileKind users_idx = RecordsKind(kUsersIdx, kUserIndexFields);
  users_idx.data_name = kUsersDat;
  users_idx.offset_field = "Offset";
  users_idx.keys = {{"NameCrc", "Name", true}, {"AliasCrc", "Alias", true}};
  FileKind stats = RecordsKind(kStatsDat, kLineStatsFields);
  stats.header_size = kStatsHeaderFields.end();
  stats.header_fields = kStatsHeaderFields.Describe();
  std::vector<FileKind> kinds = {
      Areas(kMsgDat, kMsgAreaFields),
      AreaIndex(kMsgIdx, kMsgDat),
      Areas(kFileDat, kFileAreaFields),
      AreaIndex(kFileIdx, kFileDat),
      users,
      users_idx,
      stats,
      Links(kEchoLinkDat, kMsgDat),
      Links(kFileEchoLinkDat, kFileDat),
      RecordsKind(kEventsDat, kEventFields),
      RecordsKind(kLimitsDat, kLimitsFields),
      RecordsKind(kNodesDat, kNodeFields),
      RecordsKind(kPackerDat, kPackerFields),
  };
  // Every name the table gives is resolved once, here, so that a field
  // renamed without the table stops the first use of it, not a late one.
  const auto named = [&kinds](const std::string& name) -> const FileKind& {
    // The reference points into the vector, which must not grow while it is in use.
    for (const FileKind& kind : kinds) {
      if (kind.name == name) return kind;
    }
    NoSuch("no file kind named " + name);
  };
  // Runs after the whole table is built, because a kind may name one that stands later in it.
  for (const FileKind& kind : kinds) {
    // Called for its abort on an unknown name; the result is not needed.
    for (const std::string& name : kind.NamedFields()) kind.Field(name);
    if (kind.is_index()) {
      // The record side of a key is looked up in the data file: for users.idx, NameCrc is checked
      // in the index and Name in users.dat.
      for (const KeyPair& key : kind.keys) named(kind.data_name).Field(key.record_field);
    }
    if (!kind.areas_name.empty()) named(kind.areas_name).Field(named(kind.areas_name).tag_field);
  }
  return kinds;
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
  // Built once and kept until the program ends, so pointers and references to its kinds may be
  // held.
  static const std::vector<FileKind> kinds = MakeNewKinds();
  return kinds;
}

const FileKind* NewKindNamed(std::string_view name) {
  // Only the wanted name is put in lower case, so a name in the table must already be in lower
  // case to be found.
  const std::string wanted = LowerCase(name);
  for (const FileKind& kind : NewKinds()) {
    if (kind.name == wanted) return &kind;
  }
  return nullptr;
}

// For names the caller knows to exist; one that may be unknown goes to NewKindNamed.
const FileKind& NewKind(std::string_view name) {
  const FileKind* kind = NewKindNamed(name);
  if (!kind) NoSuch("no file kind named " + std::string(name));
  return *kind;
}

const FieldInfo& FileKind::Field(std::string_view wanted) const {
  const FieldInfo* field = FindField(fields, wanted);
  if (!field) NoSuch(name + " has no field named " + std::string(wanted));
  return *field;
}

// Names from this kind's own fields only. A key's record_field is left out because it belongs to
// the data file, so users.idx gives Offset, NameCrc and AliasCrc.
std::vector<std::string> FileKind::NamedFields() const {
  std::vector<std::string> names;
  if (!offset_field.empty()) names.push_back(offset_field);
  for (const KeyPair& key : keys) names.push_back(key.entry_field);
  if (!unique_field.empty()) names.push_back(unique_field);
  if (!tag_field.empty()) names.push_back(tag_field);
  return names;
}

// The match is exact, case included, and the first one wins. The pointer is good only as long as
// the caller's vector is left unchanged.
const FieldInfo* FindField(const std::vector<FieldInfo>& fields, std::string_view name) {
  for (const FieldInfo& field : fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

}  // namespace tamup
