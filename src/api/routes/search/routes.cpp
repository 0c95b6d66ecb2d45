#include "api/routes/search/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "search/wire.h"

namespace brevanto::api {
namespace {

Reply global_search(RequestContext& ctx) {
  const auto q = query<search::SearchQuery>(ctx);
  return Reply::json(200, search::search_reply_json(search::global_search(ctx.app().storage, ctx.company, q.q)));
}

}  // namespace

RouteGroup search_routes() {
  RouteGroup group;
  group.get("/", kMember, global_search, reads<search::SearchQuery>());
  return group;
}

}  // namespace brevanto::api
