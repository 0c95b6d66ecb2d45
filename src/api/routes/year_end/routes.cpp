#include "api/routes/year_end/routes.h"

#include <cstdint>
#include <string>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "json/shared_queries.h"
#include "json/writer.h"
#include "yearend/checklist.h"
#include "yearend/close_year.h"
#include "yearend/status.h"
#include "yearend/wire.h"

namespace brevanto::api {
namespace {

void optional_text(json::Writer& w, std::string_view key, const std::optional<std::string>& value) {
  w.key(key);
  if (value) {
    w.string(*value);
  } else {
    w.null();
  }
}

// completed_at .. notes of a step, as stored.
void stored_members(json::Writer& w, const yearend::StepRow& row) {
  optional_text(w, "completed_at", row.completed_at);
  optional_text(w, "completed_by", row.completed_by);
  optional_text(w, "completed_by_name", row.completed_by_name);
  w.key("marked_na");
  w.boolean(row.marked_na);
  optional_text(w, "notes", row.notes);
}

// auto_status and auto_detail of the step's live check.
void live_check(json::Writer& w, const yearend::ChecklistStep& step) {
  const yearend::LiveCounts& c = step.counts;
  const auto verdict = [&](bool passes) {
    w.key("auto_status");
    w.boolean(passes);
    w.key("auto_detail");
    w.begin_object();
  };
  const auto count = [&](std::string_view key, std::int64_t value) {
    w.key(key);
    w.integer(value);
  };
  if (step.key == "bank_imported") {
    verdict(c.bank_pending == 0);
    count("pending", c.bank_pending);
  } else if (step.key == "invoices_booked") {
    // Held bookings are invoices not in the books either; the accountant settles them first.
    verdict(c.mail_pending == 0 && c.held_bookings == 0);
    count("pending", c.mail_pending);
    count("held_bookings", c.held_bookings);
  } else if (step.key == "private_drawings") {
    w.key("auto_status");
    w.null();
    w.key("auto_detail");
    w.begin_object();
    w.key("account_balance");
    w.string(step.private_drawings_balance.to_string());
  } else if (step.key == "depreciation" && c.assets_total != 0) {
    verdict(c.assets_missing == 0);
    count("assets_total", c.assets_total);
    count("assets_missing_depreciation", c.assets_missing);
  } else if (step.key == "depreciation") {
    w.key("auto_status");
    w.null();
    w.key("auto_detail");
    w.begin_object();
    w.key("no_assets");
    w.boolean(true);
  } else if (step.key == "vat_returns_filed") {
    verdict(c.quarters_filed >= 4 || c.months_filed >= 12);
    count("quarters_filed", c.quarters_filed);
    count("months_filed", c.months_filed);
  } else if (step.key == "periods_closed") {
    verdict(c.periods_total >= 1 && c.periods_closed >= c.periods_total);
    count("closed", c.periods_closed);
    count("total", c.periods_total);
  } else if (step.key == "year_close_accounts" && step.closing_findings) {
    verdict(step.closing_findings->empty() && (!step.unbalanced || step.unbalanced->empty()));
    const auto text = [&](std::string_view key, const std::string& value) {
      w.key(key);
      w.string(value);
    };
    text("result_account", step.closing.result_account);
    text("capital_account", step.closing.capital_account);
    text("memo_journal", step.closing.memo_journal);
    // Each as the close, or the road that reads the setting, would refuse it: the error key
    // and its parameters.
    const auto list = [&](std::string_view key, const std::vector<journal::ReferenceFinding>& findings) {
      w.key(key);
      w.begin_array();
      for (const journal::ReferenceFinding& finding : findings) {
        w.begin_object();
        w.key("error");
        w.string(finding.key);
        w.key("params");
        w.begin_object();
        for (const auto& [name, value] : finding.params) text(name, value);
        w.end_object();
        w.end_object();
      }
      w.end_array();
    };
    list("findings", *step.closing_findings);
    if (step.setup_findings) list("setup_findings", *step.setup_findings);
    if (step.unbalanced) list("unbalanced_transactions", *step.unbalanced);
  } else {
    w.key("auto_status");
    w.null();
    w.key("auto_detail");
    w.null();
    return;
  }
  w.end_object();
}

Reply close_year(RequestContext& ctx) {
  const std::int32_t year = path_param<std::int32_t>(ctx, "year");
  const auto q = query<yearend::CloseYearQuery>(ctx);
  // Two unvalidated entries and every period closed: only for a caller who may book here.
  require_caller_permission(ctx, ctx.company, "booking.create");
  const yearend::YearClose close = yearend::close_year(
      storage_of(ctx), ctx.company, year, {q.result_account_id, q.capital_account_id, q.skip_opening_balance});
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string(close.rerun() ? "already_closed" : "closed");
  w.key("year");
  w.integer(year);
  w.key("reused_memo");
  w.boolean(close.reused_memo);
  w.key("reused_opening");
  w.boolean(close.reused_opening);
  w.key("net_result");
  w.decimal(close.net_result);
  if (close.result_booking_id) {
    w.key("result_booking_id");
    w.integer(*close.result_booking_id);
  }
  w.key("next_year");
  w.integer(std::int64_t{year} + 1);
  w.key("opening_balance_generated");
  w.boolean(close.opening_balance_generated);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply status(RequestContext& ctx) {
  query<json::CompanyQuery>(ctx);
  json::Writer w;
  w.begin_object();
  w.key("years");
  w.begin_array();
  for (const yearend::YearStatus& year : yearend::year_end_status(storage_of(ctx), ctx.company)) {
    w.begin_object();
    w.key("year");
    w.integer(year.year);
    w.key("open_periods");
    w.integer(year.open_periods);
    w.key("closed_periods");
    w.integer(year.closed_periods);
    w.key("is_closed");
    w.boolean(year.is_closed);
    w.key("net_result");
    w.decimal(year.net_result);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return Reply::json(200, w.take());
}

Reply checklist(RequestContext& ctx) {
  const std::int32_t year = path_param<std::int32_t>(ctx, "year");
  const auto q = query<json::CompanyQuery>(ctx);
  const std::string company = request_company_context(ctx.request.headers, q.company_id, storage_of(ctx));
  json::Writer w;
  w.begin_object();
  w.key("year");
  w.integer(year);
  w.key("steps");
  w.begin_array();
  for (const yearend::ChecklistStep& step : yearend::year_end_checklist(storage_of(ctx), company, year)) {
    w.begin_object();
    w.key("key");
    w.string(step.key);
    stored_members(w, step.stored);
    live_check(w, step);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return Reply::json(200, w.take());
}

Reply update_step(RequestContext& ctx) {
  const std::int32_t year = path_param<std::int32_t>(ctx, "year");
  const std::string step_key = path_param<std::string>(ctx, "step_key");
  const auto body = json_body<yearend::ChecklistStepBody>(ctx);
  yearend::require_step_key(step_key);
  const std::string company = request_company_context(ctx, body.company_id);
  // Ticking off the closing work is the accountant's review, not the client's.
  require_caller_permission(ctx, company, "booking.review");
  const yearend::StepRow row = yearend::update_checklist_step(
      storage_of(ctx), company, year, step_key, {body.completed, body.marked_na, body.notes},
      verified_session_user(ctx.request.headers, storage_of(ctx)));
  json::Writer w;
  w.begin_object();
  w.key("step_key");
  w.string(step_key);
  stored_members(w, row);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace

RouteGroup year_end_routes() {
  RouteGroup group;
  group.post("/:year/close", needs("booking.create"), close_year,
             reads<yearend::CloseYearQuery>().path_param<std::int32_t>("year"))
      .get("/status", kMember, status, reads<json::CompanyQuery>())
      .get("/:year/checklist", kMember, checklist, reads<json::CompanyQuery>().path_param<std::int32_t>("year"))
      .put("/:year/checklist/:step_key", needs("booking.review"), update_step,
           reads<yearend::ChecklistStepBody>().path_param<std::int32_t>("year").path_param<std::string>("step_key"));
  return group;
}

}  // namespace brevanto::api
