#pragma once

// The one declaration of a record: its struct and one field list that holds
// every byte of it, each field at its offset with its width and kind. The
// list is checked when the program is compiled, so that no byte and no
// member can be left out or covered twice without the build failing:
// - the fields follow one another in the order of their offsets, each from
//   where the one before it ends, from the record's first byte to its last
//   (bytes of no meaning are a ReservedField);
// - they keep as many members as the struct has, counted as its aggregate
//   initialisation counts them, and no member twice, so that a member added
//   to the struct and not to the list does not compile.
// Writing, reading and describing the record, and every offset another part
// of the program needs, then come from the list.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "record/codec.h"
#include "record/field_list.h"

namespace tamup {

// The field list of a record of type `Record`: a FieldList that knows whose
// fields it holds.
template <typename Record_, typename... Fields>
class RecordFieldList : public FieldList<Fields...> {
 public:
  using Record = Record_;
  constexpr explicit RecordFieldList(Fields... fields) : FieldList<Fields...>(fields...) {}
};

namespace record_fields_detail {

// Stands for any member in an aggregate initialisation, to count them.
struct AnyMember {
  template <typename T>
  operator T() const;
};

// The members of an aggregate, a base class counting as one.
template <typename T, typename... Members>
consteval std::size_t MemberCount() {
  if constexpr (requires { T{Members{}..., AnyMember{}}; }) {
    return MemberCount<T, Members..., AnyMember>();
  } else {
    return sizeof...(Members);
  }
}

// The members of `Record` that its list must keep: those of its `Base`
// (void for none) in place of the base itself.
template <typename Record, typename Base>
consteval std::size_t MembersToKeep() {
  if constexpr (std::is_void_v<Base>) {
    return MemberCount<Record>();
  } else {
    return MemberCount<Record>() - 1 + MemberCount<Base>();
  }
}

// A field as a tuple of one, a list of fields (that of a base, or of the
// part several records share) as the tuple of its fields.
template <typename Part>
constexpr auto FieldsOf(const Part& part) {
  if constexpr (requires { Part::kCount; }) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) { return std::make_tuple(part.template field<I>()...); }
    (std::make_index_sequence<Part::kCount>{});
  } else {
    return std::make_tuple(part);
  }
}

// The members of the record that a tuple of fields keeps.
template <typename Tuple>
constexpr std::size_t kKept = 0;
template <typename... Fields>
constexpr std::size_t kKept<std::tuple<Fields...>> = (Fields::kBinds + ... + std::size_t{0});

// Not constexpr: a list that reaches it does not compile, and the compiler
// names this function.
void FieldsDoNotFollowOneAnotherOverTheWholeRecord();
void NoFieldKeepsThatMember();
void TwoFieldsKeepOneMember();
void NoFieldHasThatName();

template <std::size_t Size, typename... Fields>
consteval void CheckTiling(const std::tuple<Fields...>& fields) {
  std::size_t at = 0;
  bool follows = true;
  std::apply([&](const auto&... field) { ((follows = follows && field.offset == at, at = field.End()), ...); }, fields);
  if (!follows || at != Size) FieldsDoNotFollowOneAnotherOverTheWholeRecord();
}

using field_list_detail::SameMember;

// The members a field keeps, as pointers to them.
template <typename Field>
constexpr auto MembersOf(const Field& field) {
  if constexpr (Field::kBinds == 0) {
    return std::array<int, 0>{};
  } else if constexpr (requires { field.member; }) {
    return std::array{field.member};
  } else if constexpr (requires { field.parts; }) {
    return field.parts;
  } else {
    return std::array<int, 0>{};
  }
}

// How many members field `a` keeps that field `b` keeps too.
template <typename A, typename B>
constexpr std::size_t SharedMembers(const A& a, const B& b) {
  std::size_t same = 0;
  for (const auto& x : MembersOf(a)) {
    for (const auto& y : MembersOf(b)) same += SameMember(x, y) ? 1 : 0;
  }
  return same;
}

template <typename A, typename... Fields>
constexpr std::size_t SharedMembers(const A& a, const std::tuple<Fields...>& fields) {
  return std::apply([&](const auto&... b) { return (SharedMembers(a, b) + ... + std::size_t{0}); }, fields);
}

// Whether two fields keep one member: with the member count above, that
// every member has a field of its own.
template <typename... Fields>
constexpr bool KeepsAMemberTwice(const std::tuple<Fields...>& fields) {
  const std::size_t same =
      std::apply([&](const auto&... a) { return (SharedMembers(a, fields) + ... + std::size_t{0}); }, fields);
  // Each member is the same as itself once.
  return same != kKept<std::tuple<Fields...>>;
}

template <typename Record, typename... Fields>
consteval auto MakeList(const std::tuple<Fields...>& fields) {
  return std::apply([](const Fields&... field) { return RecordFieldList<Record, Fields...>(field...); }, fields);
}

}  // namespace record_fields_detail

