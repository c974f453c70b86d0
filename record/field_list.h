#pragma once

// Every record of both releases is one list of named fields, each with its
// offset, width and kind. A record is written, read and described by
// walking its list, so that writing and reading can never disagree and a
// tool that shows records needs no layout of its own.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "record/codec.h"

namespace tamup {

enum class FieldKind {
  Number,    // unsigned, in decimal
  Signed,    // two's complement, in decimal
  Text,      // NUL-terminated within its width
  Flags,     // bits, in hexadecimal
  Address,   // consecutive 16-bit numbers zone, net, node (and point)
  Checksum,  // a CRC-32 of a text
  Time,      // seconds since 1970-01-01 00:00:00
  Secret,    // a text never to be shown, only whether there is one
};

// A field as it lies in the bytes: enough to read it without its record.
struct FieldInfo {
  std::string name;
  std::size_t offset = 0;
  std::size_t width = 0;  // in all
  FieldKind kind = FieldKind::Number;
  std::size_t count = 1;   // elements of width / count bytes each (an address: its parts)
  bool is_signed = false;  // of the parts of an address

  // Most fields have one element, which then needs no division.
  std::size_t element_width() const { return count == 1 ? width : width / count; }
};

namespace field_list_detail {

template <typename T>
struct IsFixedText : std::false_type {};
template <std::size_t W>
struct IsFixedText<FixedText<W>> : std::true_type {};

template <typename T>
struct IsArray : std::false_type {
  static constexpr std::size_t kCount = 1;
};
template <typename T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {
  using Element = T;
  static constexpr std::size_t kCount = N;
};

// The width a member takes when the list does not say; a std::string has
// none and always needs one.
template <typename T>
constexpr std::size_t NaturalWidth() {
  if constexpr (IsFixedText<T>::value)
    return T::kWidth;
  else if constexpr (IsArray<T>::value)
    return IsArray<T>::kCount * NaturalWidth<typename IsArray<T>::Element>();
  else if constexpr (std::is_integral_v<T>)
    return sizeof(T);
  else
    return 0;
}

// A number is 1, 2, 4 or 8 bytes wide.
inline std::uint64_t GetUnsigned(const RecordImage& image, std::size_t offset, std::size_t width) {
  switch (width) {
    case 1:
      return image.Get8(offset);
    case 2:
      return image.Get16(offset);
    case 8:
      return image.Get64(offset);
    default:
      return image.Get32(offset);
  }
}

// The Put functions store at `at`, which the caller has checked to hold
// `width` bytes.
inline void PutUnsigned(std::uint8_t* at, std::size_t width, std::uint64_t value) {
  switch (width) {
    case 1:
      *at = static_cast<std::uint8_t>(value);
      break;
    case 2:
      EncodeFixed16(at, static_cast<std::uint16_t>(value));
      break;
    case 8:
      EncodeFixed64(at, value);
      break;
    default:
      EncodeFixed32(at, static_cast<std::uint32_t>(value));
      break;
  }
}

template <typename T>
void PutValue(std::uint8_t* at, std::size_t width, const T& value) {
  if constexpr (IsFixedText<T>::value) {
    value.Store(at);
  } else if constexpr (std::is_same_v<T, std::string>) {
    EncodeText(at, width, value);
  } else if constexpr (IsArray<T>::value) {
    const std::size_t each = width / value.size();
    for (std::size_t i = 0; i < value.size(); ++i) PutValue(at + i * each, each, value[i]);
  } else {
    PutUnsigned(at, width, static_cast<std::uint64_t>(value));
  }
}

template <typename T>
void GetValue(const RecordImage& image, std::size_t offset, std::size_t width, T& value) {
  // A text is copied into the room its member has: a record read again and
  // again into one object asks the heap for nothing new.
  if constexpr (IsFixedText<T>::value) {
    value.CutToFit(image.TextView(offset, T::kWidth));
  } else if constexpr (std::is_same_v<T, std::string>) {
    value.assign(image.TextView(offset, width));
  } else if constexpr (IsArray<T>::value) {
    const std::size_t each = width / value.size();
    for (std::size_t i = 0; i < value.size(); ++i) GetValue(image, offset + i * each, each, value[i]);
  } else if constexpr (std::is_signed_v<T>) {
    // Sign-extended from the field's own width.
    const auto raw = static_cast<std::uint32_t>(GetUnsigned(image, offset, width));
    const std::uint32_t sign = 1u << (8 * width - 1);
    value = static_cast<T>(static_cast<std::int64_t>(raw ^ sign) - static_cast<std::int64_t>(sign));
  } else {
    value = static_cast<T>(GetUnsigned(image, offset, width));
  }
}

// Whether two pointers to members, of any types, name the same member.
template <typename A, typename B>
constexpr bool SameMember(A a, B b) {
  if constexpr (std::is_same_v<A, B>) {
    return a == b;
  } else {
    return false;
  }
}

}  // namespace field_list_detail

// A member of the record stored at `offset`: a text, a number or a table
// of either.
template <typename Owner, typename Member>
struct Field {
  static constexpr std::size_t kBinds = 1;  // members of the record it keeps

