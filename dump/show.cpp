#include "dump/show.h"

#include <algorithm>
#include <charconv>

#include "dump/block_output.h"
#include "library/file_records.h"
#include "record/field_values.h"

namespace tamup::dump {

using platform::Status;

namespace {

// One record to show: what to call it, where it lies and its fields.
struct Shown {
  std::string label;       // "record 3", or "header"
  std::size_t number = 0;  // from 1; 0 for the header
  std::uint64_t offset = 0;
  const RecordImage* image = nullptr;
  const std::vector<FieldInfo>* fields = nullptr;
  const Target* target = nullptr;  // of an index entry
};

// The fields shown of the records of one layout (the header's, or the
// records'), found once for the whole file.
struct Columns {
  Columns(const std::vector<FieldInfo>& fields, const std::vector<std::string>& names) {
    if (names.empty()) {
      for (const FieldInfo& field : fields) chosen.push_back(&field);
    } else {
      for (const std::string& name : names) chosen.push_back(FindField(fields, name));
    }
    for (const FieldInfo* field : chosen) {
      json_names.push_back(field ? "," + JsonString(field->name) + ":" : "");
      if (field) json_room += json_names.back().size() + FieldJsonRoom(*field);
    }
    for (const FieldInfo& field : fields) name_width = std::max(name_width, field.name.size());
  }

  std::vector<const FieldInfo*> chosen;                           // null for a name chosen that these fields lack
  std::vector<std::string> json_names;                            // of each chosen, as it comes before its value
  std::size_t json_room = 0;                                      // the most their JSON takes
  std::size_t name_width = std::string_view("points at").size();  // of every field, for a block
};

char* Put(char* at, std::string_view text) { return std::copy(text.begin(), text.end(), at); }
char* PutNumber(char* at, std::uint64_t number) { return std::to_chars(at, at + 20, number).ptr; }

// The most a JSON object takes besides its file and its fields: the
// record's number or label, its offset, where it points.
constexpr std::size_t kJsonRoom = 128;

class RecordPrinter {
 public:
  RecordPrinter(const std::string& path, const FileKind& kind, const ShowOptions& options, std::ostream& out)
      : path_(path),
        kind_(kind),
        options_(options),
        out_(out),
        header_(kind.header_fields, options.fields),
        records_(kind.fields, options.fields),
        json_file_("{\"file\":" + JsonString(path) + ",\"record\":"),
        json_(json_file_.size() + kJsonRoom + std::max(header_.json_room, records_.json_room)) {
    if (TwoPasses()) Measure(Head());
  }

  // A table is read twice, so that its columns can be as wide as their
  // widest value without keeping every row: once to measure, once to print.
  bool TwoPasses() const { return options_.form == Form::Table; }

  void Show(const Shown& shown) {
    switch (options_.form) {
      case Form::Blocks:
        Block(shown);
        break;
      case Form::Table:
        measuring_ ? Measure(Row(shown)) : Print(Row(shown));
        break;
      case Form::Json:
        Json(shown);
        break;
    }
  }

  void StartPrinting() {
    measuring_ = false;
    Print(Head());
  }

 private:
  std::vector<std::string> Head() const {
    std::vector<std::string> head{"Record"};
    head.insert(head.end(), options_.fields.begin(), options_.fields.end());
    return head;
  }

  void Measure(const std::vector<std::string>& row) {
    if (widths_.empty()) widths_.assign(row.size(), 0);
    for (std::size_t i = 0; i < row.size(); ++i) widths_[i] = std::max(widths_[i], DisplayWidth(row[i]));
  }

  // A file changed between the passes may hold a value wider than its
  // column was measured; it only pushes the rest of its row along.
  void Print(const std::vector<std::string>& row) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      const std::size_t width = DisplayWidth(row[i]);
      // Pads to the column width plus two spaces: under "Record", 6 wide, the value "3" gets 5 + 2
      // = 7. The comparison keeps the unsigned subtraction from wrapping when a value is wider
      // than its column.
      if (i + 1 < row.size()) line += std::string((widths_[i] > width ? widths_[i] - width : 0) + 2, ' ');
    }
    // Drops the padding left by empty cells at the end. On a row of nothing but spaces npos + 1
    // wraps to 0, which empties the line.
    line.erase(line.find_last_not_of(' ') + 1);
    out_ << line << '\n';
  }

  std::string PointsAt(const Target& target) const {
    if (!target.exists) return "no record of " + kind_.data_name;
    return "record " + std::to_string(target.record + 1) + " of " + kind_.data_name +
           (target.same_key ? ", same key" : ", another key");
  }

  const Columns& ColumnsOf(const Shown& shown) const {
    return shown.fields == &kind_.header_fields ? header_ : records_;
  }

