// Fiscal periods: lookup, listing, closing, counts, and the monthly layout of a fiscal year.

#include <array>
#include <charconv>
#include <cstdint>
#include <string>

#include "core/error.h"
#include "storage/row_readers.h"
#include "storage/sqlite_storage.h"

namespace brevanto::storage {
namespace {

constexpr std::string_view kSelectPeriod =
    "SELECT * FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 AND period_number = ?3";

constexpr std::string_view kListPeriods =
    "SELECT * FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2 ORDER BY period_number";

// A period that does not exist matches no row, and closing one twice changes nothing; neither is
// reported as an error.
constexpr std::string_view kClosePeriod =
    "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 AND fiscal_year = ?2 AND period_number = ?3";

constexpr std::string_view kCloseYear =
    "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 AND fiscal_year = ?2";

constexpr std::string_view kCountClosed =
    "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND status = 'Closed'";

// SUM over no rows is NULL, so COALESCE makes a year without periods answer 0 and 0. A row with
// any other status counts in neither sum.
constexpr std::string_view kStatusCounts =
    "SELECT COALESCE(SUM(CASE WHEN status = 'Open' THEN 1 ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN status = 'Closed' THEN 1 ELSE 0 END), 0) "
    "FROM fiscal_periods WHERE company_id = ?1 AND fiscal_year = ?2";

// The status is not listed, so a new row takes the column's default. A row that breaks a
// uniqueness rule is dropped silently and the one already there stays as it was.
constexpr std::string_view kInsertPeriod =
    "INSERT OR IGNORE INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// The setting's text as a month 1..12: digits with one optional leading '+', else January;
// values above 12 mean December.
unsigned start_month(const std::string& text) {
  std::string_view digits = text;
  // from_chars takes no plus sign itself, so one is removed here: "+4" gives 4, while "++4", "-4"
  // and " 4" fail below and give 1.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end check turns away trailing text such as "4a". A number too large for 32 bits fails
  // through ec and so gives January, whereas "13" parses and gives December.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 1;
  if (value == 0) return 1;
  return value > 12 ? 12 : value;
}

struct PeriodDates {
  core::Date start;
  core::Date end;
};

// The fiscal year bears the number of the calendar year in which its first month falls.
std::array<PeriodDates, 12> monthly_periods(std::int32_t fiscal_year, unsigned first_month) {
  std::array<PeriodDates, 12> periods;
  for (unsigned n = 1; n <= 12; ++n) {
    // With first_month 4, n = 1 gives 3 % 12 + 1 = 4, n = 9 gives 12 and n = 10 wraps to 1. Both
    // operands are at least 1, so the unsigned subtraction cannot go below zero.
    const unsigned month = (n + first_month - 2) % 12 + 1;
    // Months before the first one belong to the next calendar year: for 2024 starting in April,
    // January is in 2025. The sum is 64 bits wide so that the largest fiscal_year does not
    // overflow.
    const std::int64_t year = std::int64_t{fiscal_year} + (month < first_month ? 1 : 0);
    periods[n - 1] = {core::Date::from_ymd(year, month, 1),
                      core::Date::from_ymd(year, month, core::days_in_month(year, month))};
  }
  // Never write a date that could not be read back (years beyond four digits).
  for (const core::Date& date : {periods.front().start, periods.back().end}) {
    // The periods run forward in time, so the first start and the last end bound all the others.
    // Both are needed: 9999 starting in April ends in March 10000.
    if (core::try_parse_date(date.to_string()) != date) {
      throw core::DomainError::validation("Fiscal year " + std::to_string(fiscal_year) +
                                          " lies outside the supported calendar");
    }
  }
  return periods;
}

}  // namespace

std::optional<core::FiscalPeriod> SqliteStorage::get_fiscal_period(const std::string& company_id,
                                                                   std::int32_t fiscal_year,
                                                                   std::uint8_t period_number,
                                                                   DbTransaction* db) const {
  const auto read = [&](Connection& conn) {
    std::optional<core::FiscalPeriod> period;
    query(conn, kSelectPeriod, [&](const Row& row) { period = row_to_fiscal_period(row); }, company_id,
          fiscal_year, static_cast<int>(period_number));
    return period;
  };
  // Reading on the transaction's own connection lets the caller see rows it has changed but not
  // yet committed.
  if (db != nullptr) return read(db->conn());
  // The temporary connection lives until the whole expression ends, so the row is fully read
  // before the connection goes back.
  return read(*acquire());
}

std::vector<core::FiscalPeriod> SqliteStorage::list_fiscal_periods(const std::string& company_id,
                                                                   std::int32_t fiscal_year) const {
  std::vector<core::FiscalPeriod> periods;
  query(*acquire(), kListPeriods, [&](const Row& row) { periods.push_back(row_to_fiscal_period(row)); },
        company_id, fiscal_year);
  return periods;
}

void SqliteStorage::close_fiscal_period(const std::string& company_id, std::int32_t fiscal_year,
                                        std::uint8_t period_number) const {
  execute(*acquire(), kClosePeriod, company_id, fiscal_year, static_cast<int>(period_number));
}

void SqliteStorage::close_fiscal_year(const std::string& company_id, std::int32_t fiscal_year) const {
  // One statement closes every period of the year, so either all of them change or none does.
  execute(*acquire(), kCloseYear, company_id, fiscal_year);
}

std::int64_t SqliteStorage::count_closed_periods(const std::string& company_id) const {
  // Counts over all fiscal years of the company, unlike period_status_counts, which looks at one.
  return query_int(*acquire(), kCountClosed, company_id);
}

std::pair<std::int64_t, std::int64_t> SqliteStorage::period_status_counts(const std::string& company_id,
                                                                          std::int32_t fiscal_year) const {
  std::pair<std::int64_t, std::int64_t> counts{0, 0};
  // The pair follows the column order of kStatusCounts, open first and closed second; swapping the
  // columns there would swap the meaning here.
  query(*acquire(), kStatusCounts, [&](const Row& row) { counts = {row.integer_at(0), row.integer_at(1)}; },
        company_id, fiscal_year);
  return counts;
}

void SqliteStorage::create_fiscal_periods(const std::string& company_id, std::int32_t fiscal_year) const {
  const unsigned first_month = start_month(get_setting(*this, company_id, "fiscal_year_start_month", "1"));
  // The dates are worked out before the first insert, so a year outside the calendar throws with
  // nothing written.
  const std::array<PeriodDates, 12> periods = monthly_periods(fiscal_year, first_month);
  // Separate statements: existing periods keep their state, and a failure keeps those before it.
  PooledConnection conn = acquire();
  for (int n = 1; n <= 12; ++n) {
    const PeriodDates& dates = periods[n - 1];
    execute(*conn, kInsertPeriod, company_id, fiscal_year, n, "Periode " + std::to_string(n), dates.start,
            dates.end);
  }
}

}  // namespace brevanto::storage
