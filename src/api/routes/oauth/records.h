/*
 * Defines the plain records of the single sign-on requests and, in the json namespace, the tables
 * that tie their members to the names used on the wire. The handlers parse into these records and
 * the registrations name them as input, so both work from one definition.
 */
#pragma once
// The query and body records of the single sign-on routes, which their registrations name.

#include <optional>
#include <string>

#include "json/query.h"
#include "json/record.h"

namespace brevanto::api {

struct OAuthCallbackQuery {
  std::string code;
  // Absent is not an error here: the callback passes an empty text on to complete_login.
  std::optional<std::string> state;
};

struct OAuthLoginQuery {
  std::string provider;
  // When absent, the login falls back to this server's own callback address.
  std::optional<std::string> redirect_uri;
};

struct SaveProviderBody {
  std::string id;
  std::string name;
  bool enabled = false;
  std::string issuer_url;
  std::string client_id;
  std::string client_secret;
  // The optional members keep "not given" apart from a given value; the save handler passes them
  // on without filling in a default.
  std::optional<std::string> scopes;
  std::optional<bool> auto_create_users;
  std::optional<std::string> default_role;
};

}  // namespace brevanto::api

namespace brevanto::json {

template <>
struct QueryRecord<api::OAuthCallbackQuery> {
  using T = api::OAuthCallbackQuery;
  static constexpr QueryMember members[] = {query_field<&T::code>("code"), query_field<&T::state>("state")};
};

template <>
struct QueryRecord<api::OAuthLoginQuery> {
  using T = api::OAuthLoginQuery;
  static constexpr QueryMember members[] = {query_field<&T::provider>("provider"),
                                            query_field<&T::redirect_uri>("redirect_uri")};
};

template <>
struct JsonRecord<api::SaveProviderBody> {
  using T = api::SaveProviderBody;
  static constexpr std::string_view name = "SaveProviderBody";
  // The table is written by hand, so a member added to the struct needs an entry here as well to
  // get its JSON name.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::name>("name"),
      field<&T::enabled>("enabled"),
      field<&T::issuer_url>("issuer_url"),
      field<&T::client_id>("client_id"),
      field<&T::client_secret>("client_secret"),
      field<&T::scopes>("scopes"),
      field<&T::auto_create_users>("auto_create_users"),
      field<&T::default_role>("default_role"),
  };
};

}  // namespace brevanto::json
