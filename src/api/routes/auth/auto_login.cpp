// Automatic login in single-user mode: a session of the oldest active administrator without
// a password. Served to clients on this machine only: a single-user installation that is
// reachable over the network must not hand its administrator to anyone who asks.

#include "access/store.h"
#include "api/app_state.h"
#include "audit/writer.h"
#include "api/log.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"
#include "core/error.h"

namespace brevanto::api {

Reply auto_login(RequestContext& ctx) {
  const AppState& app = ctx.app();
  const storage::SqliteStorage& storage = app.storage;
  if (!app.single_user) throw core::DomainError::auth_failed("error.auth.single_user_disabled");
  const std::string ip = client_ip(ctx.request);
  if (!is_loopback_address(ip)) {
    module_logger(kAuthLogTarget)->warn("Automatic login refused for non-local client {}", ip);
    throw core::DomainError::auth_failed("error.auth.single_user_local_only");
  }

  std::optional<SessionUser> admin;
  bool totp_enabled = false;
  {
    auto conn = storage.acquire();
    storage::query(
        *conn,
        "SELECT u.id, u.username, u.display_name, u.locale, u.totp_enabled FROM users u "
        "WHERE u.active = 1 AND EXISTS (SELECT 1 FROM user_groups ug JOIN groups g "
        "ON g.company_id = ug.company_id AND g.id = ug.group_id WHERE ug.user_id = u.id AND g.name = 'Admin' AND g.is_system = 1) "
        "ORDER BY u.created_at ASC LIMIT 1",
        [&](const storage::Row& row) {
          admin = SessionUser{row.text("id"), row.text("username"), row.text("display_name"), {}, {},
                              row.opt_text("locale").value_or("nl-NL")};
          totp_enabled = row.opt_integer("totp_enabled").value_or(0) != 0;
        });
  }
  if (!admin) throw core::DomainError::auth_failed("error.auth.no_admin_user");
  // A second factor is never skipped.
  if (totp_enabled) throw core::DomainError::auth_failed("error.auth.single_user_totp_blocked");

  app.login_limiter->reset(ip);
  app.login_limiter->reset("user:" + admin->username);
  try {
    auto conn = storage.acquire();
    storage::execute(*conn, "UPDATE users SET failed_login_attempts = 0, locked_until = NULL WHERE id = ?1",
                     admin->id);
  } catch (const std::exception&) {
  }
  const std::string session_id = open_session(storage, admin->id, true);
  admin->companies = access::linked_companies(storage, admin->id);
  audit::insert_audit_log(storage, "system", "login_single_user", "user", admin->id, admin->username + ", ip=" + ip);
  admin->groups = user_group_names(storage, admin->id);
  return Reply::json(200, session_answer(session_id, *admin));
}

}  // namespace brevanto::api
