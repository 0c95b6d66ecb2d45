#include "api/routes/periods/routes.h"

#include <cstdint>
#include <optional>
#include <string>

#include "api/app_state.h"
#include "api/extract.h"
#include "api/guards.h"
#include "budgets/alerts.h"
#include "journal/store.h"
#include "json/shared_queries.h"
#include "json/shared_records.h"
#include "json/writer.h"
#include "reports/monthly_pl.h"

namespace brevanto::api {

struct PeriodsQuery {
  json::OptText company_id;
  std::optional<std::int32_t> year;
  std::optional<std::uint8_t> period;
};

}  // namespace brevanto::api

namespace brevanto::json {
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
  if (storage::get_setting(storage, company, "email_on_period_close", "false") != "true") return std::nullopt;
  const reports::MailOutcome outcome = reports::send_monthly_pl(storage, company, year, period, std::nullopt);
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
  return Reply::json(200,
                     json::to_json(journal::list_fiscal_periods(storage_of(ctx), ctx.company, q.year.value_or(kDefaultYear))));
}

Reply create_periods(RequestContext& ctx) {
  const auto q = query<PeriodsQuery>(ctx);
  require_caller_permission(ctx, ctx.company, kManagePeriods);
  const std::int32_t year = q.year.value_or(kDefaultYear);
  journal::create_fiscal_periods(storage_of(ctx), ctx.company, year);
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("created");
  w.key("year");
  w.integer(year);
  w.end_object();
  return Reply::json(200, w.take());
}

Reply close_period(RequestContext& ctx) {
  const auto q = query<PeriodsQuery>(ctx);
  require_caller_permission(ctx, ctx.company, kManagePeriods);
  const storage::SqliteStorage& storage = storage_of(ctx);
  const std::int32_t year = q.year.value_or(kDefaultYear);
  const std::uint8_t period = q.period.value_or(1);
  journal::close_fiscal_period(storage, ctx.company, year, period);
  // Only the months 1 to 12 have notices; they run one after the other.
  const bool month = period >= 1 && period <= 12;
  const std::optional<std::string> email_status =
      month ? monthly_pl_notice(storage, ctx.company, year, period) : std::nullopt;
  const std::optional<std::string> budget_alert_status =
      month ? budget_alert_notice(storage, ctx.company, year, period) : std::nullopt;
  json::Writer w;
  w.begin_object();
  w.key("status");
  w.string("closed");
  w.key("year");
  w.integer(year);
  w.key("period");
  w.integer(period);
  w.key("email_status");
  json::write_value(w, email_status);
  w.key("budget_alert_status");
  json::write_value(w, budget_alert_status);
  w.end_object();
  return Reply::json(200, w.take());
}

}  // namespace

RouteGroup periods_routes() {
  RouteGroup group;
  group.get("/", kMember, list_periods, reads<PeriodsQuery>());
  group.post("/", needs("journal.manage"), create_periods, reads<PeriodsQuery>());
  group.post("/close", needs("journal.manage"), close_period, reads<PeriodsQuery>());
  return group;
}

}  // namespace brevanto::api
