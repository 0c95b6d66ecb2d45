/*
 * Plain records that carry request input to the handlers, each paired further down with a
 * description that ties its members to their names on the wire. The records hold data only; rules
 * such as password strength or who may act are not expressed here. A std::optional member lets a
 * handler tell a value that was not given from an empty or false one. A new member has to be added
 * in both places, since the description lists the members by hand.
 */
#pragma once
// The query and body records of the authentication routes, which their registrations name.

#include <optional>
#include <string>
#include <vector>

#include "json/query.h"
#include "json/record.h"

namespace brevanto::api {

// The same credentials as a login, plus an optional name to show.
struct SetupBody {
  std::string username;
  std::string password;
  std::optional<std::string> display_name;
};

struct LoginRequest {
  std::string username;
  std::string password;
};

// Carries no user name or password: the session id is what links the code to a login.
struct TotpLoginBody {
  std::string session_id;
  std::string code;
};

struct CreateUserBody {
  std::string username;
  std::string password;
  std::string display_name;
  // Optional, so that no list at all can be told from an empty list; groups below makes no such
  // difference.
  std::optional<std::vector<std::string>> companies;
  std::vector<std::string> groups;
};

// Apart from the id the members are optional, so a request can name just what it wants to change.
struct UpdateUserBody {
  std::string id;
  std::optional<std::string> display_name;
  // Three states: true, false and not given. A plain bool would make a request that only changes
  // the email look like one that also sets this flag.
  std::optional<bool> active;
  std::optional<std::string> email;
};

struct SetUserGroupsBody {
  std::string user_id;
  // Group membership is kept per company, and this says which company the groups are meant for.
  std::optional<std::string> company_id;
  std::vector<std::string> groups;
};

// Unlike in CreateUserBody the list is not optional, so an empty list cannot be told from a
// missing one once it is in this record.
struct SetCompaniesBody {
  std::string user_id;
  std::vector<std::string> companies;
};

// Names another account by its id and asks for no current password, in contrast to
// ChangeOwnPasswordBody.
struct ChangePasswordBody {
  std::string user_id;
  std::string new_password;
};

// Names the user whose password or second factor is reset.
struct AdminResetPasswordBody {
  std::string user_id;
};

// Has no user id, so the account has to come from the caller's own login and cannot be chosen in
// the body.
struct ChangeOwnPasswordBody {
  std::string current_password;
  std::string new_password;
};

struct ChangeLocaleBody {
  std::string locale;
};

struct CreateApiKeyBody {
  std::string name;
  std::string company_id;
  // Passed on to access::create_api_key as it is, next to the id of the caller who makes the key.
  std::optional<std::string> user_id;
};

struct ForgotPasswordBody {
  std::string email;
};

// The token takes the place of a user id: it alone has to lead to the account.
struct ResetPasswordTokenBody {
  std::string token;
  std::string new_password;
};

struct TotpVerifyBody {
  std::string code;
};

// Asks for the password, where TotpVerifyBody asks for a code.
struct TotpDisableBody {
  std::string password;
};

struct InviteClientBody {
  std::string company_id;
  std::string email;
  std::string display_name;
  // Group ids, not names, and optional like the companies of CreateUserBody.
  std::optional<std::vector<std::string>> group_ids;
};

// Repeats neither the company nor the email of the invitation, so these have to be found through
// the token.
struct AcceptInviteBody {
  std::string token;
  std::string password;
};

struct InviteInfoQuery {
  std::string token;
};

}  // namespace brevanto::api

namespace brevanto::json {

// The pattern for all the descriptions below: T shortens the member pointers, and each field pairs
// a pointer with its wire name. Renaming a C++ member without its pointer fails to compile, but a
// changed string compiles and silently changes what clients must send.
template <>
struct JsonRecord<api::SetupBody> {
  using T = api::SetupBody;
  static constexpr std::string_view name = "SetupBody";
  static constexpr MemberDesc members[] = {
      field<&T::username>("username"), field<&T::password>("password"), field<&T::display_name>("display_name")};
};

template <>
struct JsonRecord<api::LoginRequest> {
  using T = api::LoginRequest;
  static constexpr std::string_view name = "LoginRequest";
  static constexpr MemberDesc members[] = {field<&T::username>("username"), field<&T::password>("password")};
};

template <>
struct JsonRecord<api::TotpLoginBody> {
  using T = api::TotpLoginBody;
  static constexpr std::string_view name = "TotpLoginBody";
  static constexpr MemberDesc members[] = {field<&T::session_id>("session_id"), field<&T::code>("code")};
};

template <>
struct JsonRecord<api::CreateUserBody> {
  using T = api::CreateUserBody;
  static constexpr std::string_view name = "CreateUserBody";
  static constexpr MemberDesc members[] = {
      field<&T::username>("username"),         field<&T::password>("password"),
      field<&T::display_name>("display_name"), field<&T::companies>("companies"),
      field<&T::groups>("groups", kDefaulted),
  };
};

template <>
struct JsonRecord<api::UpdateUserBody> {
  using T = api::UpdateUserBody;
  static constexpr std::string_view name = "UpdateUserBody";
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::display_name>("display_name"),
      field<&T::active>("active"),
      field<&T::email>("email"),
  };
};

