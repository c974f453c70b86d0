#include "library/folder_check.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "library/checksum.h"
#include "library/echo_link_store.h"
#include "library/event_store.h"
#include "library/file_kinds.h"
#include "library/file_records.h"
#include "library/node_address.h"
#include "library/node_store.h"
#include "library/repeated_keys.h"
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
  // Built at the first call, when NewKind can be asked, and kept for later checkers.
  static const CheckFields fields;
  return fields;
}

// What each check finds: damage, then the notes.
constexpr FindingKind kPartialRecord{"partial record at the end", "partial records at the end"};
constexpr FindingKind kPartialHeader{"partial header", "partial headers"};
constexpr FindingKind kSizeWord{"wrong size word", "wrong size words"};
constexpr FindingKind kPointsNowhere{"entry pointing at no record", "entries pointing at no record"};
constexpr FindingKind kPointsElsewhere{"entry pointing at another key", "entries pointing at another key"};
constexpr FindingKind kNoEntry{"record without an index entry", "records without an index entry"};
constexpr FindingKind kLinkStatus{"link of unknown status", "links of unknown status"};
constexpr FindingKind kNodeOrder{"node out of order", "nodes out of order"};
constexpr FindingKind kEventOrder{"event out of order", "events out of order"};
constexpr FindingKind kNoLineOne{"header without line 1", "headers without line 1"};
constexpr FindingKind kKeyTwice{"key given before", "keys given before", false};
constexpr FindingKind kNameTwice{"name given before", "names given before", false};
constexpr FindingKind kNoName{"user without a name", "users without a name", false};
constexpr FindingKind kUnknownTag{"link of a tag no area has", "links of a tag no area has", false};
constexpr FindingKind kZoneZero{"link of zone 0", "links of zone 0", false};

// --check takes a folder, not a prefix: "new" is the folder new. A slash
// separates names on every system the file layer runs on.
std::string FolderOf(const std::string& folder) {
  // An empty folder stays empty, since adding a slash would turn the current directory into the
  // root.
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder;
  return folder + "/";
}

std::size_t IndexOfKind(const FileKind& kind) { return static_cast<std::size_t>(&kind - NewKinds().data()); }

using Step = std::function<void(std::size_t n, const RecordImage& record)>;

// Each file is read once, a batch of records at a time, and every check of
// its kind looks at each record as it passes. What a later file needs of
// an earlier one (the keys an index must agree with, the tags links stand
// for) is all that is kept, and only while that later file is to come: the
// data files come before their indexes and the area files before their
// links in the release's order of kinds.
class Checker {
 public:
  Checker(platform::Env& env, const std::string& folder, FindingSink* every)
      : env_(env), fields_(Fields()), every_(every), counts_(NewKinds().size()) {
    result_.folder = FolderOf(folder);
  }

  FolderCheck Run() {
    // Opening comes before any checking because a check asks whether other files are there: tags
    // are kept only if the link file is, and links are matched only if the area file is.
    for (const FileKind& kind : NewKinds()) Open(kind);
    if (!readers_.empty()) {
      for (const FileKind& kind : NewKinds()) Check(kind);
    }
    return Report();
  }

 private:
  // What an index check needs of its data file.
  struct DataKeys {
    explicit DataKeys(const FileKind& index) : key(index) {}

    IndexKey key;
    std::string keys;  // of each record, as its index entry must have it, one after the other
    // Whether an index entry has named the record, by record number.
    std::vector<bool> pointed;

    std::size_t records() const { return keys.size() / key.width(); }
    std::string_view Of(std::size_t n) const { return std::string_view(keys).substr(n * key.width(), key.width()); }
  };

  // What the check of `index` keeps of its data file.
  DataKeys& KeysFor(const FileKind& index) { return data_keys_.try_emplace(index.data_name, index).first->second; }

  void Open(const FileKind& kind) {
    RecordReader reader;
    Status s = reader.Open(env_, result_.folder + kind.name, kind);
    if (s.ok()) {
      readers_.emplace(kind.name, std::move(reader));
    } else if (!s.not_found()) {
      Unreadable(kind, s);
    }
  }

  // A file there that could not be read, or not to its end, is reported;
  // what another file is checked against of it is not.
  void Unreadable(const FileKind& kind, const Status& s) {
    result_.unreadable.push_back(s);
    unread_.insert(kind.name);
  }

