/*
 * Answers what changed in a company for one user, lists the changes one by one and sets the recap
 * aside. Each handler first resolves the user and the company through one helper, so reading and
 * dismissing work on the same pair.
 */
#include "api/routes/recap/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "json/shared_replies.h"
#include "start_screen/wire.h"

namespace brevanto::api {
namespace {

// Both members are strings, and the start_screen calls take the user first and the company second,
// the reverse of the order here. A swap would compile without a warning.
struct RecapTarget {
  std::string company;
  std::string user;
};

RecapTarget recap_target(const RequestContext& ctx) {
  const auto q = query<start_screen::CompanyQuery>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  std::string company = request_company_context(ctx.request.headers, q.company_id, storage);
  // The session user may be absent; recap_user gets the optional as it is and settles the name the
  // recap is kept under.
  return {std::move(company), start_screen::recap_user(verified_session_user(ctx.request.headers, storage))};
}

Reply get_recap(RequestContext& ctx) {
  const RecapTarget t = recap_target(ctx);
  // The reply is a variant, and the generic lambda serializes whichever alternative it holds. A
  // new alternative also belongs in the answers<> list of the "/" route.
  return std::visit([](const auto& answer) { return json_reply(answer); },
                    start_screen::recap_reply(start_screen::read_recap(ctx.app().storage, t.user, t.company)));
}

Reply list_recap_changes(RequestContext& ctx) {
  const RecapTarget t = recap_target(ctx);
  return json_reply(
      start_screen::RecapChangeList{start_screen::recap_changes(ctx.app().storage, t.user, t.company)});
}

Reply mark_recap_seen(RequestContext& ctx) {
  const RecapTarget t = recap_target(ctx);
  start_screen::mark_recap_seen(ctx.app().storage, t.user, t.company);
  return json_reply(json::StatusReply<"seen">{});
}

}  // namespace

RouteGroup recap_router() {
  RouteGroup group;
  group
      .get("/", kMember, get_recap,
           operation("getRecap", "What changed in the company since the caller last set the recap aside")
               .reads<start_screen::CompanyQuery>()
               .answers<start_screen::RecapFirstVisit, start_screen::RecapSince>())
      .get("/changes", kMember, list_recap_changes,
           operation("listRecapChanges", "The changes of the recap one by one, newest first")
               .reads<start_screen::CompanyQuery>()
               .answers<start_screen::RecapChangeList>())
      .post("/seen", kMember, mark_recap_seen,
            operation("markRecapSeen", "Set the recap aside: the next one counts from now")
                .reads<start_screen::CompanyQuery>()
                .answers<json::StatusReply<"seen">>());
  return group;
}

}  // namespace brevanto::api
