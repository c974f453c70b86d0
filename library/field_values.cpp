/*
 * Turns the raw bytes of a record field into text, as words for a person (FieldText) or as a JSON
 * value (FieldJson). Both choose by the field's kind: numbers, flags and times go one element at a
 * time through ElementText, while an address or a secret is built from the whole field. Nothing
 * here checks a field against the record's size, so the two must belong together.
 */
#include "library/field_values.h"

#include <cstdio>

namespace tamup {

namespace {

// Two digits for each byte of the element, so 0x1F in a two-byte field reads 0x001F.
std::string Hex(std::uint32_t value, std::size_t width) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", static_cast<int>(2 * width), static_cast<unsigned>(value));
  return text;
}

// Flipping the sign bit and then subtracting its value extends the sign: 0xFFFE at width 2 becomes
// 0x7FFE, and less 32768 that is -2. The work is done in 64 bits because at width 4 the sign bit's
// value does not fit a signed 32-bit number.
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
  // The count now starts at 1 March of year 0, which puts a leap day last in its year. Second 0
  // gives z 719468, era 4 and day_of_era 135080, and ends as 1970-01-01.
  const std::int64_t era = z / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  // The leap days are taken out before dividing by 365. The last term keeps day 146096, the last
  // of an era, in year 399 rather than 400.
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  const std::int64_t month = month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  // January and February close a year that begins in March, so they belong to the next calendar
  // year.
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02u:%02u:%02u", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), in_day / 3600, in_day / 60 % 60,
                in_day % 60);
  return text;
}

// There are four separators, so a field may have at most four parts. A signed part is taken as 16
// bits: 0xFFFF reads -1.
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

std::string ElementText(const RecordImage& record, const FieldInfo& field, std::size_t index) {
  const std::uint32_t raw = NumberOf(record, field, index);
  switch (field.kind) {
    case FieldKind::Signed: return std::to_string(SignedOf(raw, field.element_width()));
    case FieldKind::Flags:
    case FieldKind::Checksum: return Hex(raw, field.element_width());
    case FieldKind::Time: return DateText(raw);
    default: return std::to_string(raw);
  }
}

std::string SecretText(const RecordImage& record, const FieldInfo& field) {
  return TextOf(record, field).empty() ? "(none)" : "(one is there, not shown)";
}

}  // namespace

// Elements lie side by side: element 2 of a one-byte table at offset 40 is byte 42. Any width but
// 1 or 2 is read as four bytes.
std::uint32_t NumberOf(const RecordImage& record, const FieldInfo& field, std::size_t index) {
  const std::size_t at = field.offset + index * field.element_width();
  switch (field.element_width()) {
    case 1: return record.Get8(at);
    case 2: return record.Get16(at);
    default: return record.Get32(at);
  }
}

std::string TextOf(const RecordImage& record, const FieldInfo& field) {
  return record.GetText(field.offset, field.width);
}

std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Where char is signed, a byte such as 0xE9 would be negative without the cast and would not
    // print as two digits.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    }
  }
  return out;
}

std::string Plural(std::size_t n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); }

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Both characters are printable, so they must be caught before the range test below.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      // Bytes of the old code pages are read as the characters U+0000 to
      // U+00FF, so that every output is valid JSON.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      out += escape;
    }
  }
  return out + "\"";
}

std::string FieldText(const RecordImage& record, const FieldInfo& field) {
  switch (field.kind) {
    case FieldKind::Text: {
      // A table of texts: each in quotes, one after the other.
      std::string out;
      const std::size_t each = field.element_width();
      for (std::size_t i = 0; i < field.count; ++i) {
        if (i > 0) out += ' ';
        out += '"' + Escaped(record.GetText(field.offset + i * each, each)) + '"';
      }
      return out;
    }
    case FieldKind::Secret: return SecretText(record, field);
    case FieldKind::Address: return AddressOf(record, field);
    default: {
      std::string out;
      for (std::size_t i = 0; i < field.count; ++i) out += (i > 0 ? " " : "") + ElementText(record, field, i);
      return out;
    }
  }
}

std::string FieldJson(const RecordImage& record, const FieldInfo& field) {
  const auto element = [&](std::size_t i) {
    switch (field.kind) {
      case FieldKind::Text:
        return JsonString(record.GetText(field.offset + i * field.element_width(), field.element_width()));
      case FieldKind::Number:
      case FieldKind::Signed: return ElementText(record, field, i);
      // Hexadecimal and dates are not valid JSON numbers, so they go in quotes.
      default: return JsonString(ElementText(record, field, i));
    }
  };
  // A secret or an address is one value however many elements it has, so both are settled before
  // the array is considered.
  if (field.kind == FieldKind::Secret) return JsonString(SecretText(record, field));
  if (field.kind == FieldKind::Address) return JsonString(AddressOf(record, field));
  if (field.count == 1) return element(0);
  std::string out = "[";
  for (std::size_t i = 0; i < field.count; ++i) out += (i > 0 ? "," : "") + element(i);
  return out + "]";
}

}  // namespace tamup
