/*
 * Serves the start screen's list of open work: the single GET handler checks the query, fetches
 * the items of the request's company as of today, and wraps them in the reply.
 */
#include "api/routes/action_items/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "core/clock.h"
#include "start_screen/wire.h"

namespace brevanto::api {
namespace {

Reply list_action_items(RequestContext& ctx) {
  query<start_screen::CompanyQuery>(ctx);  // refuses a repeated key
  // The current day is taken in local time and handed in.
  const auto items = start_screen::list_action_items(ctx.app().storage, ctx.company, core::today_local());
  return json_reply(start_screen::action_items_reply(items));
}

}  // namespace

RouteGroup action_items_routes() {
  RouteGroup group;
  group.get("/", kMember, list_action_items,
            operation("listActionItems", "The company's open work for the start screen, most urgent first")
                .reads<start_screen::CompanyQuery>()
                .answers<start_screen::ActionItemList>());
  return group;
}

}  // namespace brevanto::api
