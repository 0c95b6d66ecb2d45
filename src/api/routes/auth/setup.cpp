// First-run setup: while no user exists, the first administrator can be made (linked to
// company "default" and a member of its system group "Admin"). It does not log in.

#include "access/first_admin.h"
#include "access/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"

namespace brevanto::api {

Reply check_needs_setup(RequestContext& ctx) {
  return json_reply(access::SetupNeeded{access::needs_setup(ctx.app().storage)});
}

Reply first_run_setup(RequestContext& ctx) {
  const auto body = json_body<SetupBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  return json_reply(
      access::FirstAdminMade{access::first_run_setup(storage, body.username, body.password, body.display_name)});
}

}  // namespace brevanto::api