  std::string_view name;
  std::size_t offset;
  FieldKind kind;
  Member Owner::*member;
  std::size_t width;

  // `at` is where the record starts; the image holds End() bytes from there.
  template <typename Record>
  void Encode(const Record& r, std::uint8_t* at, std::size_t) const {
    field_list_detail::PutValue(at + offset, width, r.*member);
  }
  template <typename Record>
  void Decode(const RecordImage& image, std::size_t base, Record& r) const {
    field_list_detail::GetValue(image, base + offset, width, r.*member);
  }
  constexpr std::size_t End() const { return offset + width; }
  FieldInfo Info() const {
    return {std::string(name), offset, width, kind, field_list_detail::IsArray<Member>::kCount, false};
  }
};

template <typename Owner, typename Member>
constexpr Field<Owner, Member> MakeField(std::string_view name, std::size_t offset, FieldKind kind,
                                         Member Owner::*member,
                                         std::size_t width = field_list_detail::NaturalWidth<Member>()) {
  return {name, offset, kind, member, width};
}

// A table of yes/no values of the record kept as the bits of one word:
// element i is bit i, and only an element of exactly 1 (true) sets it.
template <typename Owner, typename Member>
struct BitsField {
  static constexpr std::size_t kBinds = 1;

  std::string_view name;
  std::size_t offset;
  std::size_t width;
  Member Owner::*member;

  template <typename Record>
  void Encode(const Record& r, std::uint8_t* at, std::size_t) const {
    std::uint32_t bits = 0;
    const Member& elements = r.*member;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (elements[i] == 1) bits |= 1u << i;
    }
    field_list_detail::PutUnsigned(at + offset, width, bits);
  }
  template <typename Record>
  void Decode(const RecordImage& image, std::size_t base, Record& r) const {
    const auto bits = static_cast<std::uint32_t>(field_list_detail::GetUnsigned(image, base + offset, width));
    Member& elements = r.*member;
    for (std::size_t i = 0; i < elements.size(); ++i) elements[i] = (bits >> i) & 1u;
  }
  constexpr std::size_t End() const { return offset + width; }
  FieldInfo Info() const { return {std::string(name), offset, width, FieldKind::Flags, 1, false}; }
};

template <typename Owner, typename Member>
constexpr BitsField<Owner, Member> MakeBits(std::string_view name, std::size_t offset, std::size_t width,
                                            Member Owner::*member) {
  return {name, offset, width, member};
}

// A network address kept as consecutive 16-bit numbers, each a member of
// its own: zone, net, node and, when there are four, point.
template <typename Owner, typename Part, std::size_t Parts>
struct AddressField {
  static constexpr std::size_t kBinds = Parts;

  std::string_view name;
  std::size_t offset;
  std::array<Part Owner::*, Parts> parts;

  // Unrolled, so that each part is one store when the field is a constant.
  template <typename Record>
  void Encode(const Record& r, std::uint8_t* at, std::size_t) const {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (EncodeFixed16(at + offset + 2 * I, static_cast<std::uint16_t>(r.*parts[I])), ...);
    }
    (std::make_index_sequence<Parts>{});
  }
  template <typename Record>
  void Decode(const RecordImage& image, std::size_t base, Record& r) const {
    for (std::size_t i = 0; i < Parts; ++i) field_list_detail::GetValue(image, base + offset + 2 * i, 2, r.*parts[i]);
  }
  constexpr std::size_t End() const { return offset + 2 * Parts; }
  FieldInfo Info() const {
    return {std::string(name), offset, 2 * Parts, FieldKind::Address, Parts, std::is_signed_v<Part>};
  }
};

template <typename Owner, typename Part, typename... More>
constexpr AddressField<Owner, Part, 1 + sizeof...(More)> MakeAddress(std::string_view name, std::size_t offset,
                                                                     Part Owner::*first, More... more) {
  return {name, offset, {first, more...}};
}

// The 16-bit word at the start of a record that holds the record's own
// length; no member of the record keeps it.
struct SizeWordField {
  static constexpr std::size_t kBinds = 0;

  std::string_view name;
  std::size_t offset;

