/*
 * Runs one text search in the admitted company and answers the hits with their number.
 */
#include "api/routes/search/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "search/wire.h"

namespace brevanto::api {
namespace {

Reply global_search(RequestContext& ctx) {
  const auto q = query<search::SearchQuery>(ctx);
  std::vector<search::SearchHit> hits = search::global_search(ctx.app().storage, ctx.company, q.q);
  // Counted before the move: the braces below are evaluated left to right, so hits.size() written
  // there would read a vector already emptied.
  const std::size_t total = hits.size();
  return json_reply(search::SearchReply{std::move(hits), total});
}

}  // namespace

RouteGroup search_routes() {
  RouteGroup group;
  group.get("/", kMember, global_search,
            operation("searchCompany", "Find relations, accounts, bookings and booking lines by a text")
                .reads<search::SearchQuery>()
                .answers<search::SearchReply>());
  return group;
}

}  // namespace brevanto::api
