#include "companies/fiscal_year.h"

#include <array>
#include <charconv>

#include "core/error.h"

namespace brevanto::companies {
namespace {

constexpr std::string_view kInsertPeriod =
    "INSERT OR IGNORE INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// The setting's text as a month 1..12: digits with one optional leading '+', else January;
// values above 12 mean December.
unsigned start_month(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 1;
  if (value == 0) return 1;
  return value > 12 ? 12 : value;
}

struct PeriodDates {
  core::Date start;
  core::Date end;
};

std::array<PeriodDates, 12> monthly_periods(std::int32_t fiscal_year, unsigned first_month) {
  std::array<PeriodDates, 12> periods;
  for (unsigned n = 1; n <= 12; ++n) {
    const unsigned month = (n + first_month - 2) % 12 + 1;
    const std::int64_t year = std::int64_t{fiscal_year} + (month < first_month ? 1 : 0);
    periods[n - 1] = {core::Date::from_ymd(year, month, 1),
                      core::Date::from_ymd(year, month, core::days_in_month(year, month))};
  }
  // Never write a date that could not be read back (years beyond four digits).
  for (const core::Date& date : {periods.front().start, periods.back().end}) {
    if (core::try_parse_date(date.to_string()) != date) {
      throw core::DomainError::validation("Fiscal year " + std::to_string(fiscal_year) +
                                          " lies outside the supported calendar");
    }
  }
  return periods;
}

}  // namespace

void create_fiscal_periods(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int32_t fiscal_year, storage::DbTransaction* db) {
  const unsigned first_month =
      start_month(storage::get_setting(storage, company_id, "fiscal_year_start_month", "1"));
  const std::array<PeriodDates, 12> periods = monthly_periods(fiscal_year, first_month);
  storage::with_transaction(storage, db, [&](storage::Connection& conn) {
    for (int n = 1; n <= 12; ++n) {
      const PeriodDates& dates = periods[n - 1];
      storage::execute(conn, kInsertPeriod, company_id, fiscal_year, n, "Periode " + std::to_string(n), dates.start,
                       dates.end);
    }
  });
}

}  // namespace brevanto::companies
