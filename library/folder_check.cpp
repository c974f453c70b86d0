#include "library/folder_check.h"

#include <map>
#include <set>
#include <vector>

#include "library/checksum.h"
#include "library/echo_link_store.h"
#include "library/event_store.h"
#include "library/field_values.h"
#include "library/file_kinds.h"
#include "library/file_records.h"
#include "library/node_address.h"
#include "library/node_store.h"

namespace tamup {

using platform::Status;

namespace {

// The data files whose records must not share a key, and the field that
// holds it; letter case aside, as the new release looks them up.
struct UniqueKey {
  const char* file;
  const char* field;
  const char* what;
};
constexpr UniqueKey kUniqueKeys[] = {
    {"msg.dat", "Key", "key"}, {"file.dat", "Key", "key"}, {"users.dat", "Name", "name"}};

// The link files and the area file whose echo tags their keys stand for.
struct LinkFile {
  const char* file;
  const char* areas;
};
constexpr LinkFile kLinkFiles[] = {{"echolink.dat", "msg.dat"}, {"fecholnk.dat", "file.dat"}};

const FileRecords kNone;

// --check takes a folder, not a prefix: "new" is the folder new. A slash
// separates names on every system the file layer runs on.
std::string FolderOf(const std::string& folder) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder;
  return folder + "/";
}

class Checker {
 public:
  explicit Checker(const std::string& folder) { result_.folder = FolderOf(folder); }

  FolderCheck Run() {
    for (const FileKind& kind : NewKinds()) Load(kind);
    if (files_.empty()) return Report();
    for (const FileKind& kind : NewKinds()) {
      const FileRecords* file = Get(kind.name);
      if (file) CheckTail(kind, *file);
      if (file && FindField(kind.fields, "Size")) CheckSizeWords(kind, *file);
      // A data file without its index is out of step with it in every record.
      if (kind.is_index() && (file || Get(kind.data_name))) CheckIndex(kind, file ? *file : kNone);
    }
    for (const UniqueKey& key : kUniqueKeys) CheckUnique(key);
    for (const LinkFile& links : kLinkFiles) CheckLinks(links);
    CheckNodeOrder();
    CheckEventOrder();
    CheckStatsLine();
    return Report();
  }

 private:
  void Load(const FileKind& kind) {
    FileRecords file;
    const std::string path = result_.folder + kind.name;
    Status s = ReadRecords(path, kind, file);
    if (s.ok()) {
      files_.emplace(kind.name, std::move(file));
    } else if (!s.not_found()) {
      result_.unreadable.push_back(s);
    }
  }

  const FileRecords* Get(const std::string& name) const {
    const auto it = files_.find(name);
    return it == files_.end() ? nullptr : &it->second;
  }

  void Find(const std::string& file, const std::string& where, const std::string& cause, bool damage = true) {
    findings_[file].push_back({file, where, cause, damage});
  }
  void Find(const std::string& file, std::size_t record, const std::string& cause, bool damage = true) {
    Find(file, "record " + std::to_string(record + 1), cause, damage);
  }

  void CheckTail(const FileKind& kind, const FileRecords& file) {
    if (file.tail == 0) return;
    if (kind.header_size > 0 && !file.header) {
      Find(kind.name, "header", "only " + Plural(file.tail, "byte") + " of " + std::to_string(kind.header_size));
      return;
    }
    Find(kind.name, file.records.size(),
         "only " + Plural(file.tail, "byte") + " of " + std::to_string(kind.record_size) +
             ": a partial record at the end");
  }

  void CheckSizeWords(const FileKind& kind, const FileRecords& file) {
    const FieldInfo& size = *FindField(kind.fields, "Size");
    for (std::size_t n = 0; n < file.records.size(); ++n) {
      const std::uint32_t word = NumberOf(file.records[n], size);
      if (word != kind.record_size) {
        Find(kind.name, n, "its size word is " + std::to_string(word) + ", not " + std::to_string(kind.record_size));
      }
    }
  }

  // Every entry must point at a record of the same key, and every record
  // must have an entry pointing at it.
  void CheckIndex(const FileKind& index, const FileRecords& entries) {
    const FileKind& data = *NewKindNamed(index.data_name);
    const FileRecords* records = Get(data.name);
    if (!records) records = &kNone;
    const FieldInfo& offset = *FindField(index.fields, index.offset_field);
    std::set<std::size_t> pointed;
    for (std::size_t n = 0; n < entries.records.size(); ++n) {
      const Target target = Follow(index, entries.records[n], data, *records);
      if (!target.exists) {
        Find(index.name, n,
             "points at offset " + std::to_string(NumberOf(entries.records[n], offset)) + ", where " + data.name +
                 " has no record");
      } else if (!target.same_key) {
        Find(index.name, n,
             "points at record " + std::to_string(target.record + 1) + " of " + data.name + ", of another key");
      }
      if (target.exists) pointed.insert(target.record);
    }
    for (std::size_t n = 0; n < records->records.size(); ++n) {
      if (!pointed.count(n)) Find(data.name, n, "no entry of " + index.name + " points at it");
    }
  }