  RecordReader* Get(const std::string& name) {
    const auto it = readers_.find(name);
    return it == readers_.end() ? nullptr : &it->second;
  }
  bool Missing(const std::string& name) const { return !readers_.count(name) && !unread_.count(name); }
  bool ReadWhole(const std::string& name) const { return readers_.count(name) && !unread_.count(name); }

  // A data kind does not name its index, so the link is searched from the other side; null when no
  // kind points into `data`.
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

  // Counts a finding of `what` in record `record` of `file`, or in its
  // header when there is none; only one that is kept, or handed on, has
  // its text made.
  template <typename Text>
  void Find(const FileKind& file, const FindingKind& what, std::optional<std::size_t> record, const Text& text) {
    std::vector<KindCount>& counts = counts_[IndexOfKind(file)];
    auto it = std::find_if(counts.begin(), counts.end(), [&](const KindCount& c) { return c.kind == &what; });
    if (it == counts.end()) it = counts.insert(counts.end(), {&what, 0});
    const bool kept = ++it->count <= kFindingsKept;
    if (!kept && every_ == nullptr) return;
    Finding finding{file.name, record ? "record " + std::to_string(*record + 1) : "header", text(), &what};
    if (every_ != nullptr) every_->Found(result_.folder, finding);
    if (kept) result_.findings.push_back(std::move(finding));
  }

