// Logout, the current user (served at /me and /check) and the mode probe.

#include "access/authentication.h"
#include "api/app_state.h"
#include "api/guards.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"

namespace brevanto::api {

Reply logout(RequestContext& ctx) {
  if (auto token = session_token(ctx.request.headers)) access::end_session(ctx.app().storage, *token);
  return Reply::json(200, R"({"status":"ok"})");
}

Reply session_info(RequestContext& ctx) {
  const auto info = access::session_info(ctx.app().storage, require_session_token(ctx.request.headers));
  json::Writer w;
  w.begin_object();
  w.key("valid");
  w.boolean(true);
  w.key("user_id");
  w.string(info.user_id);
  w.key("username");
  w.string(info.username);
  w.key("display_name");
  w.string(info.display_name);
  w.key("groups");
  w.begin_array();
  for (const auto& name : info.groups) w.string(name);
  w.end_array();
  w.key("locale");
  w.string(info.locale);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply auth_mode(RequestContext& ctx) {
  return Reply::json(200, ctx.app().single_user ? R"({"mode":"single_user"})" : R"({"mode":"multi_user"})");
}

}  // namespace brevanto::api
