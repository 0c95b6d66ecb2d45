/*
 * Serves one read of the server's own figures, with the permission checked by both the route and
 * the handler.
 */
#include "api/routes/monitor/routes.h"

#include "api/app_state.h"
#include "api/guards.h"
#include "api/replies.h"
#include "ops/wire.h"

namespace brevanto::api {
namespace {

Reply system_monitor(RequestContext& ctx) {
  const AppState& app = ctx.app();
  // Checked before any figure is gathered, against the installation and not the request's company.
  require_installation_permission(app, ctx.request.headers, "admin.settings");
  // The start time kept in the application state is passed in, as the storage alone cannot tell
  // how long this process has run.
  return json_reply(ops::system_monitor_status(app.storage, app.started_at));
}

}  // namespace

RouteGroup monitor_routes() {
  RouteGroup group;
  group.get("/status", needs_installation("admin.settings"), system_monitor,
            operation("getSystemMonitor", "The server's uptime, load, memory, disk and database figures")
                .answers<ops::MonitorStatus>()
                .refuses(401, kSessionOnly));
  return group;
}

}  // namespace brevanto::api
