// A logged-in user changes the own password and the own locale (the rules are
// access/own_account.h).

#include "access/own_account.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"

namespace brevanto::api {

Reply change_own_password(RequestContext& ctx) {
  const auto body = json_body<ChangeOwnPasswordBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  access::change_own_password(storage, require_session_token(ctx.request.headers), body.current_password,
                              body.new_password);
  return Reply::json(200, R"({"status":"password_changed"})");
}

Reply change_own_locale(RequestContext& ctx) {
  const auto body = json_body<ChangeLocaleBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string locale =
      access::change_own_locale(storage, require_session_token(ctx.request.headers), body.locale);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("ok");
  w.key("locale");
  w.string(locale);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
