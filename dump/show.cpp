#include "dump/show.h"

#include <algorithm>

#include "library/file_records.h"
#include "library/field_values.h"

namespace tamup::dump {

using platform::Status;

namespace {

// One record to show: what to call it, where it lies and its fields.
struct Shown {
  std::string label;  // "record 3", or "header"
  std::size_t number = 0;  // from 1; 0 for the header
  std::size_t offset = 0;
  const RecordImage* image = nullptr;
  const std::vector<FieldInfo>* fields = nullptr;
  const Target* target = nullptr;  // of an index entry
};

std::vector<const FieldInfo*> Chosen(const std::vector<FieldInfo>& fields, const std::vector<std::string>& names) {
  std::vector<const FieldInfo*> chosen;
  if (names.empty()) {
    for (const FieldInfo& field : fields) chosen.push_back(&field);
  } else {
    for (const std::string& name : names) chosen.push_back(FindField(fields, name));
  }
  return chosen;
}

class Shower {
 public:
  Shower(const std::string& path, const FileKind& kind, const ShowOptions& options, std::ostream& out)
      : path_(path), kind_(kind), options_(options), out_(out) {}

  void Show(const Shown& shown) {
    switch (options_.form) {
      case Form::Blocks: Block(shown); break;
      case Form::Table: rows_.push_back(Row(shown)); break;
      case Form::Json: Json(shown); break;
    }
  }

  void Finish() {
    if (options_.form != Form::Table) return;
    std::vector<std::string> head{"Record"};
    head.insert(head.end(), options_.fields.begin(), options_.fields.end());
    rows_.insert(rows_.begin(), head);
    std::vector<std::size_t> widths(head.size(), 0);
    for (const auto& row : rows_) {
      for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
    }
    for (const auto& row : rows_) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) {
        line += row[i];
        if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
      }
      line.erase(line.find_last_not_of(' ') + 1);
      out_ << line << '\n';
    }
  }

 private:
  std::string PointsAt(const Target& target) const {
    if (!target.exists) return "no record of " + kind_.data_name;
    return "record " + std::to_string(target.record + 1) + " of " + kind_.data_name +
           (target.same_key ? ", same key" : ", another key");
  }

  void Block(const Shown& shown) {
    out_ << path_ << ' ' << shown.label << " at offset " << shown.offset << '\n';
    std::size_t width = std::string_view("points at").size();
    for (const FieldInfo& field : *shown.fields) width = std::max(width, field.name.size());
    const auto line = [&](const std::string& name, const std::string& value) {
      out_ << "  " << name << std::string(width - name.size() + 2, ' ') << value << '\n';
    };
    for (const FieldInfo& field : *shown.fields) line(field.name, FieldText(*shown.image, field));
    if (shown.target) line("points at", PointsAt(*shown.target));
    out_ << '\n';
  }

  std::vector<std::string> Row(const Shown& shown) const {
    std::vector<std::string> row{shown.number == 0 ? shown.label : std::to_string(shown.number)};
    for (const FieldInfo* field : Chosen(*shown.fields, options_.fields)) {
      row.push_back(field ? FieldText(*shown.image, *field) : "");
    }
    return row;
  }

  void Json(const Shown& shown) {
    out_ << "{\"file\":" << JsonString(path_) << ",\"record\":"
         << (shown.number == 0 ? JsonString(shown.label) : std::to_string(shown.number))
         << ",\"offset\":" << shown.offset;
    for (const FieldInfo* field : Chosen(*shown.fields, options_.fields)) {
      if (field) out_ << ',' << JsonString(field->name) << ':' << FieldJson(*shown.image, *field);
    }
    if (shown.target) {
      out_ << ",\"points_at\":" << (shown.target->exists ? std::to_string(shown.target->record + 1) : "null")
           << ",\"same_key\":" << (shown.target->exists && shown.target->same_key ? "true" : "false");
    }
    out_ << "}\n";
  }

  const std::string& path_;
  const FileKind& kind_;
  const ShowOptions& options_;
  std::ostream& out_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace

std::string UnknownField(const FileKind& kind, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!FindField(kind.fields, name) && !FindField(kind.header_fields, name)) return name;
  }
  return {};
}

void ShowFile(const std::string& path, const FileKind& kind, const ShowOptions& options, std::ostream& out,
              Diagnostics& diag) {
  FileRecords file;
  if (Status s = ReadRecords(path, kind, file); !s.ok()) {
    diag.FileError(s);
    return;
  }
  // An index is shown with what each entry points at; a data file that
  // cannot be read leaves every entry pointing at nothing.
  const FileKind* data = kind.is_index() ? KindNamed(kind.data_name, kind.old) : nullptr;
  FileRecords data_file;
  if (data) {
    if (Status s = ReadRecords(DataPathOf(path, kind), *data, data_file); !s.ok()) diag.FileError(s);
  }

  Shower shower(path, kind, options, out);
  if (file.header) shower.Show({"header", 0, 0, &*file.header, &kind.header_fields, nullptr});
  for (std::size_t n = 0; n < file.records.size(); ++n) {
    Target target;
    if (data) target = Follow(kind, file.records[n], *data, data_file);
    shower.Show({"record " + std::to_string(n + 1), n + 1, file.OffsetOf(kind, n), &file.records[n], &kind.fields,
                 data ? &target : nullptr});
  }
  shower.Finish();
  out.flush();
  if (file.tail > 0) {
    diag.Error(path, "the last " + std::to_string(file.tail) + " bytes are not a whole " +
                         (kind.header_size > 0 && !file.header ? "header" : "record") + " and are not shown");
  }
}

}  // namespace tamup::dump
