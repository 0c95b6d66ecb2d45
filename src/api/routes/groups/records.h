/*
 * Holds two request bodies of the group changes and, for each, the JsonRecord specialisation that
 * lists its members under their JSON names. read_change takes the struct as its template argument
 * and reads the body through that list.
 */
#pragma once
// The bodies of the group changes, which their routes name.

#include <optional>
#include <string>
#include <vector>

#include "json/record.h"

namespace brevanto::api {

struct SetPermissionsPayload {
  // When absent, read_change falls back to the query's company and then to "default".
  std::optional<std::string> company_id;
  std::string group_id;
  std::vector<std::string> permissions;
};

struct UserGroupPayload {
  std::optional<std::string> company_id;
  std::string group_id;
  std::string user_id;
};

}  // namespace brevanto::api

namespace brevanto::json {

template <>
struct JsonRecord<api::SetPermissionsPayload> {
  using T = api::SetPermissionsPayload;
  static constexpr std::string_view name = "SetPermissionsPayload";
  // A member added to the struct needs an entry here too, as the JSON layer knows the fields by
  // this list.
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::group_id>("group_id"),
                                           field<&T::permissions>("permissions")};
};

template <>
struct JsonRecord<api::UserGroupPayload> {
  using T = api::UserGroupPayload;
  static constexpr std::string_view name = "UserGroupPayload";
  static constexpr MemberDesc members[] = {field<&T::company_id>("company_id"), field<&T::group_id>("group_id"),
                                           field<&T::user_id>("user_id")};
};

}  // namespace brevanto::json
