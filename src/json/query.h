#pragma once
// Query strings into query records, from one member table per record:
//
//   template <> struct QueryRecord<CompanyQuery> {
//     using T = CompanyQuery;
//     static constexpr QueryMember members[] = {query_field<&T::company_id>("company_id")};
//   };
//
// A std::optional member is optional (present with an empty value is a value), a
// kDefaulted member keeps the default-constructed value when absent, every other
// member is required. Member types: text, integers, flags ("true" or "false"). A member
// given twice is refused, unless it is kLastWins: then the last value counts.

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

#include "json/error.h"
#include "json/record.h"  // MemberFlag

namespace brevanto::json {

struct QueryMember {
  std::string_view name;
  unsigned flags = 0;
  // Throws QueryError; a date or amount member the Validation of its reader, naming it.
  void (*read)(std::string_view value, std::string_view name, void* record) = nullptr;
  const TypeDoc& (*type)() = nullptr;
};

template <class T>
struct QueryRecord {};

// The raw query string (without '?', empty when the URL has none) into the record;
// throws QueryError.
template <class T>
T read_query(std::string_view raw);

// Name and value pairs in order: split at '&' (empty pieces skipped) and the first
// '=', '+' as a space, %XX as that byte, invalid UTF-8 as U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_query_pairs(std::string_view raw);

// ---- implementation ---------------------------------------------------------------

void read_query_record(std::string_view raw, std::span<const QueryMember> members, void* record);
std::int64_t parse_query_signed(std::string_view text, std::int64_t min, std::int64_t max);
std::uint64_t parse_query_unsigned(std::string_view text, std::uint64_t max);
bool parse_query_flag(std::string_view text);

template <class T>
void read_query_value(std::string_view text, T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    v.assign(text);
  } else if constexpr (std::is_same_v<T, bool>) {
    v = parse_query_flag(text);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    v = static_cast<T>(parse_query_signed(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  } else if constexpr (std::is_integral_v<T>) {
    v = static_cast<T>(parse_query_unsigned(text, std::numeric_limits<T>::max()));
  } else if constexpr (detail::is_optional<T>::value) {
    read_query_value(text, v.emplace());
  } else {
    static_assert(detail::kUnsupported<T>, "no query reader for this type");
  }
}

template <auto Ptr>
constexpr QueryMember query_field(std::string_view name, unsigned flags = 0) {
  using C = typename detail::MemberOf<Ptr>::Class;
  using M = typename detail::MemberOf<Ptr>::Type;
  return QueryMember{
      name,
      flags | (detail::is_optional<M>::value ? kOptional : 0u),
      [](std::string_view value, std::string_view, void* o) { read_query_value(value, static_cast<C*>(o)->*Ptr); },
      &type_doc<M>,
  };
}

// A date query member (core::Date, or std::optional of it) read by the one date check, and an
// amount read by the one amount reader, refused as json/record.h date_field and amount_field
// refuse a body member, naming the member by its name.
template <auto Ptr, RoadRefusal Refusal = &shared_refusal>
constexpr QueryMember checked_query_field(std::string_view name, unsigned flags = 0) {
  using C = typename detail::MemberOf<Ptr>::Class;
  using M = typename detail::MemberOf<Ptr>::Type;
  using V = typename detail::HeldType<M>::type;
  return QueryMember{
      name,
      flags | kChecked | (detail::is_optional<M>::value ? kOptional : 0u),
      [](std::string_view value, std::string_view field, void* o) {
        static_cast<C*>(o)->*Ptr = detail::read_checked<V>(value, field, Refusal(value));
      },
      &type_doc<M>,
  };
}
template <auto Ptr, RoadRefusal Refusal = &shared_refusal>
constexpr QueryMember date_query_field(std::string_view name, unsigned flags = 0) {
  static_assert(std::is_same_v<typename detail::HeldType<typename detail::MemberOf<Ptr>::Type>::type, core::Date>);
  return checked_query_field<Ptr, Refusal>(name, flags);
}
template <auto Ptr, RoadRefusal Refusal = &shared_refusal>
constexpr QueryMember amount_query_field(std::string_view name, unsigned flags = 0) {
  static_assert(std::is_same_v<typename detail::HeldType<typename detail::MemberOf<Ptr>::Type>::type, core::Decimal>);
  return checked_query_field<Ptr, Refusal>(name, flags);
}

// A query member read as its own type whose values are documented as those of Doc, as
// documented_as does for a body member (json/record.h).
template <class Doc>
constexpr QueryMember documented_as(QueryMember member) {
  member.type = (member.flags & kOptional) ? &type_doc<std::optional<Doc>> : &type_doc<Doc>;
  return member;
}

template <class T>
T read_query(std::string_view raw) {
  static_assert(std::size(QueryRecord<T>::members) <= kMaxMembers);
  T value{};
  read_query_record(raw, QueryRecord<T>::members, &value);
  return value;
}

}  // namespace brevanto::json
