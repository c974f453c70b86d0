#include "record/field_values.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace tamup {

namespace {

// The characters of code page 437 for the bytes 0x80 to 0xFF.
constexpr char16_t kCodePage437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool Printable(unsigned char byte) { return byte >= 0x20 && byte < 0x7F; }
// Bytes from 0x80 up are neither Printable nor Control, which leaves them to the code page table.
bool Control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

std::string Escape(const char* format, unsigned value) {
  char escape[8];
  std::snprintf(escape, sizeof escape, format, value);
  return escape;
}

// Takes characters from 0x80 up, as all in the table are; ASCII would come out as an invalid
// two-byte form. 0x00C7 gives C3 87, and 0x2502 gives E2 94 82.
void PutUtf8(std::string& out, char16_t c) {
  if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (c & 0x3F));
}

// Writers into room made for them beforehand: each writes from `at` and
// returns where it stopped, so that a record's JSON is not made of a
// string for each piece.

// The longest that any element but a text writes: a signed number, a date.
constexpr std::size_t kElementRoom = 24;

char* PutHexDigits(char* at, std::uint32_t value, std::size_t digits) {
  for (std::size_t digit = digits; digit-- > 0;) *at++ = "0123456789ABCDEF"[(value >> (4 * digit)) & 0xF];
  return at;
}

// As "0x%0*X" would write it.
char* PutHex(char* at, std::uint32_t value, std::size_t width) {
  *at++ = '0';
  *at++ = 'x';
  return PutHexDigits(at, value, 2 * width);
}

template <typename Number>
char* PutDecimal(char* at, Number value) {
  return std::to_chars(at, at + kElementRoom, value).ptr;
}

// Flipping the sign bit and then subtracting its weight extends the sign from the field's own
// width: for 2 bytes, 0xFFFE becomes 0x7FFE, and 32766 - 32768 is -2. The 64-bit arithmetic keeps
// the 4-byte case from overflowing.
std::int32_t SignedOf(std::uint32_t raw, std::size_t width) {
  const std::int64_t sign = std::int64_t{1} << (8 * width - 1);
  return static_cast<std::int32_t>(static_cast<std::int64_t>(raw ^ static_cast<std::uint32_t>(sign)) - sign);
}

// Seconds since 1970-01-01 as "YYYY-MM-DD hh:mm:ss", the same on every
// system whatever its time zone: every time of 32-bit seconds falls in a
// year of four digits.
char* PutDate(char* at, std::uint32_t seconds) {
  const std::int64_t days = seconds / 86400;
  const std::uint32_t in_day = seconds % 86400;
  // Civil date from a day count, in 400-year eras of 146097 days.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  const std::int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  const auto put = [&at](std::int64_t value, int digits, char after) {
    for (int i = digits - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
    at += digits;
    if (after != '\0') *at++ = after;
  };
  put(year, 4, '-');
  put(month, 2, '-');
  put(day, 2, ' ');
  put(in_day / 3600, 2, ':');
  put(in_day / 60 % 60, 2, ':');
  put(in_day % 60, 2, '\0');
  return at;
}

std::string AddressOf(const RecordImage& record, const FieldInfo& field) {
  std::string text;
  // One separator goes before each part, giving 2:5020/123.4 for four parts; a field may therefore
  // have at most four.
  const char* separators[] = {"", ":", "/", "."};
  for (std::size_t part = 0; part < field.count; ++part) {
    const std::uint32_t raw = NumberOf(record, field, part);
    text += separators[part];
    text += field.is_signed ? std::to_string(SignedOf(raw, 2)) : std::to_string(raw);
  }
  return text;
}

// Zero in a time field means no time was set, so it is not shown as the first second of 1970.
bool Never(const RecordImage& record, const FieldInfo& field, std::size_t index) {
  return field.kind == FieldKind::Time && NumberOf(record, field, index) == 0;
}

// An element of a field that is not a text, at most kElementRoom bytes.
char* PutElement(char* at, const RecordImage& record, const FieldInfo& field, std::size_t index) {
  const std::uint32_t raw = NumberOf(record, field, index);
  switch (field.kind) {
    case FieldKind::Signed:
      return PutDecimal(at, SignedOf(raw, field.element_width()));
    case FieldKind::Flags:
    case FieldKind::Checksum:
      return PutHex(at, raw, field.element_width());
    case FieldKind::Time:
      if (raw == 0) return std::copy_n("never", 5, at);
      return PutDate(at, raw);
    default:
      return PutDecimal(at, raw);
  }
}

// Makes room for `most` bytes at the end of `out`, has `put` write into it
// and keeps what it wrote.
template <typename Put>
void AppendPut(std::string& out, std::size_t most, const Put& put) {
  const std::size_t at = out.size();
  out.resize(at + most);
  const char* end = put(out.data() + at);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// Tells whether the text is empty and nothing more, not even its length; both output forms rely on
// this to keep a secret out.
std::string SecretText(const RecordImage& record, const FieldInfo& field) {
  return TextOf(record, field).empty() ? "(none)" : "(one is there, not shown)";
}

}  // namespace

std::string TextOf(const RecordImage& record, const FieldInfo& field) {
  return record.GetText(field.offset, field.width);
}

