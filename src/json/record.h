#pragma once
// Typed JSON reading and writing from one member table per record.
//
// A record is declared once, and its reader and writer follow:
//
//   template <> struct JsonRecord<core::Transaction> {
//     using T = core::Transaction;
//     static constexpr std::string_view name = "Transaction";  // "struct Transaction" in refusals
//     static constexpr MemberDesc members[] = {
//         field<&T::company_id>("company_id"),
//         ...
//         field<&T::currency>("currency", kDefaulted | kOmitWhenAbsent),
//     };
//   };
//
// Members are read and written in table order. A std::optional member is optional
// (absent or null reads as no value; written as null unless kOmitWhenAbsent); a
// kDefaulted member may be absent and then keeps the value of a default-constructed
// record (and may be missing at the end of the array form); every other member is
// required. Unit enumerations declare their wire texts in JsonEnum<E>; types with a
// form of their own specialise JsonCustom<T> with static read and write functions and the
// schema of their form: `static constexpr std::string_view schema` (a JSON Schema text), or
// `using Schema = U;` for a form that is U's.
//
// Each member carries the schema of its value from its C++ type (TypeDoc), which the API
// reference writes: a record nested in another is its own component there, under its name or,
// where that name is another record's too or no valid component name, under
// `static constexpr std::string_view component`; its required members are those that are
// neither optional nor kDefaulted. A member read as one type but meant as another is
// documented_as<T>(...) (a text the handler judges, documented as an enumeration's texts).
//
// Records that are only written (replies) declare their members with written<&T::m>(), which
// takes types that have no reader (a std::variant of records, written as the one it holds and
// documented as oneOf), and may hold members of their own kinds: constant<"created">("status")
// writes that text, constant_flag<true>("valid") that flag, and spread<&T::detail>() the
// members of a record member in its place.

#include <array>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/error.h"
#include "core/validation.h"
#include "json/reader.h"
#include "json/writer.h"

