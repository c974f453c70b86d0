#include "library/folder_check.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "library/checksum.h"
#include "library/echo_link_store.h"
#include "library/event_store.h"
#include "library/file_kinds.h"
#include "library/file_records.h"
#include "library/node_address.h"
#include "library/node_store.h"
#include "record/field_values.h"

namespace tamup {

using platform::Status;

namespace {

// The fields the checks read beyond those the kinds name, resolved once:
// a field renamed without the checks stops the first check of any folder,
// and the tests, rather than a check of a folder that holds that file. Both
// link files hold the one link record.
struct CheckFields {
  const FieldInfo& link_status = NewKind(new_file::kEchoLinkDat).Field("Status");
  const FieldInfo& link_key = NewKind(new_file::kEchoLinkDat).Field("Key");
  const FieldInfo& link_address = NewKind(new_file::kEchoLinkDat).Field("Address");
  const FieldInfo& node_address = NewKind(new_file::kNodesDat).Field("Address");
  const FieldInfo& stats_line = NewKind(new_file::kStatsDat).Field("Line");
};

const CheckFields& Fields() {
  static const CheckFields fields;
  return fields;
}

constexpr bool kNote = false;

// --check takes a folder, not a prefix: "new" is the folder new. A slash
// separates names on every system the file layer runs on.
std::string FolderOf(const std::string& folder) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder;
  return folder + "/";
}

using Step = std::function<void(std::size_t n, const RecordImage& record)>;

// Each file is read once, record by record, and every check of its kind
// looks at each record as it passes. What a later file needs of an earlier
// one (the keys an index must agree with, the tags links stand for) is all
// that is kept: the data files come before their indexes and the area files
// before their links in the release's order of kinds.
class Checker {
 public:
  Checker(platform::Env& env, const std::string& folder) : env_(env), fields_(Fields()) {
    result_.folder = FolderOf(folder);
  }

  FolderCheck Run() {
    for (const FileKind& kind : NewKinds()) Open(kind);
    if (!readers_.empty()) {
      for (const FileKind& kind : NewKinds()) Check(kind);
    }
    return Report();
  }

 private:
  // What an index check needs of its data file.
  struct DataKeys {
    std::vector<std::string> keys;  // of each record, as its index entry must have it
    std::vector<bool> pointed;
  };

  void Open(const FileKind& kind) {
    RecordReader reader;
    Status s = reader.Open(env_, result_.folder + kind.name, kind);
    if (s.ok()) {
      readers_.emplace(kind.name, std::move(reader));
    } else if (!s.not_found()) {
      result_.unreadable.push_back(s);
    }
  }

  RecordReader* Get(const std::string& name) {
    const auto it = readers_.find(name);
    return it == readers_.end() ? nullptr : &it->second;
  }

  const FileKind* IndexOf(const FileKind& data) const {
    for (const FileKind& kind : NewKinds()) {
      if (kind.data_name == data.name) return &kind;
    }
    return nullptr;
  }

  // The link file whose tags stand for those of `areas`.
  const FileKind* LinksOf(const FileKind& areas) const {
    for (const FileKind& kind : NewKinds()) {
      if (kind.areas_name == areas.name) return &kind;
    }
    return nullptr;
  }

  void Find(const std::string& file, const std::string& where, const std::string& cause, bool damage = true) {
    findings_[file].push_back({file, where, cause, damage});
  }
  void Find(const std::string& file, std::size_t record, const std::string& cause, bool damage = true) {
    Find(file, "record " + std::to_string(record + 1), cause, damage);
  }

  void Check(const FileKind& kind) {
    RecordReader* file = Get(kind.name);
    if (kind.is_index() && !file && Get(kind.data_name)) ReportUnpointed(kind);
    if (!file) return;
    CheckTail(*file);
    std::vector<Step> steps;
    std::vector<std::function<void()>> after;
    if (const FieldInfo* size = FindField(kind.fields, "Size")) steps.push_back(SizeWord(kind, *size));
    if (const FileKind* index = IndexOf(kind)) steps.push_back(KeepKeys(*index, kind));
    if (kind.is_index()) {
      steps.push_back(Entry(kind));
      after.push_back([this, &kind] { ReportUnpointed(kind); });
    }
    if (!kind.unique_field.empty()) Unique(kind, *file, steps, after);
    if (!kind.areas_name.empty()) steps.push_back(Link(kind));
    if (const FileKind* links = LinksOf(kind); links && Get(links->name)) steps.push_back(KeepTags(kind, *links));
    if (kind.name == new_file::kNodesDat) steps.push_back(NodeOrder());
    if (kind.name == new_file::kEventsDat) steps.push_back(EventOrder());
    if (kind.name == new_file::kStatsDat && file->header()) StatsLine(steps, after);

    const Status s = file->ForEach([&](std::size_t n, const RecordImage& record) {
      for (const Step& step : steps) step(n, record);
    });
    if (!s.ok()) result_.unreadable.push_back(s);
    for (const auto& last : after) last();
  }

