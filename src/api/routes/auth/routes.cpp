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
      .post("/users", needs_installation("admin.users"), create_user)
      .put("/users/update", needs_installation("admin.users"), update_user)
      .put("/users/groups", needs_installation("admin.users"), set_user_groups)
      .del("/users/delete", needs_installation("admin.users"), delete_user, reads<json::IdQuery<json::OptText>>())
      .put("/users/password", needs_installation("admin.users"), set_user_password)
      .put("/users/reset-password", needs_installation("admin.users"), reset_user_password)
      .put("/users/reset-totp", needs_installation("admin.users"), reset_user_totp)
      .put("/users/companies", needs_installation("admin.users"), set_user_companies)
      .put("/change-own-password", kAnyUser, change_own_password)
      .put("/change-own-locale", kAnyUser, change_own_locale)
      .get("/api-keys", needs_installation("admin.api_keys"), list_api_keys, reads<json::CompanyQuery>())
      .post("/api-keys", needs_installation("admin.api_keys"), create_api_key)
      .del("/api-keys/revoke", needs_installation("admin.api_keys"), revoke_api_key, reads<json::IdQuery<json::OptText>>())
      .post("/forgot-password", kPublic, forgot_password)
      .post("/reset-password-token", kPublic, reset_password_with_token)
      .post("/totp/setup", kAnyUser, totp_setup)
      .post("/totp/verify", kAnyUser, totp_verify)
      .post("/totp/disable", kAnyUser, totp_disable)
      .post("/totp/login", kPublic, totp_login, reads<TotpLoginBody>())
      .post("/invite-client", needs_installation("admin.users"), invite_client)
      .post("/accept-invite", kPublic, accept_invite)
      .get("/invite-info", kPublic, invite_info);
  return group;
}

}  // namespace brevanto::api
