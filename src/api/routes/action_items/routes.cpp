#include "api/routes/action_items/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "core/clock.h"
#include "start_screen/wire.h"

namespace brevanto::api {
namespace {

Reply list_action_items(RequestContext& ctx) {
  query<start_screen::CompanyQuery>(ctx);  // refuses a repeated key
  const auto items = start_screen::list_action_items(ctx.app().storage, ctx.company, core::today_local());
  return Reply::json(200, start_screen::action_items_reply_json(items));
}

}  // namespace

RouteGroup action_items_routes() {
  RouteGroup group;
  group.get("/", kMember, list_action_items, reads<start_screen::CompanyQuery>());
  return group;
}

}  // namespace brevanto::api
