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
      .get("/api-keys", list_api_keys)
      .post("/api-keys", create_api_key)
      .del("/api-keys/revoke", revoke_api_key)
      .post("/totp/setup", totp_setup)
      .post("/totp/verify", totp_verify)
      .post("/totp/disable", totp_disable)
      .post("/totp/login", totp_login);
  return group;
}

}  // namespace brevanto::api
