#include "api/routes/reports/routes.h"

#include <optional>
#include <string>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/routes/reports/query.h"
#include "core/clock.h"
#include "json/writer.h"
#include "reports/records.h"

namespace brevanto::api {
namespace {

// A date member that is absent or not a calendar date leaves the report's own fallback.
std::optional<core::Date> query_date(const json::OptText& text) {
  return text ? core::try_parse_date(*text) : std::nullopt;
}

const storage::SqliteStorage& storage_of(const RequestContext& ctx) { return ctx.app().storage; }

// Each report from its own copy of the query, as its route and the annual accounts use it.
core::TrialBalance trial_balance_of(const RequestContext& ctx, const ReportQuery& q) {
  return reports::trial_balance(storage_of(ctx), ctx.company, report_year(q),
                                query_date(q.date).value_or(core::today_local()));
}

reports::BalanceSheet balance_sheet_of(const RequestContext& ctx, const ReportQuery& q) {
  return reports::balance_sheet(storage_of(ctx), ctx.company, report_year(q),
                                query_date(q.date).value_or(core::today_local()));
}

reports::ProfitLoss profit_and_loss_of(const RequestContext& ctx, const ReportQuery& q) {
  return reports::profit_and_loss(storage_of(ctx), ctx.company, report_year(q), query_date(q.from),
                                  query_date(q.to));
}

reports::OpenItemsReport open_items_of(const RequestContext& ctx, const ReportQuery& q, reports::OpenItemsKind kind) {
  return reports::open_items_report(storage_of(ctx), ctx.company, report_year(q), kind);
}

template <class T>
Reply json_reply(const T& value) {
  return Reply::json(200, json::to_json(value));
}

Reply trial_balance(RequestContext& ctx) { return json_reply(trial_balance_of(ctx, query<ReportQuery>(ctx))); }
Reply balance_sheet(RequestContext& ctx) { return json_reply(balance_sheet_of(ctx, query<ReportQuery>(ctx))); }
Reply profit_and_loss(RequestContext& ctx) { return json_reply(profit_and_loss_of(ctx, query<ReportQuery>(ctx))); }

Reply debtors_report(RequestContext& ctx) {
  return json_reply(open_items_of(ctx, query<ReportQuery>(ctx), reports::OpenItemsKind::Debtors));
}

Reply creditors_report(RequestContext& ctx) {
  return json_reply(open_items_of(ctx, query<ReportQuery>(ctx), reports::OpenItemsKind::Creditors));
}

// The company's name, or its id when it has no row.
std::string company_name(const storage::SqliteStorage& storage, const std::string& company_id) {
  std::string name = company_id;
  storage::query(
      *storage.acquire(), "SELECT name FROM companies WHERE id = ?1",
      [&](const storage::Row& row) { name = row.text("name"); }, company_id);
  return name;
}

// The statements of the annual accounts in one reply, each exactly as its own route answers
// it; the first report that fails ends the request with its error.
Reply annual_accounts_export(RequestContext& ctx) {
  const ReportQuery q = query<ReportQuery>(ctx);
  const std::string company = ctx.company;
  const std::int32_t year = report_year(q);
  const std::string name = company_name(storage_of(ctx), company);
  const core::TrialBalance trial = trial_balance_of(ctx, q);
  const reports::BalanceSheet sheet = balance_sheet_of(ctx, q);
  const reports::ProfitLoss result = profit_and_loss_of(ctx, q);
  const reports::OpenItemsReport debtors = open_items_of(ctx, q, reports::OpenItemsKind::Debtors);
  const reports::OpenItemsReport creditors = open_items_of(ctx, q, reports::OpenItemsKind::Creditors);

  json::Writer w;
  w.begin_object();
  w.key("type");
  w.string("annual_accounts");
  w.key("company_id");
  w.string(company);
  w.key("company_name");
  w.string(name);
  w.key("fiscal_year");
  w.integer(year);
  w.key("generated_at");
  w.string(core::format_rfc3339_local(core::now()));
  w.key("trial_balance");
  json::write_value(w, trial);
  w.key("balance_sheet");
  json::write_value(w, sheet);
  w.key("profit_loss");
  json::write_value(w, result);
  w.key("debtors");
  json::write_value(w, debtors);
  w.key("creditors");
  json::write_value(w, creditors);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace

RouteGroup reports_routes() {
  RouteGroup group;
  group.get("/trial-balance", trial_balance);
  group.get("/balance-sheet", balance_sheet);
  group.get("/profit-loss", profit_and_loss);
  group.get("/debtors", debtors_report);
  group.get("/creditors", creditors_report);
  group.get("/annual-accounts", annual_accounts_export);
  return group;
}

}  // namespace brevanto::api
