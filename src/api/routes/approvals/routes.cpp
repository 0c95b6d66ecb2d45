// The rules are listed by anyone admitted to the company and written by holders of
// "approval.manage_rules". A request is decided by the members of the group it names, in the
// request's company, whatever keys that group holds: a rule may leave a booking to the client's
// own group. The caller is the user of the request's session (an API key alone has none).

#include "api/routes/approvals/routes.h"

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "approvals/decide.h"
#include "approvals/requests.h"
#include "approvals/rules.h"
#include "approvals/store.h"
#include "approvals/wire.h"
#include "json/shared_bodies.h"
#include "json/shared_queries.h"
#include "json/shared_replies.h"

namespace brevanto::api {
namespace {

// The handlers that write rules ask for this key in the company they resolved from body and query;
// the route table below repeats it as a literal, so the two must stay equal.
constexpr std::string_view kManageRules = "approval.manage_rules";

// Without a verified session user this is the empty string, and that is what the approvals calls
// then receive as the caller's id.
std::string caller_of(const RequestContext& ctx) {
  return verified_session_user(ctx.request.headers, ctx.app().storage).value_or("");
}

// The parsed query is dropped here, since the company is taken from ctx.company.
Reply list_rules(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return json_reply(approvals::RuleList{approvals::list_rules(ctx.app().storage, ctx.company)});
}

// The order matters: the body may carry its own company_id, so the company is settled first, the
// permission is then asked for in that same company, and only after that is the rule written
// there.
Reply create_rule(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<approvals::CreateRulePayload>(ctx);
  const std::string company = body_or_query_company(ctx, body.company_id);
  require_permission(ctx.app(), ctx.request.headers, company, kManageRules);
  return json_reply(json::IdCreated{approvals::create_rule(ctx.app().storage, company, body)});
}

// Follows the order of create_rule. The result of approvals::update_rule is not looked at, so a
// failure has to arrive as an exception; reaching the reply means "updated".
Reply update_rule(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<approvals::UpdateRulePayload>(ctx);
  const std::string company = body_or_query_company(ctx, body.company_id);
  require_permission(ctx.app(), ctx.request.headers, company, kManageRules);
  approvals::update_rule(ctx.app().storage, company, body);
  return json_reply(json::StatusReply<"updated">{});
}

// Takes the shared id payload instead of a type of its own; its company_id is resolved and checked
// as in the other two writes.
Reply delete_rule(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<json::IdPayload>(ctx);
  const std::string company = body_or_query_company(ctx, body.company_id);
  require_permission(ctx.app(), ctx.request.headers, company, kManageRules);
  approvals::delete_rule(ctx.app().storage, company, body.id);
  return json_reply(json::StatusReply<"deleted">{});
}

Reply list_pending(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return json_reply(
      approvals::pending_reply(approvals::list_pending(ctx.app().storage, ctx.company, caller_of(ctx))));
}

// Passes the same company and caller as list_pending, so that the badge and the list speak of the
// same person. A change to one belongs in the other.
Reply count_pending(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  return json_reply(approvals::count_pending(ctx.app().storage, ctx.company, caller_of(ctx)));
}

// No caller is passed on: the history belongs to the booking and is the same for whoever the route
// admits.
Reply transaction_history(RequestContext& ctx) {
  const auto filter = query<json::TransactionIdQuery<std::int64_t>>(ctx);
  return json_reply(
      approvals::HistoryList{approvals::transaction_history(ctx.app().storage, ctx.company, filter.transaction_id)});
}

// Asks for no permission key. The caller's id goes to decide_request along with the decision, and
// the company is the one resolved from body and query.
Reply decide(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<approvals::DecidePayload>(ctx);
  const std::string company = body_or_query_company(ctx, body.company_id);
  const std::string status =
      approvals::decide_request(ctx.app().storage, company, body.id, body.decision, body.reason, caller_of(ctx));
  // StatusReply carries its word as a template argument, so a status known only at run time has to
  // be picked by a branch. "approved" takes the first; whatever else comes back is answered as
  // "rejected".
  if (status == "approved") return json_reply(json::StatusReply<"approved">{});
  return json_reply(json::StatusReply<"rejected">{});
}

}  // namespace

// Each route is registered with its guard, its handler and its description. The types in reads and
// answers are the ones the handler parses and returns, so a handler that changes its body or reply
// type needs the same change here. The decide route names two answers because its reply type
// depends on the decision.
RouteGroup approvals_routes() {
  RouteGroup group;
  group
      .get("/rules", kMember, list_rules,
           operation("listApprovalRules", "List the company's approval rules in their order")
               .reads<json::CompanyQuery>()
               .answers<approvals::RuleList>())
      .post("/rules/create", needs("approval.manage_rules"), create_rule,
            operation("createApprovalRule", "Add a rule that asks a group to approve bookings or changes")
                .reads<json::CompanyQuery, approvals::CreateRulePayload>()
                .answers<json::IdCreated>())
      .post("/rules/update", needs("approval.manage_rules"), update_rule,
            operation("updateApprovalRule", "Change the members of an approval rule that the body gives")
                .reads<json::CompanyQuery, approvals::UpdateRulePayload>()
                .answers<json::StatusReply<"updated">>())
      .post("/rules/delete", needs("approval.manage_rules"), delete_rule,
            operation("deleteApprovalRule", "Delete an approval rule")
                .reads<json::CompanyQuery, json::IdPayload>()
                .answers<json::StatusReply<"deleted">>())
      .get("/pending", kMember, list_pending,
           operation("listPendingApprovals", "List the requests that wait for a decision of the caller's groups")
               .reads<json::CompanyQuery>()
               .answers<approvals::PendingItemList>())
      .get("/pending-count", kMember, count_pending,
           operation("countPendingApprovals", "Count the requests that wait for the caller, for the badge")
               .reads<json::CompanyQuery>()
               .answers<approvals::PendingCount>())
      .get("/for-transaction", kMember, transaction_history,
           operation("listTransactionApprovals", "List the approval requests of one booking")
               .reads<json::TransactionIdQuery<std::int64_t>>()
               .answers<approvals::HistoryList>())
      .post("/decide", kMember, decide,
            operation("decideApproval", "Approve or reject a pending request as a member of its group")
                .reads<json::CompanyQuery, approvals::DecidePayload>()
                .answers<json::StatusReply<"approved">, json::StatusReply<"rejected">>()
                .refuses(403, "the caller asked for it himself (error.approval.own_request), or the held booking's "
                              "period is closed (error.period_closed)")
                .refuses(404));
  return group;
}

}  // namespace brevanto::api