  template <typename Record>
  void Encode(const Record&, std::uint8_t* at, std::size_t image_size) const {
    EncodeFixed16(at + offset, static_cast<std::uint16_t>(image_size));
  }
  template <typename Record>
  void Decode(const RecordImage&, std::size_t, Record&) const {}
  constexpr std::size_t End() const { return offset + 2; }
  FieldInfo Info() const { return {std::string(name), offset, 2, FieldKind::Number, 1, false}; }
};

// A field that no member of the record keeps because it holds the same
// value in every record this program writes (an option byte the new release
// sets by default), or because another part of the program fills it in (an
// index entry's offset, written as 0 here): written as `value`, shown, never
// read into the record.
struct ConstantField {
  static constexpr std::size_t kBinds = 0;

  std::string_view name;
  std::size_t offset;
  std::size_t width;
  FieldKind kind;
  std::uint32_t value = 0;

  template <typename Record>
  void Encode(const Record&, std::uint8_t* at, std::size_t) const {
    field_list_detail::PutUnsigned(at + offset, width, value);
  }
  template <typename Record>
  void Decode(const RecordImage&, std::size_t, Record&) const {}
  constexpr std::size_t End() const { return offset + width; }
  FieldInfo Info() const { return {std::string(name), offset, width, kind, 1, false}; }
};

// Bytes of a record that the format keeps and this program gives no
// meaning: never read, not shown, since they tell a person nothing, and
// left as the image holds them, which a new image holds as zero (the
// default the release gives them). Writing them again would cost a record
// written for every user or area as much again as all its other fields.
// They let a list hold every byte of its record.
struct ReservedField {
  static constexpr std::size_t kBinds = 0;

  std::size_t offset;
  std::size_t width;

  template <typename Record>
  void Encode(const Record&, std::uint8_t*, std::size_t) const {}
  template <typename Record>
  void Decode(const RecordImage&, std::size_t, Record&) const {}
  constexpr std::size_t End() const { return offset + width; }
};

// The list of one record's fields, in the order of their offsets. `base`
// places a list that describes part of a larger block (an entry of a
// table) at that entry's start.
template <typename... Fields>
class FieldList {
 public:
  static constexpr std::size_t kCount = sizeof...(Fields);

  constexpr explicit FieldList(Fields... fields) : fields_(fields...), end_(std::max({fields.End()...})) {}

  template <std::size_t I>
  constexpr const auto& field() const {
    return std::get<I>(fields_);
  }
  // How far the furthest field reaches.
  constexpr std::size_t end() const { return end_; }

  template <typename Record>
  void Decode(const RecordImage& image, Record& r, std::size_t base = 0) const {
    std::apply([&](const auto&... field) { (field.Decode(image, base, r), ...); }, fields_);
  }
  // Reads only the fields that keep one of `members`, for a caller that
  // needs a few fields of a large record: the others cost nothing.
  template <typename Record, typename... Members>
  void DecodeOnly(const RecordImage& image, Record& r, Members... members) const {
    std::apply([&](const auto&... field) { (DecodeIfKept<true>(field, image, r, members...), ...); }, fields_);
  }
  // Reads every field but those that keep one of `members`, for a caller
  // that has no use for a few large ones: those cost nothing.
  template <typename Record, typename... Members>
  void DecodeAllBut(const RecordImage& image, Record& r, Members... members) const {
    std::apply([&](const auto&... field) { (DecodeIfKept<false>(field, image, r, members...), ...); }, fields_);
  }
  // Appends each field but the reserved ones to `out`, its name after
  // `prefix` and its offset after `base`.
  void Describe(std::vector<FieldInfo>& out, std::string_view prefix = {}, std::size_t base = 0) const {
    std::apply([&](const auto&... field) { (DescribeField(field, out, prefix, base), ...); }, fields_);
  }
  std::vector<FieldInfo> Describe() const {
    std::vector<FieldInfo> out;
    Describe(out);
    return out;
  }

 private:
  // A field that is a table of entries describes each entry's fields; a
  // reserved one describes nothing.
  template <typename Field>
  static void DescribeField(const Field& field, std::vector<FieldInfo>& out, std::string_view prefix,
                            std::size_t base) {
    if constexpr (requires { field.DescribeEntries(out, prefix, base); }) {
      field.DescribeEntries(out, prefix, base);
    } else if constexpr (requires { field.Info(); }) {
      FieldInfo info = field.Info();
      info.name = std::string(prefix) + info.name;
      info.offset += base;
      out.push_back(std::move(info));
    }
  }
  // Decodes `field` when it keeps one of `members` (`named`), or when it
  // keeps none of them (not `named`); a field of several members, such as
  // an address, is never one of them.
  template <bool named, typename Field, typename Record, typename... Members>
  static void DecodeIfKept(const Field& field, const RecordImage& image, Record& r, Members... members) {
    if constexpr (requires { field.member; }) {
      if ((field_list_detail::SameMember(field.member, members) || ...) == named) field.Decode(image, 0, r);
    } else if constexpr (!named) {
      field.Decode(image, 0, r);
    }
  }
  std::tuple<Fields...> fields_;
  std::size_t end_;
};

