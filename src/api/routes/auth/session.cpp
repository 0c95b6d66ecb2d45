// Logout, the current user (served at /me and /check) and the mode probe.

#include "access/store.h"
#include "api/app_state.h"
#include "api/permissions/checks.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"
#include "core/error.h"

namespace brevanto::api {

Reply logout(RequestContext& ctx) {
  if (auto token = session_token(ctx.request.headers)) {
    try {
      auto conn = ctx.app().storage.acquire();
      storage::execute(*conn, "DELETE FROM sessions WHERE id = ?1", *token);
    } catch (const std::exception&) {
      // The session ends at its expiry instead; the client forgets it now.
    }
  }
  return Reply::json(200, R"({"status":"ok"})");
}

Reply session_info(RequestContext& ctx) {
  auto token = session_token(ctx.request.headers);
  if (!token) throw core::DomainError::auth_failed("error.auth.no_session");
  struct Found {
    std::string user_id, expires_at, username, display_name, locale;
    bool verified, active;
  };
  std::optional<Found> found;
  {
    auto conn = ctx.app().storage.acquire();
    storage::query(
        *conn,
        "SELECT s.user_id, s.expires_at, s.verified, u.username, u.display_name, u.active, u.locale "
        "FROM sessions s JOIN users u ON s.user_id = u.id WHERE s.id = ?1",
        [&](const storage::Row& row) {
          found = Found{row.text("user_id"),
                        row.text("expires_at"),
                        row.text("username"),
                        row.text("display_name"),
                        row.opt_text("locale").value_or("nl-NL"),
                        row.opt_integer("verified").value_or(1) != 0,
                        row.integer("active") != 0};
        },
        *token);
  }
  if (!found) throw core::DomainError::auth_failed("error.auth.invalid_session");
  if (found->expires_at < access::now_rfc3339()) throw core::DomainError::auth_failed("error.auth.session_expired");
  if (!found->active) throw core::DomainError::auth_failed("error.auth.account_deactivated");
  if (!found->verified) throw core::DomainError::auth_failed("error.auth.2fa_required");

  json::Writer w;
  w.begin_object();
  w.key("valid");
  w.boolean(true);
  w.key("user_id");
  w.string(found->user_id);
  w.key("username");
  w.string(found->username);
  w.key("display_name");
  w.string(found->display_name);
  w.key("groups");
  w.begin_array();
  for (const auto& name : user_group_names(ctx.app().storage, found->user_id)) w.string(name);
  w.end_array();
  w.key("locale");
  w.string(found->locale);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply auth_mode(RequestContext& ctx) {
  return Reply::json(200, ctx.app().single_user ? R"({"mode":"single_user"})" : R"({"mode":"multi_user"})");
}

}  // namespace brevanto::api
