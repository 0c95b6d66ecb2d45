#pragma once
// The bodies of the first-run setup and the login, which their routes name.

#include <optional>
#include <string>

#include "json/record.h"

namespace brevanto::api {

struct SetupBody {
  std::string username;
  std::string password;
  std::optional<std::string> display_name;
};

struct LoginRequest {
  std::string username;
  std::string password;
};

struct TotpLoginBody {
  std::string session_id;
  std::string code;
};

}  // namespace brevanto::api

namespace brevanto::json {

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

}  // namespace brevanto::json
