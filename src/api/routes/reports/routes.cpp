/*
 * Answers the GET reports on a company's books. Each handler parses its query string into a typed
 * record, settles defaults for what the query leaves out, and passes the storage, the company and
 * those values to one function of the reports module, whose result goes out as JSON. The company
 * is taken from ctx.company, not from the query's company_id, and handlers keep nothing between
 * requests. reports_routes ties each handler to its path, its access level and its description, so
 * a handler's query type and its reads entry have to change together.
 */
#include "api/routes/reports/routes.h"

#include <optional>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/replies.h"
#include "api/routes/reports/query.h"
#include "core/clock.h"
#include "json/shared_queries.h"
#include "reports/records.h"

namespace brevanto::api {
namespace {

using YearOrThisYearQuery = json::FiscalYearQuery<std::optional<std::int32_t>>;

// The date shown on a statement: the query's, else today's.
core::Date shown_date(const ReportQuery& q) { return q.date.value_or(core::today_local()); }

// The date does not choose the year: a query with a date in 2023 and no fiscal_year still reports
// on the current year, with the 2023 date shown.
Reply trial_balance(RequestContext& ctx) {
  const auto q = query<ReportQuery>(ctx);
  return json_reply(reports::trial_balance(storage_of(ctx), ctx.company, report_year(q), shown_date(q)));
}

Reply balance_sheet(RequestContext& ctx) {
  const auto q = query<ReportQuery>(ctx);
  return json_reply(reports::balance_sheet(storage_of(ctx), ctx.company, report_year(q), shown_date(q)));
}

// A missing from or to reaches the report as an empty optional; no default is filled in here, and
// the two are not compared with each other.
Reply profit_and_loss(RequestContext& ctx) {
  const auto q = query<ReportQuery>(ctx);
  return json_reply(
      reports::profit_and_loss(storage_of(ctx), ctx.company, report_year(q), q.from, q.to));
}

// The kind is fixed by the route that was called, not read from the query, so both reports share
// one parsing and one year rule.
Reply open_items(RequestContext& ctx, reports::OpenItemsKind kind) {
  const auto q = query<ReportQuery>(ctx);
  return json_reply(reports::open_items_report(storage_of(ctx), ctx.company, report_year(q), kind));
}

Reply debtors_report(RequestContext& ctx) { return open_items(ctx, reports::OpenItemsKind::Debtors); }
Reply creditors_report(RequestContext& ctx) { return open_items(ctx, reports::OpenItemsKind::Creditors); }

// Passes the year and shown date as the balance sheet does and the from and to of the profit and
// loss, still optional.
Reply annual_accounts_export(RequestContext& ctx) {
  const auto q = query<ReportQuery>(ctx);
  return json_reply(reports::annual_accounts(storage_of(ctx), ctx.company, report_year(q), shown_date(q),
                                             q.from, q.to));
}

Reply aging_report(RequestContext& ctx) {
  const auto q = query<json::AgingQuery>(ctx);
  // AgingQuery is not a ReportQuery, so report_year cannot be used; the same rule is written out
  // here.
  const std::int32_t year = q.fiscal_year.value_or(year_of(core::today_local()));
  // The date handed over is today's by the local clock, even when the query names a past fiscal
  // year. A type that is given goes on as text; only a missing one becomes "debtors".
  return json_reply(
      reports::aging_report(storage_of(ctx), ctx.company, year, q.type.value_or("debtors"), core::today_local()));
}

// Each year falls back on its own. In 2025, no years at all compares 2024 with 2025, year1=2020
// alone compares 2020 with 2025, and year2=2020 alone compares 2024 with 2020; the pair is not
// sorted.
Reply comparison_report(RequestContext& ctx) {
  const auto q = query<ComparisonQuery>(ctx);
  const std::int32_t current = year_of(core::today_local());
  return json_reply(reports::comparison_report(storage_of(ctx), ctx.company, q.year1.value_or(current - 1),
                                               q.year2.value_or(current)));
}

// The default year comes from the UTC date, where the statements above use the local one. Around
// New Year the two can differ: at 00:30 on 1 January in a zone one hour ahead of UTC, this still
// picks the old year.
Reply monthly_trend(RequestContext& ctx) {
  const auto q = query<MonthlyTrendQuery>(ctx);
  return json_reply(reports::monthly_trend(storage_of(ctx), ctx.company,
                                           q.fiscal_year.value_or(year_of(core::today_utc())),
                                           q.kind.value_or("both")));
}

Reply liquidity_trend(RequestContext& ctx) {
  const auto q = query<YearOrThisYearQuery>(ctx);
  return json_reply(
      reports::liquidity_trend(storage_of(ctx), ctx.company, q.fiscal_year.value_or(year_of(core::today_utc()))));
}

Reply missing_bookings(RequestContext& ctx) {
  const auto q = query<YearOrThisYearQuery>(ctx);
  // One reading of the clock serves both the default year and the date passed on, so the two agree
  // even if midnight passes during the request.
  const core::Date today = core::today_utc();
  return json_reply(
      reports::missing_bookings(storage_of(ctx), ctx.company, q.fiscal_year.value_or(year_of(today)), today));
}

// The defaults stand in only for absent values: weeks=0 is passed on as 0, not as 12. No fiscal
// year is involved, as the forecast is given today's UTC date.
Reply liquidity_forecast(RequestContext& ctx) {
  const auto q = query<LiquidityForecastQuery>(ctx);
  return json_reply(reports::liquidity_forecast(storage_of(ctx), ctx.company, q.weeks.value_or(12),
                                                q.payment_days.value_or(30), core::today_utc()));
}

Reply administration_stats(RequestContext& ctx) {
  const auto q = query<ReportQuery>(ctx);
  return json_reply(reports::administration_stats(storage_of(ctx), ctx.company, report_year(q)));
}

}  // namespace

// Paths are relative to where the group is mounted. Handlers return a plain Reply, so nothing ties
// the answers type of an operation to what its handler really sends; when a report function gets
// another result type, the entry here has to be changed by hand.
RouteGroup reports_routes() {
  RouteGroup group;
  group
      .get("/trial-balance", kMember, trial_balance,
           operation("getTrialBalance", "Every account's posted totals and balance over a fiscal year")
               .reads<ReportQuery>()
               .answers<core::TrialBalance>())
      .get("/balance-sheet", kMember, balance_sheet,
           operation("getBalanceSheet", "The balance accounts of a fiscal year as assets and liabilities")
               .reads<ReportQuery>()
               .answers<reports::BalanceSheet>())
      .get("/profit-loss", kMember, profit_and_loss,
           operation("getProfitAndLoss", "The revenue, expenses and result of a fiscal year")
               .reads<ReportQuery>()
               .answers<reports::ProfitLoss>())
      .get("/debtors", kMember, debtors_report,
           operation("getDebtors", "What each debtor owes on the debtor accounts over a fiscal year")
               .reads<ReportQuery>()
               .answers<reports::OpenItemsReport>())
      .get("/creditors", kMember, creditors_report,
           operation("getCreditors", "What is owed to each creditor on the creditor accounts over a fiscal year")
               .reads<ReportQuery>()
               .answers<reports::OpenItemsReport>())
      .get("/annual-accounts", kMember, annual_accounts_export,
           operation("getAnnualAccounts", "The statements and the open items of a fiscal year in one record")
               .reads<ReportQuery>()
               .answers<reports::AnnualAccounts>())
      .get("/aging", kMember, aging_report,
           operation("getAgingReport", "The debtors' or creditors' lines of a fiscal year by age, per relation")
               .reads<json::AgingQuery>()
               .answers<reports::AgingReport>())
      .get("/comparison", kMember, comparison_report,
           operation("compareYears", "Two fiscal years side by side, account by account")
               .reads<ComparisonQuery>()
               .answers<reports::Comparison>())
      .get("/monthly-trend", kMember, monthly_trend,
           operation("getMonthlyTrend", "Revenue and expenses per period of a fiscal year")
               .reads<MonthlyTrendQuery>()
               .answers<reports::MonthlyTrend>())
      .get("/liquidity-trend", kMember, liquidity_trend,
           operation("getLiquidityTrend", "The cash position at the end of each period of a fiscal year")
               .reads<YearOrThisYearQuery>()
               .answers<reports::LiquidityTrend>())
      .get("/missing-bookings", kMember, missing_bookings,
           operation("listMissingBookings", "The completed periods without bookings, and the dormant journals")
               .reads<YearOrThisYearQuery>()
               .answers<reports::MissingBookings>())
      .get("/liquidity-forecast", kMember, liquidity_forecast,
           operation("getLiquidityForecast", "The cash position week by week from today")
               .reads<LiquidityForecastQuery>()
               .answers<reports::LiquidityForecast>())
      .get("/stats", kMember, administration_stats,
           operation("getAdministrationStats", "Revenue, expenses and profit of a fiscal year, and the mail waiting")
               .reads<ReportQuery>()
               .answers<reports::AdministrationStats>());
  return group;
}

}  // namespace brevanto::api
