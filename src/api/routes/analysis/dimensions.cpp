// Dimensions and their values: list, create, change and delete. The writes need
// "analysis.manage" in the company of the write; a dimension or value that a tag still uses
// cannot be deleted.

#include "analysis/dimensions.h"
#include "analysis/store.h"
#include "analysis/wire.h"
#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/analysis/handlers.h"
#include "api/routes/analysis/queries.h"
#include "json/shared_bodies.h"
#include "json/shared_replies.h"

namespace brevanto::api::analysis_handlers {
// Every write in this file gets its company here: the name is resolved from the body or the query,
// and the permission is then checked for that resolved company. Writers must use the returned
// name, not ctx.company, or the check and the write could concern different companies.
std::string managed_company(const RequestContext& ctx, const std::optional<std::string>& from_body) {
  std::string company = body_or_query_company(ctx, from_body);
  require_caller_permission(ctx, company, "analysis.manage");
  return company;
}

// ---- dimensions ----

Reply list_dimensions(RequestContext& ctx) {
  // The parsed result is dropped; the call is made for the checks parsing does, and the company is
  // read from ctx.
  query<json::CompanyQuery>(ctx);
  return json_reply(analysis::DimensionList{analysis::list_dimensions(ctx.app().storage, ctx.company)});
}

Reply create_dimension(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  auto body = json_body<analysis::DimensionPayload>(ctx);
  // Resolved in its own statement because the body is moved in the next one. Within a single call
  // the order of arguments is not fixed, so company_id could be read from a body already moved
  // from.
  const std::string company = managed_company(ctx, body.company_id);
  return Reply::id_created(analysis::add_dimension(ctx.app().storage, company, std::move(body)));
}

Reply update_dimension(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<analysis::UpdateDimensionPayload>(ctx);
  // The body is const and not moved here, so the check can sit inside the call. It still finishes
  // first: if it throws, the update never starts.
  analysis::update_dimension(ctx.app().storage, managed_company(ctx, body.company_id), body);
  return json_reply(json::StatusReply<"updated">{});
}

Reply delete_dimension(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<json::IdPayload>(ctx);
  analysis::remove_dimension(ctx.app().storage, managed_company(ctx, body.company_id), body.id);
  return json_reply(json::StatusReply<"deleted">{});
}

// ---- values ----

Reply list_values(RequestContext& ctx) {
  // Here the query result is used: it names the dimension and says whether archived values are
  // listed too.
  const auto q = query<DimensionValuesQuery>(ctx);
  return json_reply(
      analysis::ValueList{analysis::list_values(ctx.app().storage, ctx.company, q.dimension_id, q.include_archived)});
}

Reply create_value(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  auto body = json_body<analysis::ValuePayload>(ctx);
  const std::string company = managed_company(ctx, body.company_id);
  return Reply::id_created(analysis::add_value(ctx.app().storage, company, std::move(body)));
}

Reply update_value(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  auto body = json_body<analysis::UpdateValuePayload>(ctx);
  // Kept apart from the call below for the same reason as in create_dimension: the body is moved
  // there.
  const std::string company = managed_company(ctx, body.company_id);
  analysis::change_value(ctx.app().storage, company, std::move(body));
  return json_reply(json::StatusReply<"updated">{});
}

Reply delete_value(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  const auto body = json_body<json::IdPayload>(ctx);
  analysis::remove_value(ctx.app().storage, managed_company(ctx, body.company_id), body.id);
  return json_reply(json::StatusReply<"deleted">{});
}

}  // namespace brevanto::api::analysis_handlers
