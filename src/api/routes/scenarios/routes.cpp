/*
 * Serves what-if scenarios, which are companies of their own beside the parent they copy. Creating
 * and listing start from a parent the request names; deleting and comparing start from the
 * scenario id in the path, load its row and take the parent from there, because access is judged
 * on the parent. The handlers settle the company, the rights and the acting user, and the
 * scenarios module does the work.
 */
#include "api/routes/scenarios/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "companies/store.h"
#include "core/error.h"
#include "scenarios/wire.h"

namespace brevanto::api {
namespace {

// A scenario is a copy of the books to book what-ifs in: making or removing one is for those
// who may book in the company it copies, never for a client of the office.
constexpr std::string_view kScenarioRight = "booking.create";

Reply create_scenario(RequestContext& ctx) {
  const auto body = json_body<scenarios::CreateScenarioBody>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string parent = request_company_context(ctx, body.company_id);
  // A parent that does not exist is the creation's own refusal (not found), not a missing right.
  if (companies::company_name(storage, parent)) require_caller_permission(ctx, parent, kScenarioRight);
  // The creator comes from the request's session headers, not from the body.
  const auto creator = verified_session_user(ctx.request.headers, storage);
  const auto created = scenarios::create_scenario(storage, parent, body.label, body.note, creator);
  return json_reply(scenarios::created_reply(created));
}

Reply list_scenarios(RequestContext& ctx) {
  const auto q = query<scenarios::ScenarioListQuery>(ctx);
  const storage::SqliteStorage& storage = ctx.app().storage;
  const std::string parent = request_company_context(ctx.request.headers, q.parent_company_id, storage);
  return json_reply(scenarios::list_scenarios(storage, parent));
}

Reply delete_scenario(RequestContext& ctx) {
  const AppState& app = ctx.app();
  const std::string& id = path_param<std::string>(ctx, "id");
  const auto user = verified_session_user(ctx.request.headers, app.storage);
  // The row has to be loaded before the checks below, since it holds the parent they are made
  // against.
  const scenarios::ScenarioRow scenario = scenarios::find_scenario(app.storage, id);
  // A row without a parent is judged under its own id. Both checks stand before the removal, so a
  // refused caller changes nothing.
  require_company_access(app, ctx.request.headers, scenario.parent_company_id.value_or(id));
  require_caller_permission(ctx, scenario.parent_company_id.value_or(id), kScenarioRight);
  scenarios::remove_scenario(app.storage, scenario, user);
  return json_reply(scenarios::ScenarioDeleted{id});
}

Reply compare_scenario(RequestContext& ctx) {
  const AppState& app = ctx.app();
  const std::string& id = path_param<std::string>(ctx, "id");
  const scenarios::ScenarioRow scenario = scenarios::find_scenario(app.storage, id);
  // Deletion can fall back on the scenario's own id, but a comparison needs two companies. The
  // test also guards the dereference on the next line, which is undefined for an empty optional.
  if (!scenario.parent_company_id) throw core::DomainError::storage("scenario heeft geen parent_company_id");
  const std::string& parent = *scenario.parent_company_id;
  require_company_access(app, ctx.request.headers, parent);
  // A parent whose name is not found is shown under its id.
  const std::string parent_name = companies::company_name(app.storage, parent).value_or(parent);
  // Position decides which side is which: the parent comes first, the scenario second.
  return json_reply(scenarios::ScenarioComparison{scenarios::company_totals(app.storage, parent, parent_name),
                                                  scenarios::company_totals(app.storage, id, scenario.name)});
}

}  // namespace

// The right asked on the post and del routes does not replace the checks in their handlers, which
// ask it for the parent company, known only once the body or the stored row has been read.
RouteGroup scenarios_router() {
  RouteGroup group;
  group
      .post("/", needs("booking.create"), create_scenario,
            operation("createScenario", "Copy the company's books into a what-if scenario company")
                .reads<scenarios::CreateScenarioBody>()
                .answers<scenarios::ScenarioCreated>()
                .refuses(404))
      .get("/", kMember, list_scenarios,
           operation("listScenarios", "List the scenarios of a company")
               .reads<scenarios::ScenarioListQuery>()
               .answers<std::vector<scenarios::ScenarioListItem>>())
      .del("/:id", needs("booking.create"), delete_scenario,
           operation("deleteScenario", "Remove a scenario with everything it holds")
               .path_param<std::string>("id")
               .answers<scenarios::ScenarioDeleted>())
      .get("/:id/compare", kMember, compare_scenario,
           operation("compareScenario", "The key figures of a scenario beside those of its company")
               .path_param<std::string>("id")
               .answers<scenarios::ScenarioComparison>());
  return group;
}

}  // namespace brevanto::api
