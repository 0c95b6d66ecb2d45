/*
 * Finds gaps in one company's posted bookings for a fiscal year. One query yields twelve flags per
 * journal, which are gathered in a map by journal id; the report code then turns them into items
 * for dormant journals and empty periods, sorts these and counts them. The caller passes in
 * `today`, so the outcome depends on no clock read here.
 */
#include "reports/missing_bookings.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

namespace brevanto::reports {
namespace {

// One row per journal and period 1-12: whether it has posted bookings then (1 or 0), each one
// look into the journal's index of periods.
constexpr std::string_view kJournalPeriodCounts =
    "SELECT j.id, j.description, j.journal_type, p.value, EXISTS (SELECT 1 FROM transactions t "
    "WHERE t.company_id = j.company_id AND t.journal_id = j.id AND t.fiscal_year = ?2 "
    "AND t.period_number = p.value AND t.is_posted = 1) FROM journals j, json_each('[1,2,3,4,5,6,7,8,9,10,11,12]') p "
    "WHERE j.company_id = ?1 AND j.journal_type IN ('Bank', 'Purchase', 'Sales', 'Cash')";

struct JournalCounts {
  std::string description;
  std::string type;
  // Slot 0 stands for period 1. A slot holds the query's 1 or 0, not a number of bookings.
  std::array<std::int64_t, 12> counts{};
};

// With today in May this gives 4 for the current year; in January it gives 0, just as for a later
// year.
std::int32_t last_completed_period(std::int32_t year, core::Date today) {
  if (year < today.year()) return 12;
  if (year == today.year()) return static_cast<std::int32_t>(today.month()) - 1;
  return 0;
}

}  // namespace

MissingBookings missing_bookings(const storage::SqliteStorage& storage, const std::string& company_id,
                                 std::int32_t year, core::Date today) {
  MissingBookings report;
  report.year = year;
  const std::int32_t last = last_completed_period(year, today);
  // Without a completed period dormant journals are not looked for either: items stays empty and
  // count 0.
  if (last == 0) return report;

  std::map<std::string, JournalCounts> journals;  // by id, so that the order of ties is fixed
  storage::query(
      *storage.acquire(), kJournalPeriodCounts,
      [&](const storage::Row& row) {
        JournalCounts& j = journals[std::string(row.view_at(0))];
        j.description = row.text_at(1).value_or("");
        j.type = row.text_at(2).value_or("");
        const std::int64_t period = row.integer_at(3);
        if (period >= 1 && period <= 12) j.counts[static_cast<std::size_t>(period - 1)] = row.integer_at(4);
      },
      company_id, year);

  for (const auto& [id, j] : journals) {
    // All twelve periods are tested, not just those up to last: with last at 6, a journal booked
    // only in period 9 is not dormant and gets six empty months.
    if (std::all_of(j.counts.begin(), j.counts.end(), [](std::int64_t n) { return n == 0; })) {
      report.items.push_back({"dormant_journal", id, j.description, j.type, std::nullopt, year});
      continue;
    }
    for (std::int32_t period = 1; period <= last; ++period) {
      if (j.counts[static_cast<std::size_t>(period - 1)] == 0) {
        report.items.push_back({"empty_month", id, j.description, j.type, period, year});
      }
    }
  }
  // A dormant journal reads as period 0 and so falls below period 1. Where period and type are
  // equal, the stable sort keeps the map's order by id.
  std::stable_sort(report.items.begin(), report.items.end(),
                   [](const MissingBookingItem& a, const MissingBookingItem& b) {
                     const std::int32_t pa = a.period_number.value_or(0);
                     const std::int32_t pb = b.period_number.value_or(0);
                     if (pa != pb) return pa > pb;
                     return a.journal_type < b.journal_type;
                   });
  report.count = static_cast<std::int64_t>(report.items.size());
  return report;
}

storage::NamedStatements missing_bookings_statements() { return {{"kJournalPeriodCounts", kJournalPeriodCounts}}; }

}  // namespace brevanto::reports
