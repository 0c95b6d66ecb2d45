#include "api/routes/demo/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "demo/seed.h"
#include "demo/wire.h"

namespace brevanto::api {
namespace {

Reply seed_demo(RequestContext& ctx) {
  const auto body = json_body<demo::SeedBody>(ctx);
  const std::string user = require_installation_permission(ctx.app(), ctx.request.headers, "admin.settings");
  // Trimmed, blank as "default", and refused (error.access_denied.company) when the caller may
  // not use it, the way the request's own company is judged.
  const std::string company = request_company_context(ctx, body.company_id);
  const demo::DemoSeedCounts counts = demo::seed_demo_company(ctx.app().storage, company, body.wipe_existing, user);
  return Reply::json(200, demo::seed_reply_json(company, counts));
}

}  // namespace

RouteGroup demo_routes() {
  RouteGroup group;
  group.post("/seed", needs_installation("admin.settings"), seed_demo, reads<demo::SeedBody>());
  return group;
}

}  // namespace brevanto::api
