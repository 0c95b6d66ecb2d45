#pragma once
// Reply records that many route groups share: a list under "items", a bare status, the
// answers of a creation, and the form of the error reply.
//
//   using UserList = json::Items<access::UserInfo, "UserList">;   // {"items":[...]}
//   json::StatusReply<"deleted">{}                                  // {"status":"deleted"}

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "json/record.h"

namespace brevanto::json {

// {"items": [...]}, documented as the component Name.
template <class T, detail::FixedText Name>
struct Items {
  std::vector<T> items;
};

// {"status": Text}, documented as "Status" and Text in upper camel case ("StatusPasswordChanged").
template <detail::FixedText Text>
struct StatusReply {};

// {"status": "created", "id": ...}
struct Created {
  std::string id;
};

// {"id": ..., "status": "created"}
struct IdCreated {
  std::string id;
};

// The form of the error reply {"error", "error_key", "error_params"} (api/error_reply.h
// writes it), for the reference and for replies that carry one.
struct ErrorReply {
  std::string error;
  std::string error_key;
  nlohmann::ordered_json error_params;
};

// Documents a free member that holds a JSON object.
struct FreeObject {};
template <>
struct JsonCustom<FreeObject> {
  static constexpr std::string_view schema = R"({"type":"object"})";
};

namespace detail {

constexpr bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }

// Prefix, then Text without its underscores, each word's first letter in upper case.
template <FixedText Prefix, FixedText Text>
struct CamelName {
  static constexpr std::size_t size = [] {
    std::size_t n = Prefix.view().size();
    for (char c : Text.view()) n += c == '_' ? 0 : 1;
    return n;
  }();
  static constexpr std::array<char, size> chars = [] {
    std::array<char, size> out{};
    std::size_t at = 0;
    for (char c : Prefix.view()) out[at++] = c;
    bool word_start = true;
    for (char c : Text.view()) {
      if (c == '_') {
        word_start = true;
        continue;
      }
      out[at++] = word_start && is_lower_letter(c) ? static_cast<char>(c - 'a' + 'A') : c;
      word_start = false;
    }
    return out;
  }();
  static constexpr std::string_view view{chars.data(), size};
};

}  // namespace detail

template <class T, detail::FixedText Name>
struct JsonRecord<Items<T, Name>> {
  using R = Items<T, Name>;
  static constexpr std::string_view name = Name.view();
  static constexpr MemberDesc members[] = {field<&R::items>("items")};
};

template <detail::FixedText Text>
struct JsonRecord<StatusReply<Text>> {
  static constexpr std::string_view name = detail::CamelName<"Status", Text>::view;
  static constexpr MemberDesc members[] = {constant<Text>("status")};
};

template <>
struct JsonRecord<Created> {
  using T = Created;
  static constexpr std::string_view name = "Created";
  static constexpr MemberDesc members[] = {constant<"created">("status"), field<&T::id>("id")};
};

template <>
struct JsonRecord<IdCreated> {
  using T = IdCreated;
  static constexpr std::string_view name = "IdCreated";
  static constexpr MemberDesc members[] = {field<&T::id>("id"), constant<"created">("status")};
};

template <>
struct JsonRecord<ErrorReply> {
  using T = ErrorReply;
  static constexpr std::string_view name = "Error";
  static constexpr MemberDesc members[] = {
      written<&T::error>("error"),
      written<&T::error_key>("error_key"),
      documented_as<FreeObject>(written<&T::error_params>("error_params")),
  };
};

}  // namespace brevanto::json
