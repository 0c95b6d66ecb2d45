#include "api/routes/monitor/routes.h"

#include "api/app_state.h"
#include "api/guards.h"
#include "ops/wire.h"

namespace brevanto::api {
namespace {

Reply system_monitor(RequestContext& ctx) {
  const AppState& app = ctx.app();
  require_installation_permission(app, ctx.request.headers, "admin.settings");
  return Reply::json(200, json::to_json(ops::system_monitor_status(app.storage, app.started_at)));
}

}  // namespace

RouteGroup monitor_routes() {
  RouteGroup group;
  group.get("/status", needs_installation("admin.settings"), system_monitor);
  return group;
}

}  // namespace brevanto::api