  void Check(const FileKind& kind) {
    RecordReader* file = Get(kind.name);
    if (kind.is_index() && Missing(kind.name) && ReadWhole(kind.data_name)) ReportUnpointed(kind);
    if (!file) return;
    CheckTail(*file);
    std::vector<Step> steps;
    std::vector<std::function<void()>> after;
    if (const FieldInfo* size = FindField(kind.fields, "Size")) steps.push_back(SizeWord(kind, *size));
    if (const FileKind* index = IndexOf(kind); index && Get(index->name)) steps.push_back(KeepKeys(*index, kind));
    if (kind.is_index() && !unread_.count(kind.data_name)) {
      steps.push_back(Entry(kind));
      after.push_back([this, &kind] {
        if (Get(kind.data_name)) ReportUnpointed(kind);
      });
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
    // What is found once every record has passed holds only when every one
    // did.
    if (s.ok()) {
      for (const auto& last : after) last();
    } else {
      Unreadable(kind, s);
    }
    if (kind.is_index()) data_keys_.erase(kind.data_name);
    tags_.erase(kind.name);
  }

  void CheckTail(const RecordReader& file) {
    const FileKind& kind = file.kind();
    if (file.tail() == 0) return;
    if (kind.header_size > 0 && !file.header()) {
      Find(kind, kPartialHeader, std::nullopt,
           [&] { return "only " + Plural(file.tail(), "byte") + " of " + std::to_string(kind.header_size); });
      return;
    }
    Find(kind, kPartialRecord, file.records(), [&] {
      return "only " + Plural(file.tail(), "byte") + " of " + std::to_string(kind.record_size) +
             ": a partial record at the end";
    });
  }

  Step SizeWord(const FileKind& kind, const FieldInfo& size) {
    return [this, &kind, &size](std::size_t n, const RecordImage& record) {
      const std::uint32_t word = NumberOf(record, size);
      if (word != kind.record_size) {
        Find(kind, kSizeWord, n,
             [&] { return "its size word is " + std::to_string(word) + ", not " + std::to_string(kind.record_size); });
      }
    };
  }

  Step KeepKeys(const FileKind& index, const FileKind& data) {
    DataKeys& kept = KeysFor(index);
    kept.keys.reserve(Get(data.name)->records() * kept.key.width());
    kept.pointed.assign(Get(data.name)->records(), false);
    return [&kept](std::size_t, const RecordImage& record) { kept.key.Append(record, false, kept.keys); };
  }

  // Every entry must point at a record of the same key, and every record
  // must have an entry pointing at it. Of a data file that is not there,
  // no keys were kept: every entry points at nothing.
  Step Entry(const FileKind& index) {
    const FileKind& data = NewKind(index.data_name);
    DataKeys& kept = KeysFor(index);
    const FieldInfo& offset = index.Field(index.offset_field);
    return [this, &index, &data, &kept, &offset, key = std::string()](std::size_t n, const RecordImage& entry) mutable {
      const std::optional<std::size_t> record = PointedRecord(index, entry, data, kept.records());
      if (!record) {
        Find(index, kPointsNowhere, n, [&] {
          return "points at offset " + std::to_string(NumberOf(entry, offset)) + ", where " + data.name +
                 " has no record";
        });
        return;
      }
      kept.pointed[*record] = true;
      key.clear();
      kept.key.Append(entry, true, key);
      if (kept.Of(*record) != key) {
        Find(index, kPointsElsewhere, n, [&] {
          return "points at record " + std::to_string(*record + 1) + " of " + data.name + ", of another key";
        });
      }
    };
  }

  // Of a data file whose index is not there, no record has an entry.
  void ReportUnpointed(const FileKind& index) {
    const FileKind& data = NewKind(index.data_name);
    const std::vector<bool>& pointed = KeysFor(index).pointed;
    const std::size_t records = Get(data.name)->records();
    for (std::size_t n = 0; n < records; ++n) {
      if (n < pointed.size() && pointed[n]) continue;
      Find(data, kNoEntry, n, [&] { return "no entry of " + index.name + " points at it"; });
    }
    data_keys_.erase(data.name);
  }

  // A key given twice is found from the checksums of the keys; only the
  // records that share a checksum are compared, by the keys kept of them
  // or read again (RepeatedKeys).
  void Unique(const FileKind& kind, RecordReader& file, std::vector<Step>& steps,
              std::vector<std::function<void()>>& after) {
    const FieldInfo& field = kind.Field(kind.unique_field);
    auto keys = std::make_shared<RepeatedKeys>(file.records(), field.width);
    const bool names = kind.unique_word == "name";
    steps.push_back([this, &kind, &field, keys, names](std::size_t n, const RecordImage& record) {
      const std::string_view text = record.TextView(field.offset, field.width);
      if (names && text.empty()) {
        Find(kind, kNoName, n, [] { return std::string("has no name"); });
        return;
      }
      keys->Add(n, text);
    });
    after.push_back([this, &kind, &field, &file, keys, names] {
      if (!keys->Group()) return;
      const FindingKind& twice = names ? kNameTwice : kKeyTwice;
      const auto compare = [&](std::size_t n, std::string_view text) {
        if (const std::optional<std::size_t> earlier = keys->EarlierOf(n, text)) {
          Find(kind, twice, n, [&] {
            return kind.unique_word + " \"" + ShownText(text) + "\" is also that of record " +
                   std::to_string(*earlier + 1);
          });
        }
      };
      if (keys->kept()) {
        for (const std::uint32_t n : keys->Compared()) compare(n, keys->KeptKey(n));
        return;
      }
      const Status s = file.ForEachOf(keys->Compared(), [&](std::size_t n, const RecordImage& record) {
        compare(n, record.TextView(field.offset, field.width));
      });
      if (!s.ok()) Unreadable(kind, s);
    });
  }

  Step KeepTags(const FileKind& areas, const FileKind& links) {
    AreaTags& tags = tags_.try_emplace(links.name, Get(areas.name)->records()).first->second;
    const FieldInfo& tag = areas.Field(areas.tag_field);
    return [&tags, &tag](std::size_t, const RecordImage& area) { tags.Add(area.TextView(tag.offset, tag.width)); };
  }

  Step Link(const FileKind& links) {
    const FieldInfo& status = fields_.link_status;
    const FieldInfo& key = fields_.link_key;
    const FieldInfo& address = fields_.link_address;
    // Tags are matched to areas only when the area file is there.
    const auto it = tags_.find(links.name);
    AreaTags* tags = ReadWhole(links.areas_name) && it != tags_.end() ? &it->second : nullptr;
    return [this, &links, &status, &key, &address, tags](std::size_t n, const RecordImage& record) {
      const std::uint32_t value = NumberOf(record, status);
      if (value == echo_link_slots::kFree) return;
      if (value != echo_link_slots::kInUse) {
        Find(links, kLinkStatus, n,
             [&] { return "its status is " + std::to_string(value) + ", neither in use (0) nor free (1)"; });
        return;
      }
      if (tags && !tags->Has(NumberOf(record, key))) {
        Find(links, kUnknownTag, n, [&] {
          return "links a tag (key " + FieldText(record, key) + ") that no area of " + links.areas_name + " has";
        });
      }
      if (NumberOf(record, address, 0) == 0) {
        Find(links, kZoneZero, n, [&] { return "links an address of zone 0 (" + FieldText(record, address) + ")"; });
      }
    };
  }

  Step NodeOrder() {
    const FieldInfo& field = fields_.node_address;
    const FileKind& nodes = NewKind(new_file::kNodesDat);
    auto previous = std::make_shared<NodeAddress>();
    return [this, &field, &nodes, previous](std::size_t n, const RecordImage& record) {
      NodeAddress address;
      address.Parse(TextOf(record, field));
      if (n > 0 && NodeSortsBefore(address, *previous)) {
        Find(nodes, kNodeOrder, n, [&] {
          return "address " + ShownText(address.Text.str()) + " sorts before " + ShownText(previous->Text.str()) +
                 " of record " + std::to_string(n);
        });
      }
      *previous = address;
    };
  }

  Step EventOrder() {
    const FileKind& events = NewKind(new_file::kEventsDat);
    auto before = std::make_shared<std::uint16_t>(0);
    return [this, &events, before](std::size_t n, const RecordImage& record) {
      const std::uint16_t end = EventEndTime(record.bytes());
      if (n > 0 && end < *before) {
        Find(events, kEventOrder, n, [&] {
          return "ends at minute " + std::to_string(end) + ", before record " + std::to_string(n) + " (minute " +
                 std::to_string(*before) + ")";
        });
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
      if (!*seen) {
        Find(NewKind(new_file::kStatsDat), kNoLineOne, std::nullopt,
             [] { return std::string("no record of line 1 follows it"); });
      }
    });
  }

  std::string Unchecked(const FileKind& kind) const {
    const std::string& other = kind.is_index() ? kind.data_name : kind.areas_name;
    if (other.empty()) return {};
    const char* what = kind.is_index() ? "entries not followed: " : "tags not matched to areas: ";
    if (unread_.count(other)) return what + other + " could not be read";
    if (!kind.is_index() && Missing(other)) return what + std::string("no ") + other;
    return {};
  }

  FolderCheck Report() {
    for (const FileKind& kind : NewKinds()) {
      CheckedFile checked;
      checked.name = kind.name;
      checked.has_header_kind = kind.header_size > 0;
      checked.kinds = counts_[IndexOfKind(kind)];
      for (const KindCount& count : checked.kinds)
        (count.kind->damage ? checked.findings : checked.notes) += count.count;
      checked.there = !Missing(kind.name);
      checked.read_whole = ReadWhole(kind.name);
      if (const RecordReader* file = Get(kind.name)) {
        checked.header = file->header().has_value();
        checked.records = file->records();
        checked.unchecked = Unchecked(kind);
      }
      result_.files.push_back(checked);
    }
    return std::move(result_);
  }

  platform::Env& env_;
  const CheckFields& fields_;
  FindingSink* every_;
  FolderCheck result_;
  std::vector<std::vector<KindCount>> counts_;  // of each kind of file, by the kind's place in NewKinds
  std::map<std::string, RecordReader> readers_;
  std::set<std::string> unread_;  // files there that could not be read whole
  std::map<std::string, DataKeys> data_keys_;
  std::map<std::string, AreaTags> tags_;  // of a link file: the checksums of its areas' tags
};

}  // namespace

std::size_t CheckedFile::CountOf(const FindingKind* kind) const {
  for (const KindCount& count : kinds) {
    if (count.kind == kind) return count.count;
  }
  return 0;
}

bool FolderCheck::holds_no_file() const {
  for (const CheckedFile& file : files) {
    // A file that is present but failed to open does not count here, so this can be true while
    // `unreadable` has entries.
    if (file.there) return false;
  }
  return true;
}

std::size_t FolderCheck::Counted(bool strict) const {
  std::size_t counted = 0;
  for (const CheckedFile& file : files) counted += file.findings + (strict ? file.notes : 0);
  return counted;
}

const CheckedFile& FolderCheck::Checked(const std::string& name) const {
  for (const CheckedFile& file : files) {
    if (file.name == name) return file;
  }
  std::abort();
}

FolderCheck CheckFolder(platform::Env& env, const std::string& folder, FindingSink* every) {
  return Checker(env, folder, every).Run();
}

}  // namespace tamup