template <>
struct JsonRecord<api::SetUserGroupsBody> {
  using T = api::SetUserGroupsBody;
  static constexpr std::string_view name = "SetUserGroupsBody";
  // The groups carry no kDefaulted here, unlike in CreateUserBody.
  static constexpr MemberDesc members[] = {field<&T::user_id>("user_id"), field<&T::company_id>("company_id"),
                                           field<&T::groups>("groups")};
};

template <>
struct JsonRecord<api::SetCompaniesBody> {
  using T = api::SetCompaniesBody;
  static constexpr std::string_view name = "SetCompaniesBody";
  static constexpr MemberDesc members[] = {field<&T::user_id>("user_id"), field<&T::companies>("companies")};
};

template <>
struct JsonRecord<api::ChangePasswordBody> {
  using T = api::ChangePasswordBody;
  static constexpr std::string_view name = "ChangePasswordBody";
  static constexpr MemberDesc members[] = {field<&T::user_id>("user_id"), field<&T::new_password>("new_password")};
};

template <>
struct JsonRecord<api::AdminResetPasswordBody> {
  using T = api::AdminResetPasswordBody;
  static constexpr std::string_view name = "AdminResetPasswordBody";
  static constexpr MemberDesc members[] = {field<&T::user_id>("user_id")};
};

template <>
struct JsonRecord<api::ChangeOwnPasswordBody> {
  using T = api::ChangeOwnPasswordBody;
  static constexpr std::string_view name = "ChangeOwnPasswordBody";
  static constexpr MemberDesc members[] = {field<&T::current_password>("current_password"),
                                           field<&T::new_password>("new_password")};
};

template <>
struct JsonRecord<api::ChangeLocaleBody> {
  using T = api::ChangeLocaleBody;
  static constexpr std::string_view name = "ChangeLocaleBody";
  static constexpr MemberDesc members[] = {field<&T::locale>("locale")};
};

template <>
struct JsonRecord<api::CreateApiKeyBody> {
  using T = api::CreateApiKeyBody;
  static constexpr std::string_view name = "CreateApiKeyBody";
  static constexpr MemberDesc members[] = {
      field<&T::name>("name"), field<&T::company_id>("company_id"), field<&T::user_id>("user_id")};
};

template <>
struct JsonRecord<api::ForgotPasswordBody> {
  using T = api::ForgotPasswordBody;
  static constexpr std::string_view name = "ForgotPasswordBody";
  static constexpr MemberDesc members[] = {field<&T::email>("email")};
};

template <>
struct JsonRecord<api::ResetPasswordTokenBody> {
  using T = api::ResetPasswordTokenBody;
  static constexpr std::string_view name = "ResetPasswordTokenBody";
  static constexpr MemberDesc members[] = {field<&T::token>("token"), field<&T::new_password>("new_password")};
};

template <>
struct JsonRecord<api::TotpVerifyBody> {
  using T = api::TotpVerifyBody;
  static constexpr std::string_view name = "TotpVerifyBody";
  static constexpr MemberDesc members[] = {field<&T::code>("code")};
};

template <>
struct JsonRecord<api::TotpDisableBody> {
  using T = api::TotpDisableBody;
  static constexpr std::string_view name = "TotpDisableBody";
  static constexpr MemberDesc members[] = {field<&T::password>("password")};
};

template <>
struct JsonRecord<api::InviteClientBody> {
  using T = api::InviteClientBody;
  static constexpr std::string_view name = "InviteClientBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::email>("email"),
      field<&T::display_name>("display_name"),
      field<&T::group_ids>("group_ids"),
  };
};

template <>
struct JsonRecord<api::AcceptInviteBody> {
  using T = api::AcceptInviteBody;
  static constexpr std::string_view name = "AcceptInviteBody";
  static constexpr MemberDesc members[] = {field<&T::token>("token"), field<&T::password>("password")};
};

// A QueryRecord, not a JsonRecord: the token is read from the query string, so it is described
// with query_field, and no record name is given.
template <>
struct QueryRecord<api::InviteInfoQuery> {
  using T = api::InviteInfoQuery;
  static constexpr QueryMember members[] = {query_field<&T::token>("token")};
};
}  // namespace brevanto::json
