/*
 * Writes a company's fiscal periods and answers from those rows whether a period or year is
 * closed. Creation reads the start month, computes all twelve date ranges and only then inserts;
 * completion adds period 0 on top. The closed rule is built as SQL text by two functions, one
 * nested in the other, and both the single checks and the statements of other callers use that
 * text. The refuse functions turn its answer into an exception.
 */
#include "companies/fiscal_year.h"

#include <array>
#include <charconv>

#include "core/error.h"

namespace brevanto::companies {
namespace {

// OR IGNORE passes over a period that already has its row, so opening a year again neither reopens
// a closed period nor moves its dates.
constexpr std::string_view kInsertPeriod =
    "INSERT OR IGNORE INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// Period 0 takes the first day of period 1: the day the year's opening entries are dated.
constexpr std::string_view kInsertOpeningPeriod =
    "INSERT OR IGNORE INTO fiscal_periods (company_id, fiscal_year, period_number, description, start_date, end_date) "
    "SELECT company_id, fiscal_year, 0, 'Periode 0', start_date, start_date FROM fiscal_periods "
    "WHERE company_id = ?1 AND fiscal_year = ?2 AND period_number = 1";

// Period 0 holds only the first day of period 1; ordered last, so that day is period 1's.
constexpr std::string_view kPeriodOfDate =
    "SELECT fiscal_year, period_number FROM fiscal_periods WHERE company_id = ?1 AND start_date <= ?2 "
    "AND end_date >= ?2 ORDER BY period_number = 0, fiscal_year, period_number LIMIT 1";

// The setting's text as a month 1..12: digits with one optional leading '+', else January;
// values above 12 mean December.
unsigned start_month(const std::string& text) {
  // from_chars takes no leading '+', so one is removed first; a second one, or a '-', then fails
  // the parse. "+4" gives 4, "4x" stops before the end and gives 1, "13" gives 12. A number too
  // large for 32 bits is a parse error, so it means January and not December.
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

// With year 2024 and first month 4, n = 1 gives (1 + 4 - 2) % 12 + 1 = 4, April 2024; n = 10 gives
// 12 % 12 + 1 = 1, which lies before April and so is January 2025; n = 12 ends on 31 March 2025.
// first_month must be at least 1, or the unsigned subtraction would wrap at n = 1.
std::array<PeriodDates, 12> monthly_periods(std::int32_t fiscal_year, unsigned first_month) {
  std::array<PeriodDates, 12> periods;
  for (unsigned n = 1; n <= 12; ++n) {
    const unsigned month = (n + first_month - 2) % 12 + 1;
    // Widened before the addition, so the largest 32-bit year does not overflow.
    const std::int64_t year = std::int64_t{fiscal_year} + (month < first_month ? 1 : 0);
    periods[n - 1] = {core::Date::from_ymd(year, month, 1),
                      core::Date::from_ymd(year, month, core::days_in_month(year, month))};
  }
  // Never write a date that could not be read back (years beyond four digits).
  for (const core::Date& date : {periods.front().start, periods.back().end}) {
    // The periods run in date order, so the first start and the last end bound all the others. A
    // text that does not parse gives no date and compares unequal, which refuses the year.
    if (core::try_parse_date(date.to_string()) != date) {
      throw core::DomainError::validation("Fiscal year " + std::to_string(fiscal_year) +
                                          " lies outside the supported calendar");
    }
  }
  return periods;
}

// Both arguments are pasted into the SQL as expressions, "?1" or a column such as "t.company_id".
// Period 0 may be missing, but an open row for it keeps the year open even when all twelve months
// are closed. The outer parentheses let the condition stand inside a larger one.
std::string year_closed_condition(std::string_view company_id, std::string_view fiscal_year) {
  const std::string c(company_id);
  const std::string y(fiscal_year);
  // The primary key makes twelve closed rows among 1..12 all twelve months.
  return "((SELECT COUNT(*) FROM fiscal_periods fm WHERE fm.company_id = " + c + " AND fm.fiscal_year = " + y +
         " AND fm.period_number BETWEEN 1 AND 12 AND fm.status = 'Closed') = 12 AND NOT EXISTS (SELECT 1 FROM "
         "fiscal_periods fo WHERE fo.company_id = " + c + " AND fo.fiscal_year = " + y + " AND fo.status = 'Open'))";
}

}  // namespace

void create_fiscal_periods(const storage::SqliteStorage& storage, const std::string& company_id,
                           std::int32_t fiscal_year, storage::DbTransaction* db) {
  const unsigned first_month =
      start_month(storage::get_setting(storage, company_id, "fiscal_year_start_month", "1"));
  // Computed before any insert, so a refused year writes no period at all.
  const std::array<PeriodDates, 12> periods = monthly_periods(fiscal_year, first_month);
  storage::with_transaction(storage, db, [&](storage::Connection& conn) {
    for (int n = 1; n <= 12; ++n) {
      const PeriodDates& dates = periods[n - 1];
      storage::execute(conn, kInsertPeriod, company_id, fiscal_year, n, "Periode " + std::to_string(n), dates.start,
                       dates.end);
    }
  });
}

// The order matters: period 0 copies its date from the row of period 1, and without that row its
// insert would select nothing and add nothing, without an error.
void complete_fiscal_periods(const storage::SqliteStorage& storage, const std::string& company_id,
                             std::int32_t fiscal_year, storage::DbTransaction& db) {
  create_fiscal_periods(storage, company_id, fiscal_year, &db);
  storage::execute(db.conn(), kInsertOpeningPeriod, company_id, fiscal_year);
}

// The year's half of the OR closes a number that has no row of its own, such as period 13 of a
// closed year.
std::string period_closed_condition(std::string_view company_id, std::string_view fiscal_year,
                                    std::string_view period_number) {
  const std::string c(company_id);
  const std::string y(fiscal_year);
  return "(EXISTS (SELECT 1 FROM fiscal_periods fp WHERE fp.company_id = " + c + " AND fp.fiscal_year = " + y +
         " AND fp.period_number = " + std::string(period_number) + " AND fp.status = 'Closed') OR " +
         year_closed_condition(company_id, fiscal_year) + ")";
}

std::optional<PeriodKey> find_period_of_date(storage::Connection& conn, const std::string& company_id,
                                             core::Date date) {
  // Stays empty unless the query delivers its row; LIMIT 1 allows one at most.
  std::optional<PeriodKey> key;
  storage::query(
      conn, kPeriodOfDate,
      [&](const storage::Row& row) {
        key = PeriodKey{static_cast<std::int32_t>(row.integer_at(0)), static_cast<std::uint8_t>(row.integer_at(1))};
      },
      company_id, date.to_string());
  return key;
}

// The fallback ignores the start month setting: 17 May 2024 without a period row becomes period 5
// of 2024, even for a company whose year starts in April.
PeriodKey period_of_date(storage::Connection& conn, const std::string& company_id, core::Date date) {
  return find_period_of_date(conn, company_id, date)
      .value_or(PeriodKey{static_cast<std::int32_t>(date.year()), static_cast<std::uint8_t>(date.month())});
}

bool year_closed(storage::Connection& conn, const std::string& company_id, std::int32_t fiscal_year) {
  // Built once and kept. The numbered parameters matter, as the condition names the company and
  // the year twice each while they are bound once.
  static const std::string kYearClosed = "SELECT " + year_closed_condition("?1", "?2");
  return storage::query_int(conn, kYearClosed, company_id, fiscal_year) != 0;
}

bool period_closed(storage::Connection& conn, const std::string& company_id, std::int32_t fiscal_year,
                   std::uint8_t period_number) {
  static const std::string kPeriodClosed = "SELECT " + period_closed_condition("?1", "?2", "?3");
  return storage::query_int(conn, kPeriodClosed, company_id, fiscal_year, static_cast<int>(period_number)) != 0;
}

void refuse_closed_period(storage::Connection& conn, const std::string& company_id, std::int32_t fiscal_year,
                          std::uint8_t period_number) {
  if (period_closed(conn, company_id, fiscal_year, period_number)) {
    throw core::DomainError::period_closed(fiscal_year, period_number);
  }
}

// Checks the period of the label and that of the date, since the two can differ: a booking
// labelled March but dated in a closed February is refused. The label goes first, so its period is
// the one reported when both are closed.
void refuse_closed_booking(storage::Connection& conn, const std::string& company_id, PeriodKey labels,
                           const std::optional<core::Date>& date) {
  refuse_closed_period(conn, company_id, labels.fiscal_year, labels.period_number);
  // Without a readable date the label alone decides.
  if (!date) return;
  const PeriodKey own = period_of_date(conn, company_id, *date);
  refuse_closed_period(conn, company_id, own.fiscal_year, own.period_number);
}

}  // namespace brevanto::companies
