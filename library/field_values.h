#pragma once

// How a field of a record reads to a person and to a script, told by its
// kind alone.

#include <cstdint>
#include <string>
#include <string_view>

#include "library/codec.h"
#include "library/field_list.h"

namespace tamup {

// The field's element `index` as an unsigned number.
std::uint32_t NumberOf(const RecordImage& record, const FieldInfo& field, std::size_t index = 0);
// A text field's text, up to its NUL or the end of its width.
std::string TextOf(const RecordImage& record, const FieldInfo& field);

// Texts in double quotes with every byte outside printable ASCII as \xHH;
// numbers in decimal (the elements of a table separated by blanks); flags
// and checksums in hexadecimal; times as dates; addresses as zone:net/node
// and .point. A secret says only whether there is one.
std::string FieldText(const RecordImage& record, const FieldInfo& field);
// The same as a JSON value: numbers as numbers, a table as an array,
// everything else as a string.
std::string FieldJson(const RecordImage& record, const FieldInfo& field);

std::string JsonString(std::string_view text);
// "1 record", "2 records".
std::string Plural(std::size_t n, const char* one);
// A text with every byte outside printable ASCII as \xHH.
std::string Escaped(std::string_view text);

}  // namespace tamup