namespace brevanto::json {

enum MemberFlag : unsigned {
  kDefaulted = 1u << 0,       // may be absent: keeps the default-constructed value
  kOmitWhenAbsent = 1u << 1,  // an absent optional value is left out, not written as null
  kOptional = 1u << 2,        // set by field() for std::optional members
  kLastWins = 1u << 3,        // a query member that may be repeated: the last value counts
  kChecked = 1u << 4,         // a date or amount member its reader refuses as Validation (checked_query_field)
};

inline constexpr std::size_t kMaxMembers = 128;

struct MemberDesc;

// The form of a value as the API reference writes it, from the C++ type that reads and writes
// it (type_doc<T>()).
struct TypeDoc {
  enum class Kind {
    Text,
    Flag,
    Integer,          // minimum to maximum
    Number,
    Decimal,          // a string in plain or scientific notation
    DecimalOrNumber,  // the same, or a JSON number
    Date,             // a string "%Y-%m-%d"
    Free,             // any JSON value
    Optional,         // item, or null
    List,             // an array of items
    Pair,             // an array of item and second
    Record,           // an object with the members: the component `name`
    Enum,             // one of the texts
    Constant,         // exactly `text`: a string, or a flag when item is a flag
    Custom,           // `text` is its JSON Schema
    OneOf,            // one of the alternatives (a std::variant)
  };
  Kind kind = Kind::Free;
  std::int64_t minimum = 0;
  std::uint64_t maximum = 0;
  const TypeDoc& (*item)() = nullptr;
  const TypeDoc& (*second)() = nullptr;
  std::string_view name{};
  const MemberDesc* members = nullptr;
  std::size_t member_count = 0;
  const std::string_view* texts = nullptr;
  std::size_t text_count = 0;
  std::string_view text{};
  const TypeDoc& (*const* alternatives)() = nullptr;
  std::size_t alternative_count = 0;
};

template <class T>
const TypeDoc& type_doc();

// An integer of type I that its use case holds to Min..Max, as the reference writes it: a member
// is documented_as<Bounded<...>>.
template <class I, std::int64_t Min, std::uint64_t Max = static_cast<std::uint64_t>(std::numeric_limits<I>::max())>
struct Bounded {};

struct MemberDesc {
  std::string_view name;  // empty for a spread member
  unsigned flags = 0;
  void (*read)(Reader&, void* record) = nullptr;  // none for a member that is only written
  void (*write)(Writer&, const void* record) = nullptr;
  bool (*present)(const void* record) = nullptr;  // false for an absent optional value
  const TypeDoc& (*type)() = nullptr;
  // The C++ type the record holds the member in (written<>()): type's, unless documented_as
  // documents it as another; none for a member of its own kind (constant(), spread()).
  const TypeDoc& (*held)() = nullptr;
};

template <class T>
struct JsonRecord {};
template <class E>
struct JsonEnum {};  // static constexpr std::string_view texts[]: wire texts in declaration order
template <class T>
struct JsonCustom {};

template <class T>
void read_value(Reader& r, T& value);
template <class T>
void write_value(Writer& w, const T& value);

// Entry points: a whole JSON text in, the record out, or JsonError. Only whitespace
// may follow the value.
template <class T>
T read_body(std::string_view text);    // request bodies: refusals carry the member path
template <class T>
T read_stored(std::string_view text);  // texts the system stored: position only
template <class T>
std::string to_json(const T& value);

// ---- implementation ---------------------------------------------------------------

void read_record(Reader& r, std::string_view name, std::span<const MemberDesc> members, void* record);
void write_members(Writer& w, std::span<const MemberDesc> members, const void* record);
void read_document(std::string_view text, bool with_path, void (*read)(Reader&, void*), void* out);

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_bounded : std::false_type {};
template <class I, std::int64_t Min, std::uint64_t Max>
struct is_bounded<Bounded<I, Min, Max>> : std::true_type {
  static constexpr std::int64_t minimum = Min;
  static constexpr std::uint64_t maximum = Max;
};
template <class T>
struct is_variant : std::false_type {};
template <class... A>
struct is_variant<std::variant<A...>> : std::true_type {};

template <class T>
struct Alternatives;
template <class... A>
struct Alternatives<std::variant<A...>> {
  static constexpr const TypeDoc& (*docs[])() = {&type_doc<A>...};
};

template <class T>
concept Record = requires { JsonRecord<T>::members; };
template <class T>
concept Enum = requires { JsonEnum<T>::texts; };
template <class T>
concept Custom = requires { &JsonCustom<T>::write; };

template <class T>
concept HasSchemaText = requires { JsonCustom<T>::schema; };
template <class T>
concept HasSchemaType = requires { typename JsonCustom<T>::Schema; };

template <class>
inline constexpr bool kUnsupported = false;

template <auto Ptr>
struct MemberOf;
template <class C, class M, M C::*Ptr>
struct MemberOf<Ptr> {
  using Class = C;
  using Type = M;
};

// The expectation text of an integer type in refusals.
template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<T, unsigned long>) return "usize";  // std::size_t, std::uint64_t
  else if constexpr (std::is_same_v<T, unsigned long long>) return "u64";
  else return "i64";
}

template <class T>
constexpr std::string_view component_name() {
  if constexpr (requires { JsonRecord<T>::component; }) {
    return JsonRecord<T>::component;
  } else {
    return JsonRecord<T>::name;
  }
}