namespace field_list_detail {

template <const auto& List, std::size_t I, typename Record>
[[gnu::always_inline]] inline void EncodeField(const Record& r, std::uint8_t* at, std::size_t image_size) {
  constexpr auto field = List.template field<I>();
  field.Encode(r, at, image_size);
}

template <const auto& List, typename Record, std::size_t... I>
[[gnu::always_inline]] inline void EncodeEach(const Record& r, std::uint8_t* at, std::size_t image_size,
                                              std::index_sequence<I...>) {
  (EncodeField<List, I>(r, at, image_size), ...);
}

}  // namespace field_list_detail

// Writes `r` into `image` (from `base` on) by the field list `List`. The
// list is a template argument, so that every offset and width is a
// constant of the compiled code and the fields become plain stores at fixed
// places: some records are written for every link or line of a file. That
// the image holds every field is checked once, and the fields are stored
// from a pointer of the writer's own, which no store of a byte can be taken
// to change.
template <const auto& List, typename Record>
[[gnu::always_inline]] inline void EncodeFields(const Record& r, RecordImage& image, std::size_t base = 0) {
  using ListType = std::remove_cvref_t<decltype(List)>;
  std::uint8_t* at = image.Part(base, List.end()).data();
  field_list_detail::EncodeEach<List>(r, at, image.size(), std::make_index_sequence<ListType::kCount>{});
}

// A table of `N` entries of one kind, entry i `stride` bytes after entry
// i - 1, each laid out by the entry's own list `EntryList`. An entry is
// named as in "Packers[0].Key", or "AddressTable[0]" when its one field has
// no name of its own. The entries of one member may lie in two tables, each
// holding some of their fields (a packer's key and name in one, its
// commands in another): the table of the others then keeps no member of its
// own (`Keeps` false), so that a record's list still keeps each member once.
template <const auto& EntryList, typename Owner, typename Entry, std::size_t N, bool Keeps = true>
struct TableField {
  static constexpr std::size_t kBinds = Keeps ? 1 : 0;

  std::string_view name;
  std::size_t offset;
  std::size_t stride;
  std::array<Entry, N> Owner::*member;

  template <typename Record>
  void Encode(const Record& r, std::uint8_t* at, std::size_t image_size) const {
    using ListType = std::remove_cvref_t<decltype(EntryList)>;
    const std::array<Entry, N>& entries = r.*member;
    for (std::size_t i = 0; i < N; ++i) {
      field_list_detail::EncodeEach<EntryList>(entries[i], at + offset + stride * i, image_size,
                                               std::make_index_sequence<ListType::kCount>{});
    }
  }
  template <typename Record>
  void Decode(const RecordImage& image, std::size_t base, Record& r) const {
    std::array<Entry, N>& entries = r.*member;
    for (std::size_t i = 0; i < N; ++i) EntryList.Decode(image, entries[i], base + offset + stride * i);
  }
  constexpr std::size_t End() const { return offset + stride * N; }
  // Where entry `index` starts; an index past the table reads the bytes
  // after it, as a record that names an entry by number may.
  constexpr std::size_t EntryAt(std::size_t index) const { return offset + stride * index; }
  void DescribeEntries(std::vector<FieldInfo>& out, std::string_view prefix, std::size_t base) const {
    for (std::size_t i = 0; i < N; ++i) {
      const std::string entry = std::string(prefix) + std::string(name) + "[" + std::to_string(i) + "]";
      for (FieldInfo info : EntryList.Describe()) {
        info.name = info.name.empty() ? entry : entry + "." + info.name;
        info.offset += base + EntryAt(i);
        out.push_back(std::move(info));
      }
    }
  }
};

template <const auto& EntryList, typename Owner, typename Entry, std::size_t N>
constexpr TableField<EntryList, Owner, Entry, N> MakeTable(std::string_view name, std::size_t offset,
                                                           std::size_t stride, std::array<Entry, N> Owner::*member) {
  return {name, offset, stride, member};
}

// The table of the further fields of entries that another table keeps.
template <const auto& EntryList, typename Owner, typename Entry, std::size_t N>
constexpr TableField<EntryList, Owner, Entry, N, false> MakeFurtherTable(std::string_view name, std::size_t offset,
                                                                         std::size_t stride,
                                                                         std::array<Entry, N> Owner::*member) {
  return {name, offset, stride, member};
}

}  // namespace tamup
