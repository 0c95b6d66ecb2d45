// A logged-in user changes the own password and the own locale (the rules are
// access/own_account.h).

#include "access/own_account.h"
#include "access/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"

namespace brevanto::api {

// The account comes from the session token in the headers, not from a field of the body, so a
// caller cannot name somebody else. The current password goes along to the use case as well.
Reply change_own_password(RequestContext& ctx) {
  const auto body = json_body<ChangeOwnPasswordBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  access::change_own_password(storage, require_session_token(ctx.request.headers), body.current_password,
                              body.new_password);
  return json_reply(json::StatusReply<"password_changed">{});
}

// The reply is built from what the use case returns, not from the locale in the body.
Reply change_own_locale(RequestContext& ctx) {
  const auto body = json_body<ChangeLocaleBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  return json_reply(
      access::LocaleChanged{access::change_own_locale(storage, require_session_token(ctx.request.headers), body.locale)});
}

}  // namespace brevanto::api
