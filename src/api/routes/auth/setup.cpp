// First-run setup: while no user exists, the first administrator can be made (linked to
// company "default" and a member of its system group "Admin"). It does not log in.

#include "access/first_admin.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/routes/auth/bodies.h"
#include "api/routes/auth/handlers.h"
#include "api/routes/auth/identity.h"

namespace brevanto::api {

Reply check_needs_setup(RequestContext& ctx) {
  return Reply::json(200, access::needs_setup(ctx.app().storage) ? R"({"needs_setup":true})"
                                                                 : R"({"needs_setup":false})");
}

Reply first_run_setup(RequestContext& ctx) {
  const auto body = json_body<SetupBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string username = access::first_run_setup(storage, body.username, body.password, body.display_name);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("created");
  w.key("username");
  w.string(username);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
