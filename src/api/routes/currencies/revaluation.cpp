// The revaluation of open foreign-currency items: the preview, and the booking, which needs
// "booking.create" in the request's company like any other posting.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "api/routes/currencies/handlers.h"
#include "api/routes/currencies/records.h"
#include "journal/revaluation.h"
#include "journal/revaluation_wire.h"

namespace brevanto::api {
namespace {

// A given as_of is passed on unchanged; only an absent one is derived from year and period. Both
// handlers resolve the day here, so a preview and a booking with the same query value the items at
// the same day.
std::string as_of_of(const RevalueQuery& q) {
  return q.as_of ? *q.as_of : journal::default_as_of(q.year, q.period);
}

}  // namespace

Reply preview_fx_revaluation(RequestContext& ctx) {
  const auto q = query<RevalueQuery>(ctx);
  journal::RevaluationPreview preview;
  preview.as_of = as_of_of(q);
  preview.year = q.year;
  preview.period = q.period;
  preview.items = journal::compute_fx_revaluation(ctx.app().storage, ctx.company, q.year, q.period, preview.as_of);
  preview.count = preview.items.size();
  // With no items the loop does not run and the total keeps its initial value.
  for (const journal::RevaluationItem& item : preview.items) preview.total_delta += item.delta;
  return json_reply(preview);
}

Reply post_fx_revaluation(RequestContext& ctx) {
  const auto q = query<RevalueQuery>(ctx);
  require_caller_permission(ctx, ctx.company, "booking.create");
  const auto posted = journal::post_fx_revaluation(ctx.app().storage, ctx.company, q.year, q.period, as_of_of(q));
  // An empty result is an ordinary answer with a reply shape of its own, which the route declares
  // beside RevaluationPosted.
  if (!posted) return json_reply(journal::NothingRevalued{});
  return json_reply(*posted);
}

}  // namespace brevanto::api