  void Block(const Shown& shown) {
    const std::size_t width = ColumnsOf(shown).name_width;
    line_ = path_ + ' ' + shown.label + " at offset " + std::to_string(shown.offset) + '\n';
    const auto field_line = [&](const std::string& name, const std::string& value) {
      line_ += "  ";
      line_ += name;
      line_.append(width - name.size() + 2, ' ');
      line_ += value;
      line_ += '\n';
    };
    for (const FieldInfo& field : *shown.fields) field_line(field.name, FieldText(*shown.image, field, options_.text));
    if (shown.target) field_line("points at", PointsAt(*shown.target));
    line_ += '\n';
    out_ << line_;
  }

  std::vector<std::string> Row(const Shown& shown) const {
    std::vector<std::string> row{shown.number == 0 ? shown.label : std::to_string(shown.number)};
    for (const FieldInfo* field : ColumnsOf(shown).chosen) {
      row.push_back(field ? FieldText(*shown.image, *field, options_.text) : "");
    }
    return row;
  }

  // Made in room made once for the largest, without a string of each part.
  void Json(const Shown& shown) {
    const Columns& columns = ColumnsOf(shown);
    char* const start = json_.data();
    char* at = Put(start, json_file_);
    at = shown.number == 0 ? Put(at, JsonString(shown.label)) : PutNumber(at, shown.number);
    at = PutNumber(Put(at, ",\"offset\":"), shown.offset);
    for (std::size_t i = 0; i < columns.chosen.size(); ++i) {
      if (!columns.chosen[i]) continue;
      at = PutFieldJson(Put(at, columns.json_names[i]), *shown.image, *columns.chosen[i], options_.text);
    }
    if (shown.target) {
      at = Put(at, ",\"points_at\":");
      at = shown.target->exists ? PutNumber(at, shown.target->record + 1) : Put(at, "null");
      at = Put(at, shown.target->exists && shown.target->same_key ? ",\"same_key\":true" : ",\"same_key\":false");
    }
    at = Put(at, "}\n");
    out_.write(start, at - start);
  }

  const std::string& path_;
  const FileKind& kind_;
  const ShowOptions& options_;
  std::ostream& out_;
  const Columns header_;
  const Columns records_;
  const std::string json_file_;  // what every object starts with
  std::vector<char> json_;       // room for the largest object
  bool measuring_ = true;
  std::vector<std::size_t> widths_;
  std::string line_;  // what is shown of one record, made whole before it is written
};

}  // namespace

std::vector<std::string> FieldNames(const FileKind& kind) {
  std::vector<std::string> names;
  for (const FieldInfo& field : kind.header_fields) names.push_back(field.name);
  for (const FieldInfo& field : kind.fields) names.push_back(field.name);
  return names;
}

// Returns the first name found in neither the records nor the header, or an empty string when all
// are known. A name in just one of them passes, which is why Chosen can yield nulls.
std::string UnknownField(const FileKind& kind, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!FindField(kind.fields, name) && !FindField(kind.header_fields, name)) return name;
  }
  return {};
}

void ShowFile(platform::Env& env, const std::string& path, const FileKind& kind, const ShowOptions& options,
              std::ostream& out, Diagnostics& diag) {
  RecordReader file;
  if (Status s = file.Open(env, path, kind); !s.ok()) {
    diag.FileError(s);
    return;
  }
  // An index is shown with what each entry points at; a data file that
  // cannot be read leaves every entry pointing at nothing.
  RecordReader data;
  bool follow = false;
  if (kind.is_index()) {
    Status s = data.Open(env, DataPathOf(path, kind), *KindNamed(kind.data_name, kind.old));
    follow = s.ok();
    if (!follow) diag.FileError(s);
  }

  BlockOutput block(out);
  RecordPrinter printer(path, kind, options, block.stream());
  const auto pass = [&] {
    if (file.header()) printer.Show({"header", 0, 0, &*file.header(), &kind.header_fields, nullptr});
    return file.ForEach([&](std::size_t n, const RecordImage& record) {
      Target target;
      if (follow) {
        if (Status s = Follow(kind, record, data, target); !s.ok()) {
          diag.FileError(s);
          follow = false;
        }
      }
      printer.Show({"record " + std::to_string(n + 1), n + 1, file.OffsetOf(n), &record, &kind.fields,
                    kind.is_index() ? &target : nullptr});
    });
  };
  Status s = Status::Ok();
  if (printer.TwoPasses()) {
    // The second pass shows the records that the first one measured.
    s = pass();
    printer.StartPrinting();
  }
  if (s.ok()) s = pass();
  block.stream().flush();
  if (!s.ok()) {
    diag.FileError(s);
    return;
  }
  if (file.tail() > 0) {
    diag.Error(path, "the last " + std::to_string(file.tail()) + " bytes are not a whole " +
                         (kind.header_size > 0 && !file.header() ? "header" : "record") + " and are not shown");
  }
}

}  // namespace tamup::dump