template <class T>
constexpr TypeDoc describe() {
  using Kind = TypeDoc::Kind;
  // A form of its own comes first, also for a type that is a container.
  if constexpr (HasSchemaType<T>) {
    return describe<typename JsonCustom<T>::Schema>();
  } else if constexpr (HasSchemaText<T>) {
    return {.kind = Kind::Custom, .text = JsonCustom<T>::schema};
  } else if constexpr (Custom<T>) {
    static_assert(kUnsupported<T>,
                  "a JsonCustom declares the schema of its form: `schema` (a JSON Schema text) or `Schema` (a type)");
  } else if constexpr (std::is_same_v<T, std::string>) {
    return {.kind = Kind::Text};
  } else if constexpr (std::is_same_v<T, bool>) {
    return {.kind = Kind::Flag};
  } else if constexpr (std::is_same_v<T, double>) {
    return {.kind = Kind::Number};
  } else if constexpr (std::is_integral_v<T>) {
    return {.kind = Kind::Integer,
            .minimum = static_cast<std::int64_t>(std::numeric_limits<T>::min()),
            .maximum = static_cast<std::uint64_t>(std::numeric_limits<T>::max())};
  } else if constexpr (is_bounded<T>::value) {
    return {.kind = Kind::Integer, .minimum = is_bounded<T>::minimum, .maximum = is_bounded<T>::maximum};
  } else if constexpr (std::is_same_v<T, core::Decimal>) {
    return {.kind = Kind::Decimal};
  } else if constexpr (std::is_same_v<T, core::Date>) {
    return {.kind = Kind::Date};
  } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    return {.kind = Kind::Free};
  } else if constexpr (is_optional<T>::value) {
    return {.kind = Kind::Optional, .item = &type_doc<typename T::value_type>};
  } else if constexpr (is_vector<T>::value) {
    return {.kind = Kind::List, .item = &type_doc<typename T::value_type>};
  } else if constexpr (is_pair<T>::value) {
    return {.kind = Kind::Pair, .item = &type_doc<typename T::first_type>, .second = &type_doc<typename T::second_type>};
  } else if constexpr (Record<T>) {
    return {.kind = Kind::Record,
            .name = component_name<T>(),
            .members = JsonRecord<T>::members,
            .member_count = std::size(JsonRecord<T>::members)};
  } else if constexpr (Enum<T>) {
    return {.kind = Kind::Enum, .texts = JsonEnum<T>::texts, .text_count = std::size(JsonEnum<T>::texts)};
  } else if constexpr (is_variant<T>::value) {
    return {.kind = Kind::OneOf,
            .alternatives = Alternatives<T>::docs,
            .alternative_count = std::size(Alternatives<T>::docs)};
  } else {
    static_assert(kUnsupported<T>, "no JSON form for this type");
  }
}

// A text of a template parameter: constant<"created">("status").
template <std::size_t N>
struct FixedText {
  char chars[N]{};
  constexpr FixedText(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
  constexpr std::string_view view() const { return {chars, N - 1}; }
};

// Two texts joined at compile time: the component names of record templates.
template <const std::string_view& A, const std::string_view& B>
struct Joined {
  static constexpr std::array<char, A.size() + B.size()> chars = [] {
    std::array<char, A.size() + B.size()> out{};
    for (std::size_t i = 0; i < A.size(); ++i) out[i] = A[i];
    for (std::size_t i = 0; i < B.size(); ++i) out[A.size() + i] = B[i];
    return out;
  }();
  static constexpr std::string_view view{chars.data(), chars.size()};
};

template <FixedText Text>
const TypeDoc& constant_doc() {
  static constexpr TypeDoc doc{.kind = TypeDoc::Kind::Constant, .item = &type_doc<std::string>, .text = Text.view()};
  return doc;
}

template <bool Value>
const TypeDoc& constant_flag_doc() {
  static constexpr TypeDoc doc{.kind = TypeDoc::Kind::Constant, .item = &type_doc<bool>, .text = Value ? "true" : "false"};
  return doc;
}

inline const TypeDoc& decimal_or_number_doc() {
  static constexpr TypeDoc doc{.kind = TypeDoc::Kind::DecimalOrNumber};
  return doc;
}

}  // namespace detail

template <class T>
const TypeDoc& type_doc() {
  static constexpr TypeDoc doc = detail::describe<T>();
  return doc;
}

// A member that is only written, of a type that may have no reader (a std::variant of records).
template <auto Ptr>
constexpr MemberDesc written(std::string_view name, unsigned flags = 0) {
  using C = typename detail::MemberOf<Ptr>::Class;
  using M = typename detail::MemberOf<Ptr>::Type;
  return MemberDesc{
      name,
      flags | (detail::is_optional<M>::value ? kOptional : 0u),
      nullptr,
      [](Writer& w, const void* o) { write_value(w, static_cast<const C*>(o)->*Ptr); },
      [](const void* o) {
        if constexpr (detail::is_optional<M>::value) {
          return (static_cast<const C*>(o)->*Ptr).has_value();
        } else {
          return true;
        }
      },
      &type_doc<M>,
      &type_doc<M>,
  };
}

