// The rules are listed by anyone admitted to the company and written by holders of
// "approval.manage_rules". A request is decided by the members of the group it names, in the
// request's company, whatever keys that group holds: a rule may leave a booking to the client's
// own group. The caller is the user of the request's session (an API key alone has none).

#include "api/routes/approvals/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "approvals/decide.h"
#include "approvals/requests.h"
#include "approvals/rules.h"
#include "approvals/store.h"
#include "approvals/wire.h"
#include "json/shared_bodies.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

constexpr std::string_view kManageRules = "approval.manage_rules";

std::string caller_of(const RequestContext& ctx) {
  return verified_session_user(ctx.request.headers, ctx.app().storage).value_or("");
}

Reply list_rules(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return Reply::json(200, approvals::rules_json(approvals::list_rules(ctx.app().storage, ctx.company)));
}

Reply create_rule(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<approvals::CreateRulePayload>(ctx);
  const std::string company = body_or_query_company(ctx, body.company_id);
  require_permission(ctx.app(), ctx.request.headers, company, kManageRules);
  return Reply::json(200, approvals::rule_created_json(approvals::create_rule(ctx.app().storage, company, body)));
}

Reply update_rule(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<approvals::UpdateRulePayload>(ctx);
  const std::string company = body_or_query_company(ctx, body.company_id);
  require_permission(ctx.app(), ctx.request.headers, company, kManageRules);
  approvals::update_rule(ctx.app().storage, company, body);
  return Reply::status_json("updated");
}

Reply delete_rule(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<json::IdPayload>(ctx);
  const std::string company = body_or_query_company(ctx, body.company_id);
  require_permission(ctx.app(), ctx.request.headers, company, kManageRules);
  approvals::delete_rule(ctx.app().storage, company, body.id);
  return Reply::status_json("deleted");
}

Reply list_pending(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const approvals::PendingList list = approvals::list_pending(ctx.app().storage, ctx.company, caller_of(ctx));
  return Reply::json(200, approvals::pending_list_json(list));
}

Reply count_pending(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return Reply::json(
      200, approvals::pending_count_json(approvals::count_pending(ctx.app().storage, ctx.company, caller_of(ctx))));
}

Reply transaction_history(RequestContext& ctx) {
  const auto filter = query<json::TransactionIdQuery<std::int64_t>>(ctx);
  return Reply::json(200, approvals::history_json(
                              approvals::transaction_history(ctx.app().storage, ctx.company, filter.transaction_id)));
}

Reply decide(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<approvals::DecidePayload>(ctx);
  const std::string company = body_or_query_company(ctx, body.company_id);
  return Reply::status_json(
      approvals::decide_request(ctx.app().storage, company, body.id, body.decision, body.reason, caller_of(ctx)));
}

}  // namespace

RouteGroup approvals_routes() {
  RouteGroup group;
  group.get("/rules", kMember, list_rules, reads<json::CompanyQuery>())
      .post("/rules/create", needs("approval.manage_rules"), create_rule, reads<json::CompanyQuery, approvals::CreateRulePayload>())
      .post("/rules/update", needs("approval.manage_rules"), update_rule, reads<json::CompanyQuery, approvals::UpdateRulePayload>())
      .post("/rules/delete", needs("approval.manage_rules"), delete_rule, reads<json::CompanyQuery, json::IdPayload>())
      .get("/pending", kMember, list_pending, reads<json::CompanyQuery>())
      .get("/pending-count", kMember, count_pending, reads<json::CompanyQuery>())
      .get("/for-transaction", kMember, transaction_history, reads<json::TransactionIdQuery<std::int64_t>>())
      .post("/decide", kMember, decide, reads<json::CompanyQuery, approvals::DecidePayload>().refuses(404));
  return group;
}

}  // namespace brevanto::api
