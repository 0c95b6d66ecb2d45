#include "api/routes/recap/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "start_screen/wire.h"

namespace brevanto::api {
namespace {

struct RecapTarget {
  std::string company;
  std::string user;
};

RecapTarget recap_target(const RequestContext& ctx) {
  const auto q = query<start_screen::CompanyQuery>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  std::string company = request_company_context(ctx.request.headers, q.company_id, storage);
  return {std::move(company), start_screen::recap_user(verified_session_user(ctx.request.headers, storage))};
}

Reply get_recap(RequestContext& ctx) {
  const RecapTarget t = recap_target(ctx);
  return Reply::json(200,
                     start_screen::recap_reply_json(start_screen::read_recap(ctx.app().storage, t.user, t.company)));
}

Reply list_recap_changes(RequestContext& ctx) {
  const RecapTarget t = recap_target(ctx);
  return Reply::json(
      200, start_screen::changes_reply_json(start_screen::recap_changes(ctx.app().storage, t.user, t.company)));
}

Reply mark_recap_seen(RequestContext& ctx) {
  const RecapTarget t = recap_target(ctx);
  start_screen::mark_recap_seen(ctx.app().storage, t.user, t.company);
  return Reply::status_json("seen");
}

}  // namespace

RouteGroup recap_router() {
  RouteGroup group;
  group.get("/", kMember, get_recap, reads<start_screen::CompanyQuery>())
      .get("/changes", kMember, list_recap_changes, reads<start_screen::CompanyQuery>())
      .post("/seen", kMember, mark_recap_seen, reads<start_screen::CompanyQuery>());
  return group;
}

}  // namespace brevanto::api