template <auto Ptr>
constexpr MemberDesc field(std::string_view name, unsigned flags = 0) {
  using C = typename detail::MemberOf<Ptr>::Class;
  MemberDesc desc = written<Ptr>(name, flags);
  desc.read = [](Reader& r, void* o) { read_value(r, static_cast<C*>(o)->*Ptr); };
  return desc;
}

// A member read as its own type whose values are documented as those of Doc (a string the
// handler judges, documented as the texts of JsonEnum<Doc>, say). A reply's date or amount is
// held as core::Date or core::Decimal: documented as one over a text only where the text may be
// none (tests/docs/typed_members_test.cpp lists those).
template <class Doc>
constexpr MemberDesc documented_as(MemberDesc desc) {
  desc.type = (desc.flags & kOptional) ? &type_doc<std::optional<Doc>> : &type_doc<Doc>;
  return desc;
}

// A member of a written record that is always this text, or this flag.
template <detail::FixedText Text>
constexpr MemberDesc constant(std::string_view name) {
  return MemberDesc{name, 0, nullptr, [](Writer& w, const void*) { w.string(Text.view()); },
                    [](const void*) { return true; }, &detail::constant_doc<Text>};
}
template <bool Value>
constexpr MemberDesc constant_flag(std::string_view name) {
  return MemberDesc{name, 0, nullptr, [](Writer& w, const void*) { w.boolean(Value); }, [](const void*) { return true; },
                    &detail::constant_flag_doc<Value>};
}

// The members of a record member (a std::optional one: when it holds a value), written in the
// place of this one, as members of the record that holds it.
template <auto Ptr>
constexpr MemberDesc spread() {
  using C = typename detail::MemberOf<Ptr>::Class;
  using M = typename detail::MemberOf<Ptr>::Type;
  constexpr bool kMayBeAbsent = detail::is_optional<M>::value;
  using R = typename std::conditional_t<kMayBeAbsent, M, std::optional<M>>::value_type;
  static_assert(detail::Record<R>, "spread() takes a record member");
  return MemberDesc{
      {},
      kMayBeAbsent ? kOptional : 0u,
      nullptr,
      [](Writer& w, const void* o) {
        const M& value = static_cast<const C*>(o)->*Ptr;
        if constexpr (kMayBeAbsent) {
          if (value) write_members(w, JsonRecord<R>::members, &*value);
        } else {
          write_members(w, JsonRecord<R>::members, &value);
        }
      },
      [](const void*) { return true; },
      &type_doc<R>,
  };
}

// A decimal member that also takes a JSON number (Reader::read_decimal_or_number); written
// as every decimal is, as a JSON string.
template <auto Ptr>
constexpr MemberDesc decimal_or_number_field(std::string_view name, unsigned flags = 0) {
  using C = typename detail::MemberOf<Ptr>::Class;
  static_assert(std::is_same_v<typename detail::MemberOf<Ptr>::Type, core::Decimal>);
  MemberDesc desc = field<Ptr>(name, flags);
  desc.read = [](Reader& r, void* o) { static_cast<C*>(o)->*Ptr = r.read_decimal_or_number(); };
  desc.type = &detail::decimal_or_number_doc;
  return desc;
}

// The road's own refusal of a text that is no date or no amount, made from that text ("Invalid
// date: " + the text); empty: the shared key (error.date.invalid, error.amount.invalid).
using RoadRefusal = std::string (*)(std::string_view text);
inline std::string shared_refusal(std::string_view) { return {}; }

template <class T>
struct Patch;  // json/patch.h

