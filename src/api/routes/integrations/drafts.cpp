// The review of integration drafts: the work list, the counts, one draft, and its
// confirmation, rejection and correction. Only drafts in "pending_review" change.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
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

core::DomainError draft_not_found(const std::string& id) { return core::DomainError::not_found("IntegrationDraft", id); }

Reply list_drafts(RequestContext& ctx) {
  const auto q = query<integrations::DraftListQuery>(ctx);
  const auto drafts =
      integrations::list_drafts(ctx.app().storage, ctx.company, q.status.value_or("pending_review"),
                                q.integration_id, q.limit.value_or(integrations::kDraftListDefault));
  json::Writer w;
  w.begin_object();
  w.key("items");
  w.begin_array();
  for (const integrations::IntegrationDraft& draft : drafts) integrations::write_draft(w, draft, false);
  w.end_array();
  w.end_object();
  return Reply::json(200, w.take());
}

Reply count_drafts(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  json::Writer w;
  integrations::write_draft_counts(w, integrations::count_drafts(ctx.app().storage, ctx.company));
  return Reply::json(200, w.take());
}

Reply get_draft(RequestContext& ctx) {
  const auto q = query<IdQuery>(ctx);
  const auto draft = integrations::get_draft(ctx.app().storage, q.id, ctx.company);
  if (!draft) throw draft_not_found(q.id);
  json::Writer w;
  integrations::write_draft(w, *draft, true);
  return Reply::json(200, w.take());
}

Reply confirm_draft(RequestContext& ctx) {
  const auto q = query<IdQuery>(ctx);
  const auto body = json_body<integrations::ConfirmBody>(ctx);
  require_permission(ctx.app(), ctx.request.headers, ctx.company, kReview);
  integration_runs::ConfirmedDraft confirmed;
  try {
    confirmed = integration_runs::confirm_integration_event(ctx.app().storage, q.id, ctx.company, body.journal_id,
                                                            /*auto_confirm=*/false, caller_user(ctx));
  } catch (const integrations::IntegrationError& e) {
    throw integrations::integration_error_to_api(e);
  }
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("confirmed");
  w.key("transaction_id");
  w.integer(confirmed.transaction_id);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply reject_draft(RequestContext& ctx) {
  const auto q = query<IdQuery>(ctx);
  require_permission(ctx.app(), ctx.request.headers, ctx.company, kReview);
  if (!integrations::reject_draft(ctx.app().storage, q.id, ctx.company)) throw draft_not_found(q.id);
  return Reply::status_json("rejected");
}

Reply update_draft(RequestContext& ctx) {
  const auto q = query<IdQuery>(ctx);
  const auto body = json_body<integrations::DraftUpdateBody>(ctx);
  require_permission(ctx.app(), ctx.request.headers, ctx.company, kReview);
  std::optional<std::string> suggestion;
  if (body.suggestion) suggestion = json::to_json(integrations::held_suggestion(*body.suggestion));
  integrations::update_draft(ctx.app().storage, q.id, ctx.company, suggestion, body.matched_invoice_id,
                             body.matched_relation_id);
  return Reply::status_json("updated");
}

}  // namespace

RouteGroup integration_drafts_routes() {
  RouteGroup group;
  group.get("/", kMember, list_drafts, reads<integrations::DraftListQuery>())
      .get("/count", kMember, count_drafts, reads<json::CompanyQuery>())
      .get("/get", kMember, get_draft, reads<IdQuery>())
      .post("/confirm", needs("integration.confirm"), confirm_draft, reads<IdQuery, integrations::ConfirmBody>())
      .post("/reject", needs("integration.confirm"), reject_draft, reads<IdQuery>())
      .post("/update", needs("integration.confirm"), update_draft,
            reads<IdQuery, integrations::DraftUpdateBody>());
  return group;
}

}  // namespace brevanto::api
