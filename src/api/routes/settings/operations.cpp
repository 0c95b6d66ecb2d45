/*
 * Answers questions about the running server, restarts it, and looks up a company's country
 * profile. The access differs per route, from public for the version to an installation permission
 * for the restart.
 */
#include "api/routes/settings/operations.h"

#include <variant>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "core/version.h"
#include "json/shared_queries.h"
#include "ops/restart.h"
#include "ops/wire.h"

namespace brevanto::api {
namespace {

// Answered only once the helper that starts the server again runs; the process ends 500 ms
// later.
Reply restart_app(RequestContext& ctx) {
  // This has to come before the restart, which is already under way when the call below returns.
  require_installation_permission(ctx.app(), ctx.request.headers, "admin.users");
  ops::restart_server();
  return json_reply(ops::Restarting{});
}

Reply version(RequestContext&) { return json_reply(ops::VersionReply{std::string(kVersion)}); }

Reply check_for_update(RequestContext& ctx) {
  const ops::UpdateCheck check = ops::check_for_update(ctx.app().storage, ops::update_check_options_from_env());
  // The outcomes are different record types, and the generic lambda serialises whichever one the
  // variant holds. A new alternative needs no branch here, but it does need a place in the answers
  // list of the route below.
  return std::visit([](const auto& answer) { return json_reply(answer); }, check);
}

// The setting is read for the company the authentication layer admitted; the answer names the
// company as the query gave it.
Reply country_profile(RequestContext& ctx) {
  const auto q = query<json::CompanyQuery>(ctx);
  // Without a company_id in the query the answer names "default", whatever ctx.company holds.
  return json_reply(ops::company_country_profile(ctx.app().storage, ctx.company, q.company_id.value_or("default")));
}

}  // namespace

// The restart permission appears on the route and again in the handler; a change to one has to be
// made to the other.
RouteGroup settings_operations_routes() {
  RouteGroup group;
  group
      .post("/restart", needs_installation("admin.users"), restart_app,
            operation("restartServer", "End the server and have it started again")
                .answers<ops::Restarting>()
                .refuses(401, "an API key, which may not restart the server: the route needs a session "
                              "(error.auth.invalid_session)"))
      .get("/version", kPublic, version,
           operation("getVersion", "The version of the running server").answers<ops::VersionReply>())
      .get("/version-check", kAnyUser, check_for_update,
           operation("checkForUpdate", "Whether a newer version is published")
               .answers<ops::UpdateCheckOff, ops::UpdateCheckFailed, ops::UpdateCheckDone>())
      .get("/country-profile", kMember, country_profile,
           operation("getCountryProfile", "The country profile of the company's books")
               .reads<json::CompanyQuery>()
               .answers<ops::CountryProfileAnswer>());
  return group;
}

}  // namespace brevanto::api