  void CheckTail(const RecordReader& file) {
    const FileKind& kind = file.kind();
    if (file.tail() == 0) return;
    if (kind.header_size > 0 && !file.header()) {
      Find(kind.name, "header", "only " + Plural(file.tail(), "byte") + " of " + std::to_string(kind.header_size));
      return;
    }
    Find(kind.name, file.records(),
         "only " + Plural(file.tail(), "byte") + " of " + std::to_string(kind.record_size) +
             ": a partial record at the end");
  }

  Step SizeWord(const FileKind& kind, const FieldInfo& size) {
    return [this, &kind, &size](std::size_t n, const RecordImage& record) {
      const std::uint32_t word = NumberOf(record, size);
      if (word != kind.record_size) {
        Find(kind.name, n, "its size word is " + std::to_string(word) + ", not " + std::to_string(kind.record_size));
      }
    };
  }

  Step KeepKeys(const FileKind& index, const FileKind& data) {
    DataKeys& kept = data_keys_[data.name];
    kept.keys.reserve(Get(data.name)->records());
    kept.pointed.assign(Get(data.name)->records(), false);
    return
        [&kept, &index](std::size_t, const RecordImage& record) { kept.keys.push_back(KeyOf(index, record, false)); };
  }

  // Every entry must point at a record of the same key, and every record
  // must have an entry pointing at it.
  Step Entry(const FileKind& index) {
    const FileKind& data = NewKind(index.data_name);
    DataKeys& kept = data_keys_[data.name];
    const FieldInfo& offset = index.Field(index.offset_field);
    return [this, &index, &data, &kept, &offset](std::size_t n, const RecordImage& entry) {
      const std::optional<std::size_t> record = PointedRecord(index, entry, data, kept.keys.size());
      if (!record) {
        Find(index.name, n,
             "points at offset " + std::to_string(NumberOf(entry, offset)) + ", where " + data.name + " has no record");
        return;
      }
      kept.pointed[*record] = true;
      if (kept.keys[*record] != KeyOf(index, entry, true)) {
        Find(index.name, n,
             "points at record " + std::to_string(*record + 1) + " of " + data.name + ", of another key");
      }
    };
  }

  void ReportUnpointed(const FileKind& index) {
    const DataKeys& kept = data_keys_[index.data_name];
    for (std::size_t n = 0; n < kept.pointed.size(); ++n) {
      if (!kept.pointed[n]) Find(index.data_name, n, "no entry of " + index.name + " points at it");
    }
  }

  // Keys are compared by their checksums, which take little room however
  // many records there are; only records of one checksum are read again to
  // compare their keys themselves.
  void Unique(const FileKind& kind, RecordReader& file, std::vector<Step>& steps,
              std::vector<std::function<void()>>& after) {
    const FieldInfo& field = kind.Field(kind.unique_field);
    auto sums = std::make_shared<std::vector<std::pair<std::uint32_t, std::size_t>>>();
    const bool names = kind.unique_word == "name";
    steps.push_back([this, &kind, &field, sums, names](std::size_t n, const RecordImage& record) {
      const std::string text = TextOf(record, field);
      if (names && text.empty()) {
        Find(kind.name, n, "has no name", kNote);
        return;
      }
      sums->emplace_back(StringCrc32(UpperCase(text)), n);
    });
    after.push_back([this, &kind, &field, &file, sums] {
      std::sort(sums->begin(), sums->end());
      std::vector<std::pair<std::size_t, std::size_t>> again;  // record, the first of its key
      for (std::size_t at = 0; at < sums->size();) {
        std::size_t end = at;
        while (end < sums->size() && (*sums)[end].first == (*sums)[at].first) ++end;
        if (end - at > 1) SameKeys(file, field, *sums, at, end, again);
        at = end;
      }
      std::sort(again.begin(), again.end());
      for (const auto& [n, first] : again) {
        RecordImage record(file.kind().record_size);
        std::string text;
        if (file.Read(n, record).ok()) text = TextOf(record, field);
        Find(kind.name, n,
             kind.unique_word + " \"" + ShownText(text) + "\" is also that of record " + std::to_string(first + 1),
             kNote);
      }
    });
  }

  // Among records of one checksum, each whose key an earlier one has.
  void SameKeys(RecordReader& file, const FieldInfo& field,
                const std::vector<std::pair<std::uint32_t, std::size_t>>& sums, std::size_t from, std::size_t to,
                std::vector<std::pair<std::size_t, std::size_t>>& again) {
    std::map<std::string, std::size_t> first;
    for (std::size_t i = from; i < to; ++i) {
      RecordImage record(file.kind().record_size);
      if (Status s = file.Read(sums[i].second, record); !s.ok()) {
        result_.unreadable.push_back(s);
        return;
      }
      const auto [it, fresh] = first.emplace(UpperCase(TextOf(record, field)), sums[i].second);
      if (!fresh) again.emplace_back(sums[i].second, it->second);
    }
  }

