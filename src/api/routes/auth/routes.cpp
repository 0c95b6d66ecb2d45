#include "api/routes/auth/routes.h"

#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"
#include "json/shared_queries.h"

namespace brevanto::api {

RouteGroup auth_routes() {
  RouteGroup group;
  group.post("/login", kPublic, login, reads<LoginRequest>())
      .post("/logout", kAnyUser, logout)
      .get("/me", kAnyUser, session_info)
      .get("/check", kAnyUser, session_info)
      .get("/mode", kPublic, auth_mode)
      .post("/auto-login", kPublic, auto_login)
      .get("/needs-setup", kPublic, check_needs_setup)
      .post("/setup", kPublic, first_run_setup, reads<SetupBody>())
      .get("/users", needs_installation("admin.users"), list_users)
      .post("/users", needs_installation("admin.users"), create_user, reads<CreateUserBody>())
      .put("/users/update", needs_installation("admin.users"), update_user, reads<UpdateUserBody>())
      .put("/users/groups", needs_installation("admin.users"), set_user_groups, reads<SetUserGroupsBody>())
      .del("/users/delete", needs_installation("admin.users"), delete_user, reads<json::IdQuery<json::OptText>>())
      .put("/users/password", needs_installation("admin.users"), set_user_password, reads<ChangePasswordBody>())
      .put("/users/reset-password", needs_installation("admin.users"), reset_user_password, reads<AdminResetPasswordBody>())
      .put("/users/reset-totp", needs_installation("admin.users"), reset_user_totp, reads<AdminResetPasswordBody>())
      .put("/users/companies", needs_installation("admin.users"), set_user_companies, reads<SetCompaniesBody>())
      .put("/change-own-password", kAnyUser, change_own_password, reads<ChangeOwnPasswordBody>())
      .put("/change-own-locale", kAnyUser, change_own_locale, reads<ChangeLocaleBody>())
      .get("/api-keys", needs_installation("admin.api_keys"), list_api_keys, reads<json::CompanyQuery>())
      .post("/api-keys", needs_installation("admin.api_keys"), create_api_key, reads<CreateApiKeyBody>())
      .del("/api-keys/revoke", needs_installation("admin.api_keys"), revoke_api_key, reads<json::IdQuery<json::OptText>>())
      .post("/forgot-password", kPublic, forgot_password, reads<ForgotPasswordBody>())
      .post("/reset-password-token", kPublic, reset_password_with_token, reads<ResetPasswordTokenBody>())
      .post("/totp/setup", kAnyUser, totp_setup)
      .post("/totp/verify", kAnyUser, totp_verify, reads<TotpVerifyBody>())
      .post("/totp/disable", kAnyUser, totp_disable, reads<TotpDisableBody>())
      .post("/totp/login", kPublic, totp_login, reads<TotpLoginBody>())
      .post("/invite-client", needs_installation("admin.users"), invite_client, reads<InviteClientBody>())
      .post("/accept-invite", kPublic, accept_invite, reads<AcceptInviteBody>())
      .get("/invite-info", kPublic, invite_info, reads<InviteInfoQuery>());
  return group;
}

}  // namespace brevanto::api