std::string ShownText(std::string_view text, TextForm form) {
  // Raw keeps the stored byte values visible; the other form reads high bytes as code page 437 and
  // returns UTF-8.
  if (form == TextForm::Raw) return Escaped(text);
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (Control(byte)) {
      out += Escape("\\x%02X", byte);
    } else if (byte < 0x80) {
      out += c;
    } else {
      PutUtf8(out, kCodePage437[byte - 0x80]);
    }
  }
  return out;
}

// Counts the bytes that start a character, skipping UTF-8 continuation bytes (10xxxxxx), so E2 94
// 82 counts as one column.
std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (const char c : utf8) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

std::string Plural(std::size_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

namespace {

// A JSON string of `text`: every byte outside printable ASCII as the \u
// escape of the character `point` makes of it, so that every output is
// ASCII, and so valid JSON whatever the terminal. Each byte takes at most
// six.
template <typename Point>
char* PutJsonQuoted(char* at, std::string_view text, Point point) {
  *at++ = '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      *at++ = '\\';
      *at++ = c;
    } else if (Printable(byte)) {
      *at++ = c;
    } else {
      *at++ = '\\';
      *at++ = 'u';
      at = PutHexDigits(at, point(byte), 4);
    }
  }
  *at++ = '"';
  return at;
}

template <typename Point>
void AppendJsonQuoted(std::string& out, std::string_view text, Point point) {
  AppendPut(out, 2 + 6 * text.size(), [&](char* at) { return PutJsonQuoted(at, text, point); });
}

unsigned Latin1(unsigned char byte) { return byte; }
unsigned CodePage437(unsigned char byte) { return byte < 0x80 ? byte : kCodePage437[byte - 0x80]; }

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out;
  AppendJsonQuoted(out, text, Latin1);
  return out;
}

std::string JsonText(std::string_view text, TextForm form) {
  std::string out;
  if (form == TextForm::Raw) {
    AppendJsonQuoted(out, Escaped(text), Latin1);
  } else {
    AppendJsonQuoted(out, text, CodePage437);
  }
  return out;
}

std::string FieldText(const RecordImage& record, const FieldInfo& field, TextForm form) {
  switch (field.kind) {
    case FieldKind::Text: {
      // A table of texts: each in quotes, one after the other.
      std::string out;
      const std::size_t each = field.element_width();
      for (std::size_t i = 0; i < field.count; ++i) {
        if (i > 0) out += ' ';
        out += '"' + ShownText(record.GetText(field.offset + i * each, each), form) + '"';
      }
      return out;
    }
    case FieldKind::Secret:
      return SecretText(record, field);
    case FieldKind::Address:
      return AddressOf(record, field);
    default: {
      std::string out;
      for (std::size_t i = 0; i < field.count; ++i) {
        if (i > 0) out += ' ';
        AppendPut(out, kElementRoom, [&](char* at) { return PutElement(at, record, field, i); });
      }
      return out;
    }
  }
}

namespace {

// A secret's words, or an address of four signed parts: each no longer
// than this.
constexpr std::size_t kWordsRoom = 27;

}  // namespace

std::size_t FieldJsonRoom(const FieldInfo& field) {
  switch (field.kind) {
    case FieldKind::Secret:
    case FieldKind::Address:
      return 2 + 6 * kWordsRoom;
    case FieldKind::Text:
      return 2 + field.count * (3 + 6 * field.element_width());
    default:
      return 2 + field.count * (3 + kElementRoom);
  }
}

char* PutFieldJson(char* at, const RecordImage& record, const FieldInfo& field, TextForm form) {
  if (field.kind == FieldKind::Secret) return PutJsonQuoted(at, SecretText(record, field), Latin1);
  if (field.kind == FieldKind::Address) return PutJsonQuoted(at, AddressOf(record, field), Latin1);
  // Numbers go as they are; every other element but a text (hexadecimal, a
  // date) is plain ASCII without quotes or backslashes, quoted as it is.
  const bool quoted = field.kind != FieldKind::Number && field.kind != FieldKind::Signed;
  if (field.count > 1) *at++ = '[';
  for (std::size_t i = 0; i < field.count; ++i) {
    if (i > 0) *at++ = ',';
    if (field.kind == FieldKind::Text) {
      const std::string_view text = record.TextView(field.offset + i * field.element_width(), field.element_width());
      at = form == TextForm::Raw ? PutJsonQuoted(at, Escaped(text), Latin1) : PutJsonQuoted(at, text, CodePage437);
    } else if (Never(record, field, i)) {
      at = std::copy_n("null", 4, at);
    } else if (!quoted) {
      at = PutElement(at, record, field, i);
    } else {
      *at++ = '"';
      at = PutElement(at, record, field, i);
      *at++ = '"';
    }
  }
  if (field.count > 1) *at++ = ']';
  return at;
}

std::string FieldJson(const RecordImage& record, const FieldInfo& field, TextForm form) {
  std::string out;
  AppendPut(out, FieldJsonRoom(field), [&](char* at) { return PutFieldJson(at, record, field, form); });
  return out;
}

}  // namespace tamup
