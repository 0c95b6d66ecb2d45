// The review of integration drafts: the work list, the counts, one draft, and its
// confirmation, rejection and correction. Only drafts in "pending_review" change.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/integrations/routes.h"
#include "integration_runs/confirm.h"
#include "integrations/drafts.h"
#include "integrations/error.h"
#include "integrations/wire.h"
#include "json/shared_queries.h"

namespace brevanto::api {
namespace {

using IdQuery = json::IdCompanyQuery<std::string>;

// Confirming books; rejecting and correcting a proposal are the same review.
constexpr std::string_view kReview = "integration.confirm";

// Shared by get_draft and reject_draft, so both report a missing draft in the same words with the
// id asked for.
core::DomainError draft_not_found(const std::string& id) { return core::DomainError::not_found("IntegrationDraft", id); }

// With no parameters at all this lists the "pending_review" drafts of the request's company, names
// no integration and asks for kDraftListDefault entries. The company is ctx.company, not a value
// taken from the query here.
Reply list_drafts(RequestContext& ctx) {
  const auto q = query<integrations::DraftListQuery>(ctx);
  const auto drafts =
      integrations::list_drafts(ctx.app().storage, ctx.company, q.status.value_or("pending_review"),
                                q.integration_id, q.limit.value_or(integrations::kDraftListDefault));
  return json_reply(integrations::DraftList{drafts});
}

Reply count_drafts(RequestContext& ctx) {
  // The result is dropped on purpose: the call still refuses a query that cannot be read, while
  // the company counted is ctx.company.
  query<json::CompanyQuery>(ctx);
  return json_reply(integrations::count_drafts(ctx.app().storage, ctx.company));
}

Reply get_draft(RequestContext& ctx) {
  const auto q = query<IdQuery>(ctx);
  // The company goes into the lookup with the id, and an empty result becomes the not-found reply
  // below.
  const auto draft = integrations::get_draft(ctx.app().storage, q.id, ctx.company);
  if (!draft) throw draft_not_found(q.id);
  return json_reply(integrations::DraftDetail{*draft});
}

Reply confirm_draft(RequestContext& ctx) {
  const auto q = query<IdQuery>(ctx);
  // Query and body are both read before the permission is checked, so a malformed request is
  // refused for its form first.
  const auto body = json_body<integrations::ConfirmBody>(ctx);
  require_permission(ctx.app(), ctx.request.headers, ctx.company, kReview);
  // Declared outside the try block because the reply after it needs the transaction id.
  integration_runs::ConfirmedDraft confirmed;
  try {
    // The journal comes from the body and the acting user from the request; auto_confirm is false
    // because a person takes this decision.
    confirmed = integration_runs::confirm_integration_event(ctx.app().storage, q.id, ctx.company, body.journal_id,
                                                            /*auto_confirm=*/false, caller_user(ctx));
  } catch (const integrations::IntegrationError& e) {
    // The draft routes are registered without a wrapper that translates errors, so the handler
    // does it here. Other exceptions pass through unchanged.
    throw integrations::integration_error_to_api(e);
  }
  return json_reply(integrations::DraftConfirmed{confirmed.transaction_id});
}

Reply reject_draft(RequestContext& ctx) {
  const auto q = query<IdQuery>(ctx);
  require_permission(ctx.app(), ctx.request.headers, ctx.company, kReview);
  // A false result means that no draft was rejected, and it is answered as not found rather than
  // with a "rejected" status.
  if (!integrations::reject_draft(ctx.app().storage, q.id, ctx.company)) throw draft_not_found(q.id);
  return json_reply(json::StatusReply<"rejected">{});
}

Reply update_draft(RequestContext& ctx) {
  const auto q = query<IdQuery>(ctx);
  const auto body = json_body<integrations::DraftUpdateBody>(ctx);
  require_permission(ctx.app(), ctx.request.headers, ctx.company, kReview);
  // Stays empty when the body carries no suggestion, so the update can tell "not given" from a new
  // proposal.
  std::optional<std::string> suggestion;
  // The proposal first goes through held_suggestion and only then becomes JSON text, so what is
  // handed on is the converted form and not the request's own text.
  if (body.suggestion) suggestion = json::to_json(integrations::held_suggestion(*body.suggestion));
  // The reply below is sent whenever this call returns, so a refusal reaches the caller only as an
  // exception.
  integrations::update_draft(ctx.app().storage, q.id, ctx.company, suggestion, body.matched_invoice_id,
                             body.matched_relation_id);
  return json_reply(json::StatusReply<"updated">{});
}

}  // namespace

// The three reading routes are open to members; the three that change a draft ask for
// "integration.confirm". That key is written out here and again in kReview, which the handlers
// check, so the two have to be changed together.
RouteGroup integration_drafts_routes() {
  RouteGroup group;
  group
      .get("/", kMember, list_drafts,
           operation("listIntegrationDrafts", "List a company's integration drafts in one review state, newest first")
               .reads<integrations::DraftListQuery>()
               .answers<integrations::DraftList>())
      .get("/count", kMember, count_drafts,
           operation("countIntegrationDrafts", "Count the drafts waiting for review by confidence")
               .reads<json::CompanyQuery>()
               .answers<integrations::DraftCounts>())
      .get("/get", kMember, get_draft,
           operation("getIntegrationDraft", "Show one draft with the outside service's event and the match reasons")
               .reads<IdQuery>()
               .answers<integrations::DraftDetail>())
      .post("/confirm", needs("integration.confirm"), confirm_draft,
            operation("confirmIntegrationDraft", "Book a draft's proposal")
                .reads<IdQuery, integrations::ConfirmBody>()
                .answers<integrations::DraftConfirmed>()
                .refuses(403, "the proposal's date is in a closed period or year (error.period_closed)")
                .refuses(422, "a date or amount of the proposal the books cannot take (error.date.*, error.amount.*)"))
      .post("/reject", needs("integration.confirm"), reject_draft,
            operation("rejectIntegrationDraft", "Reject a draft waiting for review")
                .reads<IdQuery>()
                .answers<json::StatusReply<"rejected">>())
      .post("/update", needs("integration.confirm"), update_draft,
            operation("updateIntegrationDraft", "Correct a waiting draft's proposal or its matches")
                .reads<IdQuery, integrations::DraftUpdateBody>()
                .answers<json::StatusReply<"updated">>()
                .refuses(422, "a date or amount of the proposal the books cannot take (error.date.*, error.amount.*)"));
  return group;
}

}  // namespace brevanto::api
