#pragma once

// How a field of a record reads to a person and to a script, told by its
// kind alone.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "record/codec.h"
#include "record/escaped.h"
#include "record/field_list.h"

namespace tamup {

// How texts from the data are shown: as the characters of code page 437
// that DOS showed for their bytes, or byte for byte. Either way a control
// byte is never written as it is.
enum class TextForm { Decoded, Raw };

// The field's element `index` as an unsigned number. Inline, as the checks
// of a large file ask it of every record.
inline std::uint32_t NumberOf(const RecordImage& record, const FieldInfo& field, std::size_t index = 0) {
  const std::size_t width = field.element_width();
  const std::size_t read = width == 1 || width == 2 ? width : 4;
  const std::uint8_t* at = record.Part(field.offset + index * width, read).data();
  return read == 1 ? at[0] : read == 2 ? DecodeFixed16(at) : DecodeFixed32(at);
}

// A text field's text, up to its NUL or the end of its width.
std::string TextOf(const RecordImage& record, const FieldInfo& field);

// Texts in double quotes (see ShownText); numbers in decimal (the elements
// of a table separated by blanks); flags and checksums in hexadecimal;
// times as dates, a time of 0 as never; addresses as zone:net/node and
// .point. A secret says only whether there is one.
std::string FieldText(const RecordImage& record, const FieldInfo& field, TextForm form = TextForm::Decoded);
// The same as a JSON value: numbers as numbers, a table as an array, a
// time of 0 as null, everything else as a string.
std::string FieldJson(const RecordImage& record, const FieldInfo& field, TextForm form = TextForm::Decoded);
// The same written from `at`, for a writer of many that makes room for
// them once: it takes at most FieldJsonRoom bytes, and returns where it
// stopped.
std::size_t FieldJsonRoom(const FieldInfo& field);
char* PutFieldJson(char* at, const RecordImage& record, const FieldInfo& field, TextForm form = TextForm::Decoded);

// A text of the data: decoded, in UTF-8 with control bytes as \xHH; raw,
// with every byte outside printable ASCII as \xHH.
std::string ShownText(std::string_view text, TextForm form = TextForm::Decoded);
// The characters a text of UTF-8 takes on a screen.
std::size_t DisplayWidth(std::string_view utf8);

// A JSON string of a name of the program's own (a path, a field): bytes
// outside printable ASCII stand for the characters U+0000 to U+00FF.
std::string JsonString(std::string_view text);
// A JSON string of a text of the data, decoded as ShownText does; control
// bytes as \u00XX.
std::string JsonText(std::string_view text, TextForm form = TextForm::Decoded);

// "1 record", "2 records".
std::string Plural(std::size_t n, const char* one);

}  // namespace tamup