  void CheckUnique(const UniqueKey& key) {
    const FileRecords* file = Get(key.file);
    if (!file) return;
    const FieldInfo& field = *FindField(NewKindNamed(key.file)->fields, key.field);
    std::map<std::string, std::size_t> first;
    for (std::size_t n = 0; n < file->records.size(); ++n) {
      const std::string text = TextOf(file->records[n], field);
      const auto [it, fresh] = first.emplace(UpperCase(text), n);
      if (!fresh) {
        Find(key.file, n,
             std::string(key.what) + " \"" + Escaped(text) + "\" is also that of record " +
                 std::to_string(it->second + 1),
             false);
      }
    }
  }

  void CheckLinks(const LinkFile& links) {
    const FileRecords* file = Get(links.file);
    if (!file) return;
    const FileKind& kind = *NewKindNamed(links.file);
    const FieldInfo& status = *FindField(kind.fields, "Status");
    const FieldInfo& key = *FindField(kind.fields, "Key");
    std::set<std::uint32_t> tags;
    if (const FileRecords* areas = Get(links.areas)) {
      const FieldInfo& tag = *FindField(NewKindNamed(links.areas)->fields, "EchoTag");
      for (const RecordImage& area : areas->records) tags.insert(StringCrc32(UpperCase(TextOf(area, tag))));
    }
    for (std::size_t n = 0; n < file->records.size(); ++n) {
      const std::uint32_t value = NumberOf(file->records[n], status);
      if (value == echo_link_layout::kFree) continue;
      if (value != echo_link_layout::kInUse) {
        Find(links.file, n, "its status is " + std::to_string(value) + ", neither in use (0) nor free (1)");
      } else if (!tags.count(NumberOf(file->records[n], key))) {
        Find(links.file, n,
             "links a tag (key " + FieldText(file->records[n], key) + ") that no area of " + links.areas + " has",
             false);
      }
    }
  }

  void CheckNodeOrder() {
    const FileRecords* file = Get("nodes.dat");
    if (!file) return;
    const FieldInfo& field = *FindField(NewKindNamed("nodes.dat")->fields, "Address");
    NodeAddress previous;
    for (std::size_t n = 0; n < file->records.size(); ++n) {
      NodeAddress address;
      address.Parse(TextOf(file->records[n], field));
      if (n > 0 && NodeSortsBefore(address, previous)) {
        Find("nodes.dat", n,
             "address " + address.Text.str() + " sorts before " + previous.Text.str() + " of record " +
                 std::to_string(n));
      }
      previous = address;
    }
  }

  void CheckEventOrder() {
    const FileRecords* file = Get("events.dat");
    if (!file) return;
    for (std::size_t n = 1; n < file->records.size(); ++n) {
      const std::uint16_t end = EventEndTime(file->records[n].bytes());
      const std::uint16_t before = EventEndTime(file->records[n - 1].bytes());
      if (end < before) {
        Find("events.dat", n,
             "ends at minute " + std::to_string(end) + ", before record " + std::to_string(n) + " (minute " +
                 std::to_string(before) + ")");
      }
    }
  }

  void CheckStatsLine() {
    const FileRecords* file = Get("stats.dat");
    if (!file || !file->header) return;
    const FieldInfo& line = *FindField(NewKindNamed("stats.dat")->fields, "Line");
    for (const RecordImage& record : file->records) {
      if (NumberOf(record, line) == 1) return;
    }
    Find("stats.dat", "header", "no record of line 1 follows it");
  }

  FolderCheck Report() {
    for (const FileKind& kind : NewKinds()) {
      const std::vector<Finding>& found = findings_[kind.name];
      result_.findings.insert(result_.findings.end(), found.begin(), found.end());
      CheckedFile checked{kind.name, false, kind.header_size > 0, false, 0, found.size()};
      if (const FileRecords* file = Get(kind.name)) {
        checked.there = true;
        checked.header = file->header.has_value();
        checked.records = file->records.size();
      }
      result_.files.push_back(checked);
    }
    return std::move(result_);
  }

  FolderCheck result_;
  std::map<std::string, FileRecords> files_;
  std::map<std::string, std::vector<Finding>> findings_;
};

}  // namespace

bool FolderCheck::holds_no_file() const {
  for (const CheckedFile& file : files) {
    if (file.there) return false;
  }
  return true;
}

FolderCheck CheckFolder(const std::string& folder) { return Checker(folder).Run(); }

}  // namespace tamup