namespace detail {

template <class M>
struct HeldType {
  using type = M;
};
template <class M>
struct HeldType<std::optional<M>> {
  using type = M;
};
template <class M>
struct HeldType<Patch<M>> {
  using type = M;
};

// Where a member's value goes: a patch member is given once read.
template <class M>
M& held(M& member) {
  return member;
}
template <class M>
std::optional<M>& held(Patch<M>& member) {
  member.given = true;
  return member.value;
}

// A date read by the one date check, an amount by the one amount reader (core/validation.h).
template <class V>
V read_checked(std::string_view text, std::string_view field, std::string road_refusal) {
  if constexpr (std::is_same_v<V, core::Date>) {
    return core::book_date(text, field, std::move(road_refusal));
  } else {
    static_assert(std::is_same_v<V, core::Decimal>, "a checked member holds a date or an amount");
    return core::read_amount(text, field, std::move(road_refusal));
  }
}

// Reads the member's text, a JSON string, through its reader. A refusal waits for the member's
// path, which names it: read_document raises it. EmptyIsAbsent: the empty text is no value
// either, as null is.
template <auto Ptr, RoadRefusal Refusal, bool EmptyIsAbsent = false>
void read_checked_member(Reader& r, void* o) {
  using C = typename MemberOf<Ptr>::Class;
  using M = typename MemberOf<Ptr>::Type;
  using V = typename HeldType<M>::type;
  auto& member = held(static_cast<C*>(o)->*Ptr);
  if constexpr (is_optional<std::remove_reference_t<decltype(member)>>::value) {
    if (r.take_null()) {
      member.reset();
      return;
    }
  }
  std::string text;
  r.read_string(text);
  if constexpr (EmptyIsAbsent) {
    static_assert(is_optional<std::remove_reference_t<decltype(member)>>::value);
    if (text.empty()) {
      member.reset();
      return;
    }
  }
  try {
    member = read_checked<V>(text, {}, Refusal(text));
  } catch (const core::DomainError&) {
    ReadFailure failure{JsonError::Category::Data, {}, r.offset()};
    failure.refuse = [](std::string_view value, std::string_view field, std::string refusal) {
      (void)read_checked<V>(value, field, std::move(refusal));
    };
    failure.value = std::move(text);
    failure.road_refusal = Refusal(failure.value);
    throw failure;
  }
}

}  // namespace detail

namespace detail {

// A member of `Held` (or std::optional or Patch of it) read by read_checked_member.
template <class Held, auto Ptr, RoadRefusal Refusal, bool EmptyIsAbsent = false>
constexpr MemberDesc checked_field(std::string_view name, unsigned flags) {
  static_assert(std::is_same_v<typename HeldType<typename MemberOf<Ptr>::Type>::type, Held>);
  MemberDesc desc = written<Ptr>(name, flags);
  desc.read = &read_checked_member<Ptr, Refusal, EmptyIsAbsent>;
  return desc;
}

}  // namespace detail

// A date member (core::Date, or std::optional of it: null or absent is no date) read by the one
// date check, core::book_date: a text that is no day of the calendar, or one outside the books'
// years, is refused as Validation naming the member by its path ("filter.date_from"), with the
// road's own refusal where it has one.
template <auto Ptr, RoadRefusal Refusal = &shared_refusal>
constexpr MemberDesc date_field(std::string_view name, unsigned flags = 0) {
  return detail::checked_field<core::Date, Ptr, Refusal>(name, flags);
}

// An amount member (core::Decimal, or std::optional of it) read by the one amount reader,
// core::read_amount, refused as date_field refuses a date. Its range and decimals are the use
// case's to hold, with the currency's decimals (core::book_amount_in_decimals).
template <auto Ptr, RoadRefusal Refusal = &shared_refusal>
constexpr MemberDesc amount_field(std::string_view name, unsigned flags = 0) {
  return detail::checked_field<core::Decimal, Ptr, Refusal>(name, flags);
}

// An optional amount member whose empty text is no amount, as null is.
template <auto Ptr, RoadRefusal Refusal = &shared_refusal>
constexpr MemberDesc amount_or_empty_field(std::string_view name, unsigned flags = 0) {
  return detail::checked_field<core::Decimal, Ptr, Refusal, true>(name, flags);
}

