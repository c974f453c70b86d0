#include "record/field_values.h"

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
bool Control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

std::string Escape(const char* format, unsigned value) {
  char escape[8];
  std::snprintf(escape, sizeof escape, format, value);
  return escape;
}

void PutUtf8(std::string& out, char16_t c) {
  if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (c & 0x3F));
}

// As "0x%0*X" would write it, without the cost of formatting.
void AppendHex(std::string& out, std::uint32_t value, std::size_t width) {
  out += "0x";
  for (std::size_t digit = 2 * width; digit-- > 0;) out += "0123456789ABCDEF"[(value >> (4 * digit)) & 0xF];
}

template <typename Number>
void AppendDecimal(std::string& out, Number value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

std::int32_t SignedOf(std::uint32_t raw, std::size_t width) {
  const std::int64_t sign = std::int64_t{1} << (8 * width - 1);
  return static_cast<std::int32_t>(static_cast<std::int64_t>(raw ^ static_cast<std::uint32_t>(sign)) - sign);
}

// Seconds since 1970-01-01 as "YYYY-MM-DD hh:mm:ss", the same on every
// system whatever its time zone.
std::string DateText(std::uint32_t seconds) {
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
  // As "%04d-%02d-%02d %02d:%02d:%02d" would write it, without the cost of
  // formatting: every time of 32-bit seconds falls in a year of four digits.
  std::string text = "0000-00-00 00:00:00";
  const auto put = [&text](std::size_t end, std::int64_t value, int digits) {
    for (int i = 1; i <= digits; ++i, value /= 10) text[end - i] = static_cast<char>('0' + value % 10);
  };
  put(4, year, 4);
  put(7, month, 2);
  put(10, day, 2);
  put(13, in_day / 3600, 2);
  put(16, in_day / 60 % 60, 2);
  put(19, in_day % 60, 2);
  return text;
}

std::string AddressOf(const RecordImage& record, const FieldInfo& field) {
  std::string text;
  const char* separators[] = {"", ":", "/", "."};
  for (std::size_t part = 0; part < field.count; ++part) {
    const std::uint32_t raw = NumberOf(record, field, part);
    text += separators[part];
    text += field.is_signed ? std::to_string(SignedOf(raw, 2)) : std::to_string(raw);
  }
  return text;
}

bool Never(const RecordImage& record, const FieldInfo& field, std::size_t index) {
  return field.kind == FieldKind::Time && NumberOf(record, field, index) == 0;
}

void AppendElement(std::string& out, const RecordImage& record, const FieldInfo& field, std::size_t index) {
  const std::uint32_t raw = NumberOf(record, field, index);
  if (Never(record, field, index)) {
    out += "never";
    return;
  }
  switch (field.kind) {
    case FieldKind::Signed:
      return AppendDecimal(out, SignedOf(raw, field.element_width()));
    case FieldKind::Flags:
    case FieldKind::Checksum:
      return AppendHex(out, raw, field.element_width());
    case FieldKind::Time:
      out += DateText(raw);
      return;
    default:
      return AppendDecimal(out, raw);
  }
}

std::string SecretText(const RecordImage& record, const FieldInfo& field) {
  return TextOf(record, field).empty() ? "(none)" : "(one is there, not shown)";
}

}  // namespace

std::string TextOf(const RecordImage& record, const FieldInfo& field) {
  return record.GetText(field.offset, field.width);
}

std::string ShownText(std::string_view text, TextForm form) {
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

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (const char c : utf8) width += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return width;
}

std::string Plural(std::size_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

namespace {

// A JSON string of `text`, appended to `out`: every byte outside printable
// ASCII as the \u escape of the character `point` makes of it, so that
// every output is ASCII, and so valid JSON whatever the terminal.
template <typename Point>
void AppendJsonQuoted(std::string& out, std::string_view text, Point point) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (Printable(byte)) {
      out += c;
    } else {
      out += Escape("\\u%04X", point(byte));
    }
  }
  out += '"';
}

unsigned Latin1(unsigned char byte) { return byte; }
unsigned CodePage437(unsigned char byte) { return byte < 0x80 ? byte : kCodePage437[byte - 0x80]; }

void AppendJsonText(std::string& out, std::string_view text, TextForm form) {
  if (form == TextForm::Raw) {
    AppendJsonQuoted(out, Escaped(text), Latin1);
  } else {
    AppendJsonQuoted(out, text, CodePage437);
  }
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out;
  AppendJsonQuoted(out, text, Latin1);
  return out;
}

std::string JsonText(std::string_view text, TextForm form) {
  std::string out;
  AppendJsonText(out, text, form);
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
        AppendElement(out, record, field, i);
      }
      return out;
    }
  }
}

void AppendFieldJson(std::string& out, const RecordImage& record, const FieldInfo& field, TextForm form) {
  // Every element text but that of a text (hexadecimal, a date) is plain
  // ASCII without quotes or backslashes, so it is quoted as it is.
  const auto element = [&](std::size_t i) {
    switch (field.kind) {
      case FieldKind::Text:
        AppendJsonText(out, record.TextView(field.offset + i * field.element_width(), field.element_width()), form);
        break;
      case FieldKind::Number:
      case FieldKind::Signed:
        AppendElement(out, record, field, i);
        break;
      default:
        if (Never(record, field, i)) {
          out += "null";
        } else {
          out += '"';
          AppendElement(out, record, field, i);
          out += '"';
        }
    }
  };
  if (field.kind == FieldKind::Secret) return AppendJsonQuoted(out, SecretText(record, field), Latin1);
  if (field.kind == FieldKind::Address) return AppendJsonQuoted(out, AddressOf(record, field), Latin1);
  if (field.count == 1) return element(0);
  out += '[';
  for (std::size_t i = 0; i < field.count; ++i) {
    if (i > 0) out += ',';
    element(i);
  }
  out += ']';
}

std::string FieldJson(const RecordImage& record, const FieldInfo& field, TextForm form) {
  std::string out;
  AppendFieldJson(out, record, field, form);
  return out;
}

}  // namespace tamup
