#pragma once

// The kinds of file of the new release, each known by its file name. How a
// record is laid out comes from the record's own field list; a kind only
// says how a file divides into records.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "library/file_names.h"
#include "record/field_list.h"

namespace tamup {

// A field of an index entry that must agree with a field of the record the
// entry points at: the same text, or the checksum of the record's text.
struct KeyPair {
  std::string entry_field;
  std::string record_field;
  bool checksum = false;
};

struct FileKind {
  std::string name;  // lower case
  bool old = false;  // a file of the old release
  // A header before the records (stats.dat), none when its size is 0.
  std::size_t header_size = 0;
  std::vector<FieldInfo> header_fields;
  std::size_t record_size = 0;
  std::vector<FieldInfo> fields;
  // An index: the kind of the data file its entries point into, the entry
  // field that holds the record's offset and the fields that must agree.
  std::string data_name;
  std::string offset_field;
  std::vector<KeyPair> keys;
  // A data file whose records must not share a key, letter case aside, as
  // the release looks them up: the field that holds it and the word a
  // finding calls it by.
  std::string unique_field;
  std::string unique_word;
  // An area file: the field of the echo tag its links stand for.
  std::string tag_field;
  // A link file: the kind of the area file whose tags its keys stand for.
  std::string areas_name;

  bool is_index() const { return !data_name.empty(); }
  // The field named `name`; a name no field has is a fault of the program,
  // not of a file, and stops it at once with the kind and the name.
  const FieldInfo& Field(std::string_view name) const;
  // The names of fields the kind itself gives meaning to (offset, keys,
  // unique key, tag), for a test that each is there.
  std::vector<std::string> NamedFields() const;
};

// A kind of file of fixed-size records and no header.
FileKind RecordsKind(std::string name, std::size_t size, std::vector<FieldInfo> fields);
// The same for the records of a field list: their size and fields are the
// list's.
FileKind RecordsKind(std::string name, const auto& list) {
  return RecordsKind(std::move(name), list.end(), list.Describe());
}

// Every kind of the new release, in the order a folder check reports them.
const std::vector<FileKind>& NewKinds();

// The kind of the new release named `name`, letter case aside; null when
// there is none.
const FileKind* NewKindNamed(std::string_view name);
// The kind of the new release named `name`, one of `new_file`; any other
// name stops the program, as FileKind::Field does.
const FileKind& NewKind(std::string_view name);

// The field of `fields` named `name`; null when there is none.
const FieldInfo* FindField(const std::vector<FieldInfo>& fields, std::string_view name);

}  // namespace tamup
