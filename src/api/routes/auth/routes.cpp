#include "api/routes/auth/routes.h"

#include "api/routes/auth/handlers.h"

namespace brevanto::api {

RouteGroup auth_routes() {
  RouteGroup group;
  group.post("/login", login)
      .post("/logout", logout)
      .get("/me", session_info)
      .get("/check", session_info)
      .get("/mode", auth_mode)
      .post("/auto-login", auto_login)
      .get("/needs-setup", check_needs_setup)
      .post("/setup", first_run_setup)
      .get("/users", list_users)
      .post("/users", create_user)
      .put("/users/update", update_user)
      .put("/users/groups", set_user_groups)
      .del("/users/delete", delete_user)
      .put("/users/password", set_user_password)
      .put("/users/reset-password", reset_user_password)
      .put("/users/companies", set_user_companies)
      .put("/change-own-password", change_own_password)
      .put("/change-own-locale", change_own_locale)
      .get("/api-keys", list_api_keys)
      .post("/api-keys", create_api_key)
      .del("/api-keys/revoke", revoke_api_key)
      .post("/forgot-password", forgot_password)
      .post("/reset-password-token", reset_password_with_token)
      .post("/totp/setup", totp_setup)
      .post("/totp/verify", totp_verify)
      .post("/totp/disable", totp_disable)
      .post("/totp/login", totp_login)
      .post("/invite-client", invite_client)
      .post("/accept-invite", accept_invite)
      .get("/invite-info", invite_info);
  return group;
}

}  // namespace brevanto::api