  Step KeepTags(const FileKind& areas, const FileKind& links) {
    std::set<std::uint32_t>& tags = tags_[links.name];
    const FieldInfo& tag = areas.Field(areas.tag_field);
    return
        [&tags, &tag](std::size_t, const RecordImage& area) { tags.insert(StringCrc32(UpperCase(TextOf(area, tag)))); };
  }

  Step Link(const FileKind& links) {
    const FieldInfo& status = fields_.link_status;
    const FieldInfo& key = fields_.link_key;
    const FieldInfo& address = fields_.link_address;
    // Tags are matched to areas only when the area file is there.
    const std::set<std::uint32_t>* tags = Get(links.areas_name) ? &tags_[links.name] : nullptr;
    return [this, &links, &status, &key, &address, tags](std::size_t n, const RecordImage& record) {
      const std::uint32_t value = NumberOf(record, status);
      if (value == echo_link_slots::kFree) return;
      if (value != echo_link_slots::kInUse) {
        Find(links.name, n, "its status is " + std::to_string(value) + ", neither in use (0) nor free (1)");
        return;
      }
      if (tags && !tags->count(NumberOf(record, key))) {
        Find(links.name, n,
             "links a tag (key " + FieldText(record, key) + ") that no area of " + links.areas_name + " has", kNote);
      }
      if (NumberOf(record, address, 0) == 0) {
        Find(links.name, n, "links an address of zone 0 (" + FieldText(record, address) + ")", kNote);
      }
    };
  }

  Step NodeOrder() {
    const FieldInfo& field = fields_.node_address;
    auto previous = std::make_shared<NodeAddress>();
    return [this, &field, previous](std::size_t n, const RecordImage& record) {
      NodeAddress address;
      address.Parse(TextOf(record, field));
      if (n > 0 && NodeSortsBefore(address, *previous)) {
        Find(new_file::kNodesDat, n,
             "address " + ShownText(address.Text.str()) + " sorts before " + ShownText(previous->Text.str()) +
                 " of record " + std::to_string(n));
      }
      *previous = address;
    };
  }

  Step EventOrder() {
    auto before = std::make_shared<std::uint16_t>(0);
    return [this, before](std::size_t n, const RecordImage& record) {
      const std::uint16_t end = EventEndTime(record.bytes());
      if (n > 0 && end < *before) {
        Find(new_file::kEventsDat, n,
             "ends at minute " + std::to_string(end) + ", before record " + std::to_string(n) + " (minute " +
                 std::to_string(*before) + ")");
      }
      *before = end;
    };
  }

  void StatsLine(std::vector<Step>& steps, std::vector<std::function<void()>>& after) {
    const FieldInfo& line = fields_.stats_line;
    auto seen = std::make_shared<bool>(false);
    steps.push_back([&line, seen](std::size_t, const RecordImage& record) {
      if (NumberOf(record, line) == 1) *seen = true;
    });
    after.push_back([this, seen] {
      if (!*seen) Find(new_file::kStatsDat, "header", "no record of line 1 follows it");
    });
  }

  FolderCheck Report() {
    for (const FileKind& kind : NewKinds()) {
      const std::vector<Finding>& found = findings_[kind.name];
      result_.findings.insert(result_.findings.end(), found.begin(), found.end());
      CheckedFile checked;
      checked.name = kind.name;
      checked.has_header_kind = kind.header_size > 0;
      checked.notes = static_cast<std::size_t>(
          std::count_if(found.begin(), found.end(), [](const Finding& f) { return !f.damage; }));
      checked.findings = found.size() - checked.notes;
      if (const RecordReader* file = Get(kind.name)) {
        checked.there = true;
        checked.header = file->header().has_value();
        checked.records = file->records();
        if (!kind.areas_name.empty() && !Get(kind.areas_name)) checked.areas_not_there = kind.areas_name;
      }
      result_.files.push_back(checked);
    }
    return std::move(result_);
  }

  platform::Env& env_;
  const CheckFields& fields_;
  FolderCheck result_;
  std::map<std::string, RecordReader> readers_;
  std::map<std::string, DataKeys> data_keys_;
  std::map<std::string, std::set<std::uint32_t>> tags_;
  std::map<std::string, std::vector<Finding>> findings_;
};

}  // namespace

bool FolderCheck::holds_no_file() const {
  for (const CheckedFile& file : files) {
    if (file.there) return false;
  }
  return true;
}

std::size_t FolderCheck::Counted(bool strict) const {
  return static_cast<std::size_t>(
      std::count_if(findings.begin(), findings.end(), [strict](const Finding& f) { return f.damage || strict; }));
}

FolderCheck CheckFolder(platform::Env& env, const std::string& folder) { return Checker(env, folder).Run(); }

}  // namespace tamup