// The list of every field of a record of `Size` bytes whose members are all
// kept by `parts`: fields, or the list of a `Base` of the record, whose
// fields take their places among the others.
template <typename Record, std::size_t Size, typename Base = void, typename... Parts>
consteval auto RecordFields(Parts... parts) {
  const auto fields = std::tuple_cat(record_fields_detail::FieldsOf(parts)...);
  static_assert(record_fields_detail::kKept<std::remove_cv_t<decltype(fields)>> ==
                    record_fields_detail::MembersToKeep<Record, Base>(),
                "every member of the record needs a field");
  if (record_fields_detail::KeepsAMemberTwice(fields)) record_fields_detail::TwoFieldsKeepOneMember();
  record_fields_detail::CheckTiling<Size>(fields);
  return record_fields_detail::MakeList<Record>(fields);
}

// The list of an entry of `Size` bytes that holds some of the members of a
// `Record` (an index entry, made from the record it points at): every byte
// is a field, as above, but members may be left out.
template <typename Record, std::size_t Size, typename... Parts>
consteval auto EntryFields(Parts... parts) {
  const auto fields = std::tuple_cat(record_fields_detail::FieldsOf(parts)...);
  record_fields_detail::CheckTiling<Size>(fields);
  return record_fields_detail::MakeList<Record>(fields);
}

namespace record_fields_detail {

// Where the field that keeps `member` lies in a record of `list`; of an
// address, where its part `member` lies.
struct Place {
  std::size_t offset = 0;
  std::size_t width = 0;
};

template <typename List, typename Member, typename Owner>
consteval Place PlaceOf(const List& list, Member Owner::*member) {
  Place place;
  bool found = false;
  const auto look = [&](const auto& field) {
    if constexpr (std::remove_cvref_t<decltype(field)>::kBinds == 0) {
    } else if constexpr (requires { field.member; }) {
      if (SameMember(field.member, member)) place = {field.offset, field.End() - field.offset}, found = true;
    } else if constexpr (requires { field.parts; }) {
      for (std::size_t i = 0; i < field.parts.size(); ++i) {
        if (SameMember(field.parts[i], member)) place = {field.offset + 2 * i, 2}, found = true;
      }
    }
  };
  std::apply([&](const auto&... field) { (look(field), ...); }, FieldsOf(list));
  if (!found) NoFieldKeepsThatMember();
  return place;
}

}  // namespace record_fields_detail

// Where the field that keeps `member` starts in a record of `list`, for
// code that reads a raw field in place; a member that is a part of an
// address gives where that part starts. A member no field keeps does not
// compile.
template <typename List, typename Member, typename Owner>
consteval std::size_t OffsetOf(const List& list, Member Owner::*member) {
  return record_fields_detail::PlaceOf(list, member).offset;
}

// The name of the field that keeps `member`, as tamdump shows it.
template <typename List, typename Member, typename Owner>
consteval std::string_view NameOf(const List& list, Member Owner::*member) {
  std::string_view name;
  bool found = false;
  const auto look = [&](const auto& field) {
    if constexpr (requires { field.member; }) {
      if (record_fields_detail::SameMember(field.member, member)) name = field.name, found = true;
    }
  };
  std::apply([&](const auto&... field) { (look(field), ...); }, record_fields_detail::FieldsOf(list));
  if (!found) record_fields_detail::NoFieldKeepsThatMember();
  return name;
}

// How many bytes that field takes, a table's entries all together.
template <typename List, typename Member, typename Owner>
consteval std::size_t WidthOf(const List& list, Member Owner::*member) {
  return record_fields_detail::PlaceOf(list, member).width;
}

// Where the field named `name` starts: for a field no member keeps (a size
// word, an index entry's offset).
template <typename List>
consteval std::size_t OffsetOf(const List& list, std::string_view name) {
  std::size_t offset = 0;
  bool found = false;
  const auto look = [&](const auto& field) {
    if constexpr (requires { field.name; }) {
      if (field.name == name) offset = field.offset, found = true;
    }
  };
  std::apply([&](const auto&... field) { (look(field), ...); }, record_fields_detail::FieldsOf(list));
  if (!found) record_fields_detail::NoFieldHasThatName();
  return offset;
}

// The type of the records that `List` lays out.
template <const auto& List>
using RecordOf = typename std::remove_cvref_t<decltype(List)>::Record;

// The record `r` as the bytes of its file, by the list `List`.
template <const auto& List>
RecordImage ImageOf(const RecordOf<List>& r) {
  RecordImage image(List.end());
  EncodeFields<List>(r, image);
  return image;
}

// The record that the image of `List` holds; `bytes` holds at least one
// whole record, from its first byte.
template <const auto& List>
auto DecodeAs(std::span<const std::uint8_t> bytes) {
  RecordOf<List> r;
  RecordImage image(List.end());
  std::copy_n(bytes.begin(), image.size(), image.data());
  List.Decode(image, r);
  return r;
}
template <const auto& List>
auto DecodeAs(const RecordImage& image) {
  RecordOf<List> r;
  List.Decode(image, r);
  return r;
}

}  // namespace tamup
