// The company's bank match rules. Every write takes "bank.import" in the company written to,
// which for create and replace may be the body's company rather than the query's.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/bank/routes.h"
#include "bank/match_rules.h"
#include "bank/wire.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

// The query's company (checked by the authentication layer), with the right to change its rules.
std::string rules_company(RequestContext& ctx) {
  // The result is dropped on purpose: the call is there to refuse a bad query, such as one giving
  // the company twice. The company itself comes from the request context.
  query<json::CompanyQuery>(ctx);
  const std::string company = request_company_context(ctx);
  require_caller_permission(ctx, company, "bank.import");
  return company;
}

// The body's company, else the query's; admitted like the query's, then the right to change
// its rules.
std::pair<bank::RulePayload, std::string> rule_body(RequestContext& ctx) {
  // Query, body, company and right are dealt with in this order, and callers write only after all
  // four have passed.
  query<json::CompanyQuery>(ctx);
  auto body = json_body<bank::RulePayload>(ctx);
  // With company A in the query and B in the body, the right is checked in B and the rule is
  // written there; with none in the body, both happen in A.
  std::string company = body_or_query_company(ctx, body.company_id);
  require_caller_permission(ctx, company, "bank.import");
  // Moved only now, when the company has been derived from body.company_id and the check has read
  // it.
  return {std::move(body), std::move(company)};
}

// Asks for no named right, since reading is open to members; kMember in the table below sets that.
Reply list_bank_rules(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return json_reply(bank::BankRuleList{bank::list_bank_rules(ctx.app().storage, request_company_context(ctx))});
}

Reply create_bank_rule(RequestContext& ctx) {
  // The pair holds the body first and the company second, while the bank functions take the
  // company before the body.
  const auto [body, company] = rule_body(ctx);
  return Reply::id_created(bank::create_bank_rule(ctx.app().storage, company, body));
}

Reply update_bank_rule(RequestContext& ctx) {
  const auto [body, company] = rule_body(ctx);
  // No result is looked at, so a rule that cannot be replaced has to be reported by an exception;
  // otherwise the reply says updated.
  bank::update_bank_rule(ctx.app().storage, company, path_param<std::string>(ctx, "id"), body);
  return json_reply(bank::RuleDone<"updated">{path_param<std::string>(ctx, "id")});
}

Reply delete_bank_rule(RequestContext& ctx) {
  // Arguments are evaluated before the call, so rules_company has checked the right by the time
  // the deletion starts. Its order relative to path_param is not fixed, so either may refuse
  // first.
  bank::delete_bank_rule(ctx.app().storage, rules_company(ctx), path_param<std::string>(ctx, "id"));
  return json_reply(bank::RuleDone<"deleted">{path_param<std::string>(ctx, "id")});
}

Reply toggle_bank_rule(RequestContext& ctx) {
  bank::toggle_bank_rule(ctx.app().storage, rules_company(ctx), path_param<std::string>(ctx, "id"));
  // The reply gives the id but not whether the rule is now on or off; a client learns that from
  // the list.
  return json_reply(bank::RuleDone<"toggled">{path_param<std::string>(ctx, "id")});
}

}  // namespace

// The name "id" has to agree in three places: the path pattern, the described path_param and the
// handler's path_param call.
RouteGroup bank_rules_routes() {
  RouteGroup group;
  group
      .get("/", kMember, list_bank_rules,
           operation("listBankRules", "List a company's bank match rules")
               .reads<json::CompanyQuery>()
               .answers<bank::BankRuleList>())
      .post("/", needs("bank.import"), create_bank_rule,
            operation("createBankRule", "Add a bank match rule")
                .reads<json::CompanyQuery, bank::RulePayload>()
                .answers<json::IdCreated>()
                .refuses(422, "an amount bound that does not read as an amount (error.amount.*)"))
      .put("/:id", needs("bank.import"), update_bank_rule,
           operation("replaceBankRule", "Replace a bank match rule")
               .reads<json::CompanyQuery, bank::RulePayload>()
               .path_param<std::string>("id")
               .answers<bank::RuleDone<"updated">>()
               .refuses(422, "an amount bound that does not read as an amount (error.amount.*)"))
      .del("/:id", needs("bank.import"), delete_bank_rule,
           operation("deleteBankRule", "Delete a bank match rule")
               .reads<json::CompanyQuery>()
               .path_param<std::string>("id")
               .answers<bank::RuleDone<"deleted">>())
      .post("/:id/toggle", needs("bank.import"), toggle_bank_rule,
            operation("toggleBankRule", "Switch a bank match rule on or off")
                .reads<json::CompanyQuery>()
                .path_param<std::string>("id")
                .answers<bank::RuleDone<"toggled">>());
  return group;
}

}  // namespace brevanto::api
