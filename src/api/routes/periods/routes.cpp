/*
 * Serves the fiscal periods of a company: the list for a year, the creation of a year's periods
 * and the close of one of them. The three handlers parse the same query record, and the two that
 * write check the permission before they touch the store. A close is carried out first; only then
 * do the two optional notices run, one after the other, and their outcomes travel back as text in
 * the reply. The route table at the end ties each handler to its guard and its described answer.
 */
#include "api/routes/periods/routes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "api/replies.h"
#include "budgets/alerts.h"
#include "journal/period_wire.h"
#include "journal/store.h"
#include "json/query.h"
#include "json/shared_records.h"
#include "reports/monthly_pl.h"

namespace brevanto::api {

// One record for all three routes. A missing year or period is filled in by the handlers; the
// company they act on is ctx.company, not the company_id parsed here.
struct PeriodsQuery {
  std::optional<std::string> company_id;
  std::optional<std::int32_t> year;
  std::optional<std::uint8_t> period;
};

}  // namespace brevanto::api

namespace brevanto::json {
// The specialization has to be visible before the first query<PeriodsQuery> below, so it stands
// between the two parts of the api namespace.
template <>
struct QueryRecord<api::PeriodsQuery> {
  using T = api::PeriodsQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"),
      query_field<&T::year>("year"),
      query_field<&T::period>("period"),
  };
};
}  // namespace brevanto::json

namespace brevanto::api {
namespace {

constexpr std::string_view kManagePeriods = "journal.manage";
// The year of a request that names none: a fixed year, not the current one.
constexpr std::int32_t kDefaultYear = 2025;

// The month's profit and loss to the accountant, when the company asks for it on a close.
std::optional<std::string> monthly_pl_notice(const storage::SqliteStorage& storage, const std::string& company,
                                             std::int32_t year, std::uint8_t period) {
  // Only the exact text "true" turns the notice on, and an absent setting counts as off. The empty
  // result means that no notice was asked for, which differs from one that failed.
  if (storage::get_setting(storage, company, "email_on_period_close", "false") != "true") return std::nullopt;
  const reports::MailOutcome outcome = reports::send_monthly_pl(storage, company, year, period, std::nullopt);
  // A reported mail error becomes text in the result, not an exception, so the close can still be
  // answered.
  return outcome.error ? "failed: " + *outcome.error : "sent to " + outcome.to;
}

// The accounts over budget through the closed month, when the company asks for them on a close.
std::optional<std::string> budget_alert_notice(const storage::SqliteStorage& storage, const std::string& company,
                                               std::int32_t year, std::uint8_t period) {
  if (storage::get_setting(storage, company, "budget_alert_enabled", "false") != "true") return std::nullopt;
  return budgets::period_close_alert_status(storage, company, year, period);
}

Reply list_periods(RequestContext& ctx) {
  const auto q = query<PeriodsQuery>(ctx);
  return json_reply(journal::list_fiscal_periods(storage_of(ctx), ctx.company, q.year.value_or(kDefaultYear)));
}

Reply create_periods(RequestContext& ctx) {
  const auto q = query<PeriodsQuery>(ctx);
  require_caller_permission(ctx, ctx.company, kManagePeriods);
  const std::int32_t year = q.year.value_or(kDefaultYear);
  journal::create_fiscal_periods(storage_of(ctx), ctx.company, year);
  return json_reply(journal::PeriodsCreated{year});
}

// Without parameters this closes period 1 of 2025, as both values have defaults.
Reply close_period(RequestContext& ctx) {
  const auto q = query<PeriodsQuery>(ctx);
  require_caller_permission(ctx, ctx.company, kManagePeriods);
  const storage::SqliteStorage& storage = storage_of(ctx);
  const std::int32_t year = q.year.value_or(kDefaultYear);
  const std::uint8_t period = q.period.value_or(1);
  // Must stay ahead of the notices: if the close throws, no mail goes out for a period that is
  // still open.
  journal::close_fiscal_period(storage, ctx.company, year, period);
  // Only the months 1 to 12 have notices; they run one after the other.
  const bool month = period >= 1 && period <= 12;
  // An empty status covers two cases, a period outside the months (13, for example) and a setting
  // that is off.
  const std::optional<std::string> email_status =
      month ? monthly_pl_notice(storage, ctx.company, year, period) : std::nullopt;
  const std::optional<std::string> budget_alert_status =
      month ? budget_alert_notice(storage, ctx.company, year, period) : std::nullopt;
  return json_reply(journal::PeriodClosed{year, period, email_status, budget_alert_status});
}

}  // namespace

RouteGroup periods_routes() {
  RouteGroup group;
  group
      .get("/", kMember, list_periods,
           operation("listFiscalPeriods", "List the fiscal periods of a year")
               .reads<PeriodsQuery>()
               .answers<std::vector<core::FiscalPeriod>>())
      .post("/", needs("journal.manage"), create_periods,
            operation("createFiscalPeriods", "Create the twelve monthly periods of a year; existing ones stay")
                .reads<PeriodsQuery>()
                .answers<journal::PeriodsCreated>())
      .post("/close", needs("journal.manage"), close_period,
            operation("closeFiscalPeriod", "Close one period of a year and send the notices the company asks for")
                .reads<PeriodsQuery>()
                .answers<journal::PeriodClosed>());
  return group;
}

}  // namespace brevanto::api
