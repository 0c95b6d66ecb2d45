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
// form of their own specialise JsonCustom<T> with static read and write functions.

#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "json/reader.h"
#include "json/writer.h"

namespace brevanto::json {

enum MemberFlag : unsigned {
  kDefaulted = 1u << 0,       // may be absent: keeps the default-constructed value
  kOmitWhenAbsent = 1u << 1,  // an absent optional value is left out, not written as null
  kOptional = 1u << 2,        // set by field() for std::optional members
};

inline constexpr std::size_t kMaxMembers = 128;

struct MemberDesc {
  std::string_view name;
  unsigned flags = 0;
  void (*read)(Reader&, void* record) = nullptr;
  void (*write)(Writer&, const void* record) = nullptr;
  bool (*present)(const void* record) = nullptr;  // false for an absent optional value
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
concept Record = requires { JsonRecord<T>::members; };
template <class T>
concept Enum = requires { JsonEnum<T>::texts; };
template <class T>
concept Custom = requires { &JsonCustom<T>::read; };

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

}  // namespace detail

template <auto Ptr>
constexpr MemberDesc field(std::string_view name, unsigned flags = 0) {
  using C = typename detail::MemberOf<Ptr>::Class;
  using M = typename detail::MemberOf<Ptr>::Type;
  return MemberDesc{
      name,
      flags | (detail::is_optional<M>::value ? kOptional : 0u),
      [](Reader& r, void* o) { read_value(r, static_cast<C*>(o)->*Ptr); },
      [](Writer& w, const void* o) { write_value(w, static_cast<const C*>(o)->*Ptr); },
      [](const void* o) {
        if constexpr (detail::is_optional<M>::value) {
          return (static_cast<const C*>(o)->*Ptr).has_value();
        } else {
          return true;
        }
      },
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
  return desc;
}

template <class T>
void read_value(Reader& r, T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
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
  } else if constexpr (detail::Custom<T>) {
    JsonCustom<T>::read(r, v);
  } else {
    static_assert(detail::kUnsupported<T>, "no JSON reader for this type");
  }
}

template <class T>
void write_value(Writer& w, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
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
  } else if constexpr (detail::Custom<T>) {
    JsonCustom<T>::write(w, v);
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
