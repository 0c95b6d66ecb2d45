#include "api/routes/demo/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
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
  return json_reply(
      demo::DemoSeeded{company, demo::seed_demo_company(ctx.app().storage, company, body.wipe_existing, user)});
}

}  // namespace

RouteGroup demo_routes() {
  RouteGroup group;
  group.post("/seed", needs_installation("admin.settings"), seed_demo,
             operation("seedDemoCompany", "Fill a company with the demo data set, after wiping it when asked")
                 .reads<demo::SeedBody>()
                 .answers<demo::DemoSeeded>()
                 .refuses(401, kSessionOnly));
  return group;
}

}  // namespace brevanto::api