template <class T>
void read_value(Reader& r, T& v) {
  if constexpr (detail::Custom<T>) {
    JsonCustom<T>::read(r, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    r.read_string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    v = r.read_bool();
  } else if constexpr (std::is_same_v<T, double>) {
    v = r.read_f64();
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    v = static_cast<T>(r.read_signed(std::numeric_limits<T>::min(), std::numeric_limits<T>::max(),
                                     detail::integer_name<T>()));
  } else if constexpr (std::is_integral_v<T>) {
    v = static_cast<T>(r.read_unsigned(std::numeric_limits<T>::max(), detail::integer_name<T>()));
  } else if constexpr (std::is_same_v<T, core::Decimal>) {
    v = r.read_decimal();
  } else if constexpr (std::is_same_v<T, core::Date>) {
    v = r.read_date();
  } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    r.read_free(v);
  } else if constexpr (detail::is_optional<T>::value) {
    if (r.take_null()) {
      v.reset();
    } else {
      read_value(r, v.emplace());
    }
  } else if constexpr (detail::is_vector<T>::value) {
    r.begin_array("a sequence");
    v.clear();
    bool first = true;
    for (std::size_t i = 0; r.next_element(first); ++i) {
      try {
        read_value(r, v.emplace_back());
      } catch (ReadFailure& f) {
        f.path.push_back(PathSegment::at(i));
        throw;
      }
    }
    r.end_array();
  } else if constexpr (detail::is_pair<T>::value) {
    r.begin_array("a tuple of size 2");
    bool first = true;
    std::size_t i = 0;
    auto element = [&](auto& out) {
      if (!r.next_element(first)) {
        r.end_array();
        r.fail_data("invalid length " + std::to_string(i) + ", expected a tuple of size 2");
      }
      try {
        read_value(r, out);
      } catch (ReadFailure& f) {
        f.path.push_back(PathSegment::at(i));
        throw;
      }
      ++i;
    };
    element(v.first);
    element(v.second);
    r.end_array();
  } else if constexpr (detail::Record<T>) {
    static_assert(std::size(JsonRecord<T>::members) <= kMaxMembers);
    read_record(r, JsonRecord<T>::name, JsonRecord<T>::members, &v);
  } else if constexpr (detail::Enum<T>) {
    v = static_cast<T>(r.read_enum(JsonEnum<T>::texts));
  } else {
    static_assert(detail::kUnsupported<T>, "no JSON reader for this type");
  }
}

template <class T>
void write_value(Writer& w, const T& v) {
  if constexpr (detail::Custom<T>) {
    JsonCustom<T>::write(w, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.number(v);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.integer(v);
  } else if constexpr (std::is_integral_v<T>) {
    w.unsigned_integer(v);
  } else if constexpr (std::is_same_v<T, core::Decimal>) {
    w.decimal(v);
  } else if constexpr (std::is_same_v<T, core::Date>) {
    w.date(v);
  } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    w.free_value(v);
  } else if constexpr (detail::is_optional<T>::value) {
    if (v) {
      write_value(w, *v);
    } else {
      w.null();
    }
  } else if constexpr (detail::is_vector<T>::value) {
    w.begin_array();
    for (const auto& e : v) write_value(w, e);
    w.end_array();
  } else if constexpr (detail::is_pair<T>::value) {
    w.begin_array();
    write_value(w, v.first);
    write_value(w, v.second);
    w.end_array();
  } else if constexpr (detail::Record<T>) {
    w.begin_object();
    write_members(w, JsonRecord<T>::members, &v);
    w.end_object();
  } else if constexpr (detail::Enum<T>) {
    w.string(JsonEnum<T>::texts[static_cast<std::size_t>(v)]);
  } else if constexpr (detail::is_variant<T>::value) {
    std::visit([&w](const auto& held) { write_value(w, held); }, v);
  } else {
    static_assert(detail::kUnsupported<T>, "no JSON writer for this type");
  }
}

template <class T>
T read_body(std::string_view text) {
  T value{};
  read_document(text, true, [](Reader& r, void* out) { read_value(r, *static_cast<T*>(out)); }, &value);
  return value;
}

template <class T>
T read_stored(std::string_view text) {
  T value{};
  read_document(text, false, [](Reader& r, void* out) { read_value(r, *static_cast<T*>(out)); }, &value);
  return value;
}

template <class T>
std::string to_json(const T& value) {
  Writer w;
  write_value(w, value);
  return w.take();
}

}  // namespace brevanto::json
