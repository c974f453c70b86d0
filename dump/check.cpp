/*
 * Checks the data files in a new system's folder, alone and against one another, and lists what is
 * out of step. Run first loads every kind into `files_`, because an index or link file is judged
 * by the records of another file. The checks then read from there and put their sentences into
 * `findings_`, grouped by file. Report prints these, then a line per file, and gives the total
 * that CheckFolder returns. A file that cannot be read is told on the diagnostics and is not
 * itself counted as a finding.
 */
#include "dump/check.h"

#include <map>
#include <set>
#include <vector>

#include "dump/kinds.h"
#include "dump/records.h"
#include "dump/values.h"
#include "library/checksum.h"
#include "library/echo_link_store.h"
#include "library/event_store.h"
#include "library/node_address.h"
#include "library/node_store.h"

namespace tamup::dump {

using platform::Status;

namespace {

// The data files whose records must not share a key, and the field that
// holds it; letter case aside, as the new release looks them up.
struct UniqueKey {
  const char* file;
  const char* field;
  const char* what;
};
// CheckUnique uses the looked-up field without a test for null, so each name here must be a field
// of its file's kind.
constexpr UniqueKey kUniqueKeys[] = {
    {"msg.dat", "Key", "key"}, {"file.dat", "Key", "key"}, {"users.dat", "Name", "name"}};

// The link files and the area file whose echo tags their keys stand for.
struct LinkFile {
  const char* file;
  const char* areas;
};
constexpr LinkFile kLinkFiles[] = {{"echolink.dat", "msg.dat"}, {"fecholnk.dat", "file.dat"}};

// Used in place of a file that is not there, so that an index check can run with one side empty.
const FileRecords kNone;

std::string Plural(std::size_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

// --check takes a folder, not a prefix: "new" is the folder new. A slash
// separates names on every system the file layer runs on.
std::string FolderOf(const std::string& folder) {
  // An empty folder stays empty and so means the current one; with a slash added it would name the
  // root.
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder;
  return folder + "/";
}

class Checker {
 public:
  Checker(const std::string& folder, std::ostream& out, Diagnostics& diag)
      : folder_(FolderOf(folder)), out_(out), diag_(diag) {}

  std::size_t Run() {
    for (const FileKind& kind : NewKinds()) Load(kind);
    // The 0 returned here means that nothing was checked; the error is what tells it from a folder
    // without findings.
    if (files_.empty()) {
      diag_.Error(folder_.empty() ? "." : folder_, "holds no file of the new release");
      return 0;
    }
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
  // A missing file is no error in itself. Any other failure is reported at once, and the file is
  // left out of `files_` too, so Get returns null in both cases.
  void Load(const FileKind& kind) {
    FileRecords file;
    const std::string path = folder_ + kind.name;
    Status s = ReadRecords(path, kind, file);
    if (s.ok()) {
      files_.emplace(kind.name, std::move(file));
    } else if (!s.not_found()) {
      diag_.FileError(s);
    }
  }

  // The pointers stay good, as `files_` no longer changes once Run has loaded it.
  const FileRecords* Get(const std::string& name) const {
    const auto it = files_.find(name);
    return it == files_.end() ? nullptr : &it->second;
  }

  void Find(const std::string& file, const std::string& where, const std::string& cause) {
    findings_[file].push_back(folder_ + file + ": " + where + ": " + cause);
  }
  // Records count from 0 in the code and from 1 in what is printed.
  void Find(const std::string& file, std::size_t record, const std::string& cause) {
    Find(file, "record " + std::to_string(record + 1), cause);
  }

  void CheckTail(const FileKind& kind, const FileRecords& file) {
    if (file.tail == 0) return;
    // When a header is due but was not read whole, the spare bytes are the start of that header,
    // not of a record.
    if (kind.header_size > 0 && !file.header) {
      Find(kind.name, "header", "only " + Plural(file.tail, "byte") + " of " + std::to_string(kind.header_size));
      return;
    }
    // The partial record is numbered after the whole ones: behind 3 whole records it is record 4.
    Find(kind.name, file.records.size(),
         "only " + Plural(file.tail, "byte") + " of " + std::to_string(kind.record_size) +
             ": a partial record at the end");
  }

  void CheckSizeWords(const FileKind& kind, const FileRecords& file) {
    // Needs a kind with a "Size" field, which Run makes sure of before the call.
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
    const FileKind& data = *KindNamed(index.data_name, false);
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
      // An entry of another key still counts as pointing, so the record it hits is not also
      // reported as having no entry.
      if (target.exists) pointed.insert(target.record);
    }
    for (std::size_t n = 0; n < records->records.size(); ++n) {
      if (!pointed.count(n)) Find(data.name, n, "no entry of " + index.name + " points at it");
    }
  }

  void CheckUnique(const UniqueKey& key) {
    const FileRecords* file = Get(key.file);
    if (!file) return;
    const FieldInfo& field = *FindField(KindNamed(key.file, false)->fields, key.field);
    std::map<std::string, std::size_t> first;
    for (std::size_t n = 0; n < file->records.size(); ++n) {
      const std::string text = TextOf(file->records[n], field);
      // emplace leaves an entry already there alone, so repeats are measured against the first
      // record: if records 1, 4 and 6 share a key, 4 and 6 both name record 1.
      const auto [it, fresh] = first.emplace(UpperCase(text), n);
      if (!fresh) {
        Find(key.file, n,
             std::string(key.what) + " \"" + Escaped(text) + "\" is also that of record " +
                 std::to_string(it->second + 1));
      }
    }
  }

  void CheckLinks(const LinkFile& links) {
    const FileRecords* file = Get(links.file);
    if (!file) return;
    const FileKind& kind = *KindNamed(links.file, false);
    const FieldInfo& status = *FindField(kind.fields, "Status");
    const FieldInfo& key = *FindField(kind.fields, "Key");
    // Link records hold a checksum of the tag, not its text, so the areas' tags are brought into
    // that form, in upper case, to be compared. Without the area file the set stays empty, and
    // every link in use is a finding.
    std::set<std::uint32_t> tags;
    if (const FileRecords* areas = Get(links.areas)) {
      const FieldInfo& tag = *FindField(KindNamed(links.areas, false)->fields, "EchoTag");
      for (const RecordImage& area : areas->records) tags.insert(StringCrc32(UpperCase(TextOf(area, tag))));
    }
    for (std::size_t n = 0; n < file->records.size(); ++n) {
      const std::uint32_t value = NumberOf(file->records[n], status);
      // A free record links nothing, so its key is not looked at.
      if (value == echo_link_layout::kFree) continue;
      if (value != echo_link_layout::kInUse) {
        Find(links.file, n, "its status is " + std::to_string(value) + ", neither in use (0) nor free (1)");
      } else if (!tags.count(NumberOf(file->records[n], key))) {
        Find(links.file, n,
             "links a tag (key " + FieldText(file->records[n], key) + ") that no area of " + links.areas + " has");
      }
    }
  }

  void CheckNodeOrder() {
    const FileRecords* file = Get("nodes.dat");
    if (!file) return;
    const FieldInfo& field = *FindField(KindNamed("nodes.dat", false)->fields, "Address");
    NodeAddress previous;
    for (std::size_t n = 0; n < file->records.size(); ++n) {
      NodeAddress address;
      address.Parse(TextOf(file->records[n], field));
      // `n` counts from 0, so printed as it is, it is the number of the record before.
      if (n > 0 && NodeSortsBefore(address, previous)) {
        Find("nodes.dat", n,
             "address " + address.Text.str() + " sorts before " + previous.Text.str() + " of record " +
                 std::to_string(n));
      }
      // Moves on even after a finding, so each address is compared with its direct neighbour: one
      // that sorts too low does not bring a finding on all that follow.
      previous = address;
    }
  }

  void CheckEventOrder() {
    const FileRecords* file = Get("events.dat");
    if (!file) return;
    // Starts at the second record, so a file of none or one passes. Equal end times are in order.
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
    // Without a whole header there is nothing for the line to follow; one cut short is found by
    // CheckTail.
    if (!file || !file->header) return;
    const FieldInfo& line = *FindField(KindNamed("stats.dat", false)->fields, "Line");
    for (const RecordImage& record : file->records) {
      if (NumberOf(record, line) == 1) return;
    }
    Find("stats.dat", "header", "no record of line 1 follows it");
  }

  std::size_t Report() {
    std::size_t total = 0;
    // Goes by NewKinds, not by the map, whose order is alphabetical. Looking up a file without
    // findings adds an empty list, which counts as 0.
    for (const FileKind& kind : NewKinds()) {
      for (const std::string& finding : findings_[kind.name]) out_ << finding << '\n';
    }
    for (const FileKind& kind : NewKinds()) {
      const FileRecords* file = Get(kind.name);
      const std::size_t found = findings_[kind.name].size();
      total += found;
      out_ << folder_ << kind.name << ": ";
      if (!file) {
        out_ << "not there\n";
        continue;
      }
      // Gives, for example, "header and 3 records, 1 finding".
      if (kind.header_size > 0) out_ << (file->header ? "header and " : "no header, ");
      out_ << Plural(file->records.size(), "record") << ", " << (found == 0 ? "no findings" : Plural(found, "finding"))
           << '\n';
    }
    return total;
  }

  std::string folder_;
  std::ostream& out_;
  Diagnostics& diag_;
  std::map<std::string, FileRecords> files_;
  // Finished sentences under the name of the file they are about, in the order the checks made
  // them.
  std::map<std::string, std::vector<std::string>> findings_;
};

}  // namespace

std::size_t CheckFolder(const std::string& folder, std::ostream& out, Diagnostics& diag) {
  return Checker(folder, out, diag).Run();
}

}  // namespace tamup::dump
