// The revaluation of open foreign-currency items: the preview, and the booking, which needs
// "booking.create" in the request's company like any other posting.

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/routes/currencies/handlers.h"
#include "api/routes/currencies/records.h"
#include "journal/revaluation.h"
#include "journal/revaluation_wire.h"

namespace brevanto::api {
namespace {

std::string as_of_of(const RevalueQuery& q) {
  return q.as_of ? *q.as_of : journal::default_as_of(q.year, q.period);
}

}  // namespace

Reply preview_fx_revaluation(RequestContext& ctx) {
  const auto q = query<RevalueQuery>(ctx);
  const std::string as_of = as_of_of(q);
  const std::vector<journal::RevaluationItem> items =
      journal::compute_fx_revaluation(ctx.app().storage, ctx.company, q.year, q.period, as_of);
  core::Decimal total;
  for (const journal::RevaluationItem& item : items) total += item.delta;
  json::Writer w;
  w.begin_object();
  w.key("as_of");
  w.string(as_of);
  w.key("year");
  w.integer(q.year);
  w.key("period");
  w.integer(q.period);
  w.key("count");
  w.integer(static_cast<std::int64_t>(items.size()));
  w.key("total_delta");
  w.decimal(total);
  w.key("items");
  json::write_value(w, items);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply post_fx_revaluation(RequestContext& ctx) {
  const auto q = query<RevalueQuery>(ctx);
  require_caller_permission(ctx, ctx.company, "booking.create");
  const auto posted = journal::post_fx_revaluation(ctx.app().storage, ctx.company, q.year, q.period, as_of_of(q));
  if (!posted) return Reply::json(200, R"({"status":"no_adjustments","count":0})");
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("posted");
  w.key("transaction_id");
  w.integer(posted->transaction_id);
  w.key("count");
  w.integer(static_cast<std::int64_t>(posted->count));
  w.key("total_gain");
  w.decimal(posted->total_gain);
  w.key("total_loss");
  w.decimal(posted->total_loss);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace brevanto::api
