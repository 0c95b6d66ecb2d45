// The company's bank match rules. Every write takes "bank.import" in the company written to,
// which for create and replace may be the body's company rather than the query's.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/routes/bank/routes.h"
#include "bank/match_rules.h"
#include "bank/wire.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

Reply id_status(const std::string& id, std::string_view status) {
  json::Writer w;
  w.begin_object();
  w.key("id");
  w.string(id);
  w.key("status");
  w.string(status);
  w.end_object();
  return Reply::json(200, w.take());
}

// The query's company (checked by the authentication layer), with the right to change its rules.
std::string rules_company(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const std::string company = request_company_context(ctx);
  require_caller_permission(ctx, company, "bank.import");
  return company;
}

// The body's company, else the query's; admitted like the query's, then the right to change
// its rules.
std::pair<bank::RulePayload, std::string> rule_body(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  auto body = json_body<bank::RulePayload>(ctx);
  std::string company = body_or_query_company(ctx, body.company_id);
  require_caller_permission(ctx, company, "bank.import");
  return {std::move(body), std::move(company)};
}

Reply list_bank_rules(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  json::Writer w;
  w.begin_object();
  w.key("items");
  json::write_value(w, bank::list_bank_rules(ctx.app().storage, request_company_context(ctx)));
  w.end_object();
  return Reply::json(200, w.take());
}

Reply create_bank_rule(RequestContext& ctx) {
  const auto [body, company] = rule_body(ctx);
  return id_status(bank::create_bank_rule(ctx.app().storage, company, body), "created");
}

Reply update_bank_rule(RequestContext& ctx) {
  const auto [body, company] = rule_body(ctx);
  bank::update_bank_rule(ctx.app().storage, company, path_param<std::string>(ctx, "id"), body);
  return id_status(path_param<std::string>(ctx, "id"), "updated");
}

Reply delete_bank_rule(RequestContext& ctx) {
  bank::delete_bank_rule(ctx.app().storage, rules_company(ctx), path_param<std::string>(ctx, "id"));
  return id_status(path_param<std::string>(ctx, "id"), "deleted");
}

Reply toggle_bank_rule(RequestContext& ctx) {
  bank::toggle_bank_rule(ctx.app().storage, rules_company(ctx), path_param<std::string>(ctx, "id"));
  return id_status(path_param<std::string>(ctx, "id"), "toggled");
}

}  // namespace

RouteGroup bank_rules_routes() {
  RouteGroup group;
  group.get("/", kMember, list_bank_rules, reads<json::CompanyQuery>())
      .post("/", needs("bank.import"), create_bank_rule, reads<json::CompanyQuery, bank::RulePayload>())
      .put("/:id", needs("bank.import"), update_bank_rule, reads<json::CompanyQuery, bank::RulePayload>().path_param<std::string>("id"))
      .del("/:id", needs("bank.import"), delete_bank_rule, reads<json::CompanyQuery>().path_param<std::string>("id"))
      .post("/:id/toggle", needs("bank.import"), toggle_bank_rule, reads<json::CompanyQuery>().path_param<std::string>("id"));
  return group;
}

}  // namespace brevanto::api
