/*
 * Builds the start screen's list of open work by running one small read after another and turning
 * each finding into an ActionItem. The checks share only the list they add to, and each catches
 * its own exceptions, with a failed count taken as zero. The reminders about open periods and open
 * years run only for a company that has closed one before. A last sort puts the pressing items
 * first, so the order of the checks matters only between items of equal severity and count.
 */
#include "start_screen/action_items.h"

#include <algorithm>

#include "anomalies/scan.h"
#include "journal/store.h"
#include "templates/store.h"

namespace brevanto::start_screen {
namespace {

constexpr std::string_view kUnbookedBankLines =
    "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND status = 'unbooked'";
constexpr std::string_view kPendingMail =
    "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND status = 'pending'";
// SUM over no rows is NULL in SQL, so IFNULL turns a company without open questions into 0.
constexpr std::string_view kOpenQuestions =
    "SELECT IFNULL(SUM(bookings), 0) FROM booking_review_counts WHERE company_id = ?1 AND review_status = 'question'";
// The cut-off is the database's own UTC date: the first day of the previous month.
constexpr std::string_view kOverduePeriods =
    "SELECT COUNT(*) FROM fiscal_periods WHERE company_id = ?1 AND status = 'Open' AND fiscal_year >= ?2 "
    "AND end_date < date('now', 'start of month', '-1 month')";
constexpr std::string_view kClosedYears = "SELECT COUNT(*) FROM fiscal_years WHERE company_id = ?1 AND closed = 1";
// A year without transactions is passed over, so a year that was set up but never used is not
// reported. The caller passes last year as ?2, which keeps the current year out.
constexpr std::string_view kOldestOpenYear =
    "SELECT fy.year FROM fiscal_years fy WHERE fy.company_id = ?1 AND fy.closed = 0 AND fy.year <= ?2 "
    "AND EXISTS (SELECT 1 FROM transactions t WHERE t.company_id = fy.company_id AND t.fiscal_year = fy.year) "
    "ORDER BY fy.year ASC LIMIT 1";
// Whether the quarter holds bookings: the first one found is enough.
constexpr std::string_view kQuarterHasBookings =
    "SELECT EXISTS (SELECT 1 FROM transactions WHERE company_id = ?1 AND fiscal_year = ?2 "
    "AND period_number BETWEEN ?3 AND ?4)";
// Only rows of period type 'quarter' count: a filing stored under another period type does not
// settle the quarter.
constexpr std::string_view kQuarterFiled =
    "SELECT COUNT(*) FROM vat_return_status WHERE company_id = ?1 AND fiscal_year = ?2 AND period_type = 'quarter' "
    "AND period_number = ?3";
// From the few bank journals to their bookings, never through every booking of the company.
constexpr std::string_view kLastBankBooking =
    "SELECT MAX(t.date) FROM journals j CROSS JOIN transactions t ON t.company_id = j.company_id AND t.journal_id = j.id "
    "WHERE j.company_id = ?1 AND j.journal_type = 'Bank'";

// Any failure counts as nothing to report.
template <class... Args>
std::int64_t count_or_zero(const storage::SqliteStorage& storage, std::string_view sql, const Args&... args) {
  try {
    return storage::query_int(*storage.acquire(), sql, args...);
  } catch (const std::exception&) {
    return 0;
  }
}

// The number goes in twice: as count, which the final sort uses, and as the title parameter
// "count". The parameters are not in the order of ActionItem's members, where severity comes
// second.
ActionItem counted(std::string type, std::int64_t n, std::string url, bool expandable, std::string severity) {
  return {std::move(type), std::move(severity), n, {{"count", n}}, std::move(url), expandable};
}

std::optional<std::int64_t> oldest_open_year(const storage::SqliteStorage& storage, const std::string& company_id,
                                             std::int64_t last_year) {
  // When no year was ever closed, or the count fails, the second query is not run at all.
  if (count_or_zero(storage, kClosedYears, company_id) <= 0) return std::nullopt;
  std::optional<std::int64_t> year;
  try {
    storage::query(
        *storage.acquire(), kOldestOpenYear,
        [&](const storage::Row& row) {
          // A year stored as anything but an integer is ignored and leaves the result empty.
          if (row.type_at(0) == storage::ColumnType::Integer) year = row.integer_at(0);
        },
        company_id, last_year);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return year;
}

// The oldest quarter, of last year's fourth and this year's past ones, that holds bookings and
// has no quarterly filing.
std::optional<ActionItem> unfiled_quarter(const storage::SqliteStorage& storage, const std::string& company_id,
                                          std::int64_t year, unsigned month) {
  std::vector<std::pair<std::int64_t, unsigned>> candidates;
  // Last year's fourth quarter is looked at from January to April only; from May on it is no
  // longer a candidate. It goes in first because the loop below returns the first match, which
  // must be the oldest.
  if (month <= 4) candidates.emplace_back(year - 1, 4);
  for (unsigned q = 1; q <= 4; ++q) {
    // A quarter counts once its last month is over. In July (month 7) quarter 2 gives 6 < 7 and is
    // in, while quarter 3 gives 9 and is out. Quarter 4 never passes within its own year, as 12 <
    // 12 is false.
    if (3 * q < month) candidates.emplace_back(year, q);
  }
  for (const auto& [y, q] : candidates) {
    // The quarter as a range of period numbers: quarter 3 runs from 7 to 9.
    const std::int64_t first = 3 * q - 2;
    const std::int64_t last = 3 * q;
    if (count_or_zero(storage, kQuarterHasBookings, company_id, y, first, last) == 0) continue;
    if (count_or_zero(storage, kQuarterFiled, company_id, y, static_cast<std::int64_t>(q)) > 0) continue;
    // The return falls due in the month after the quarter; last year's fourth in January.
    const unsigned deadline = y < year ? 1 : 3 * q + 1;
    // In the deadline month itself the item is still "attention". For quarter 2 the deadline is
    // month 7, so July gives "attention" and August "urgent"; for last year's fourth, January
    // gives "attention" and February to April "urgent".
    return ActionItem{"vat_not_filed",     month > deadline ? "urgent" : "attention",
                      std::nullopt,        {{"year", y}, {"quarter", static_cast<std::int64_t>(q)}},
                      "/ob-aangifte.html", false};
  }
  return std::nullopt;
}

std::optional<ActionItem> dormant_bank(const storage::SqliteStorage& storage, const std::string& company_id,
                                       core::Date today) {
  std::optional<std::string> last;
  try {
    storage::query(
        *storage.acquire(), kLastBankBooking, [&](const storage::Row& row) { last = row.text_at(0); }, company_id);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // MAX over no rows still yields one row holding NULL, so a company without bank bookings ends
  // here and gets no item.
  if (!last) return std::nullopt;
  const std::optional<core::Date> date = core::try_parse_date(*last);
  if (!date) return std::nullopt;
  const std::int64_t days = today.days_since_epoch() - date->days_since_epoch();
  // 45 days raise nothing, 46 do. A last booking dated after today gives a negative number and
  // stops here as well.
  if (days < kDormantBankDays) return std::nullopt;
  return ActionItem{"dormant_bank", "info", std::nullopt, {{"days", days}, {"date", *last}}, "/bank.html", false};
}

// The lower rank sorts first. Any text other than the two named here ranks with "info".
int severity_rank(const std::string& severity) {
  if (severity == "urgent") return 0;
  if (severity == "attention") return 1;
  return 2;
}

}  // namespace

// Each check adds at most one item, except the recurring templates, which add one apiece.
std::vector<ActionItem> list_action_items(const storage::SqliteStorage& storage, const std::string& company_id,
                                          core::Date today) {
  const std::int64_t year = today.year();
  const unsigned month = today.month();
  std::vector<ActionItem> items;

  if (const auto n = count_or_zero(storage, kUnbookedBankLines, company_id); n > 0) {
    items.push_back(counted("bank_staging", n, "/bank.html", true, "attention"));
  }
  if (const auto n = count_or_zero(storage, kPendingMail, company_id); n > 0) {
    items.push_back(counted("mailbox", n, "/mailbox.html", true, "attention"));
  }
  if (const auto n = count_or_zero(storage, kOpenQuestions, company_id); n > 0) {
    items.push_back(counted("review", n, "/boekingen.html", false, "attention"));
  }
  std::int64_t flagged = 0;
  try {
    flagged = anomalies::count_anomaly_groups(storage, company_id);
  } catch (const std::exception&) {
    flagged = 0;
  }
  if (flagged > 0) items.push_back(counted("anomaly_check", flagged, "/boekingen.html", true, "attention"));

  // A company that never closed a period, or a year, is not reminded of open ones.
  std::int64_t closed_periods = 0;
  try {
    closed_periods = journal::count_closed_periods(storage, company_id);
  } catch (const std::exception&) {
    closed_periods = 0;
  }
  if (closed_periods > 0) {
    // year - 1 is the earliest fiscal year looked at, so periods left open in older years are not
    // counted.
    if (const auto n = count_or_zero(storage, kOverduePeriods, company_id, year - 1); n > 0) {
      items.push_back(counted("open_periods", n, "/periodes.html", false, "info"));
    }
  }
  if (const auto open_year = oldest_open_year(storage, company_id, year - 1)) {
    items.push_back({"year_not_closed", "urgent", std::nullopt, {{"year", *open_year}}, "/jaarafsluiting.html", false});
  }
  if (auto vat = unfiled_quarter(storage, company_id, year, month)) items.push_back(std::move(*vat));
  if (auto bank = dormant_bank(storage, company_id, today)) items.push_back(std::move(*bank));
  // A recurring template whose due date could not be booked waits until someone acts on it.
  try {
    // The elements are taken by non-const reference so that name and reason can be moved into the
    // item instead of copied.
    for (templates::FailedTemplate& failed : templates::failed_templates(storage, company_id)) {
      items.push_back({"recurring_failed",
                       "attention",
                       std::nullopt,
                       {{"template", std::move(failed.name)}, {"reason", std::move(failed.reason)}},
                       "/boekingen.html",
                       false});
    }
  } catch (const std::exception&) {
    // nothing to report from an unreadable table; the other items stand
  }

  // An "urgent" item without a count comes before an "attention" item with 12. Within "attention",
  // 12 comes before 3, and an item without a count comes after both. The sort has to be stable so
  // that equal items keep the order in which they were added.
  std::stable_sort(items.begin(), items.end(), [](const ActionItem& a, const ActionItem& b) {
    const int ra = severity_rank(a.severity);
    const int rb = severity_rank(b.severity);
    if (ra != rb) return ra < rb;
    return a.count.value_or(0) > b.count.value_or(0);
  });
  return items;
}

// Pairs the name of each constant with the very text the checks run, so a changed query is also
// the one that gets examined.
storage::NamedStatements action_items_statements() {
  return {{"kOpenQuestions", kOpenQuestions},
          {"kOldestOpenYear", kOldestOpenYear},
          {"kQuarterHasBookings", kQuarterHasBookings},
          {"kLastBankBooking", kLastBankBooking}};
}

}  // namespace brevanto::start_screen
