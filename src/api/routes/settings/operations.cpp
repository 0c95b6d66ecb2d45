#include "api/routes/settings/operations.h"

#include <variant>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "core/version.h"
#include "json/shared_queries.h"
#include "ops/restart.h"
#include "ops/wire.h"

namespace brevanto::api {
namespace {

// Answered only once the helper that starts the server again runs; the process ends 500 ms
// later.
Reply restart_app(RequestContext& ctx) {
  require_installation_permission(ctx.app(), ctx.request.headers, "admin.users");
  ops::restart_server();
  return Reply::json(200,
                     R"({"status":"restarting","message":"Server-proces sluit af; zelf-respawn-helper is gestart. )"
                     R"(UI ververst zichzelf zodra de server weer reageert."})");
}

Reply version(RequestContext&) { return Reply::json(200, std::string(R"({"current":")") + kVersion + R"("})"); }

Reply check_for_update(RequestContext& ctx) {
  const ops::UpdateCheck check = ops::check_for_update(ctx.app().storage, ops::update_check_options_from_env());
  return std::visit([](const auto& answer) { return Reply::json(200, json::to_json(answer)); }, check);
}

// The setting is read for the company the authentication layer admitted; the answer names the
// company as the query gave it.
Reply country_profile(RequestContext& ctx) {
  const auto q = query<json::CompanyQuery>(ctx);
  return Reply::json(200, json::to_json(ops::company_country_profile(ctx.app().storage, ctx.company,
                                                                     q.company_id.value_or("default"))));
}

}  // namespace

RouteGroup settings_operations_routes() {
  RouteGroup group;
  group.post("/restart", needs_installation("admin.users"), restart_app);
  group.get("/version", kPublic, version);
  group.get("/version-check", kAnyUser, check_for_update);
  group.get("/country-profile", kMember, country_profile, reads<json::CompanyQuery>());
  return group;
}

}  // namespace brevanto::api
