/*
 * Narrows the rows read by the store to those the caller's Visibility sees, in memory and keeping
 * their order. The dashboard filters first, then asks for review counts and minutes of the
 * remaining ids alone, and joins both to the items by id.
 */
#include "companies/reading.h"

#include <algorithm>
#include <exception>
#include <map>

#include "companies/store.h"
#include "core/clock.h"
#include "vat/deadlines.h"

namespace brevanto::companies {

bool Visibility::sees(const std::string& id) const {
  // An empty list sees no company, whereas nullopt sees all.
  return !only || std::find(only->begin(), only->end(), id) != only->end();
}

std::vector<CompanySummary> list_companies(const storage::SqliteStorage& storage, const Visibility& visibility) {
  std::vector<CompanySummary> rows = list_company_rows(storage);
  std::erase_if(rows, [&](const CompanySummary& row) { return !visibility.sees(row.id); });
  return rows;
}

Dashboard company_dashboard(const storage::SqliteStorage& storage, const Visibility& visibility) {
  Dashboard dashboard;
  dashboard.as_of = core::today_local();
  std::string month_key = dashboard.as_of.to_string();  // "%Y-%m-%d" without its day
  // "2024-03-15" becomes "2024-03", the form minutes_in_month compares with.
  month_key.resize(month_key.size() - 3);
  const std::optional<std::int64_t> deadline_days = vat::days_to_next_vat_deadline(dashboard.as_of);

  dashboard.items = dashboard_rows(storage);
  std::erase_if(dashboard.items, [&](const DashboardItem& item) { return !visibility.sees(item.id); });
  std::vector<std::string> ids;
  for (const DashboardItem& item : dashboard.items) ids.push_back(item.id);
  const std::map<std::string, ReviewCounts> reviews = review_counts(storage, ids);
  std::map<std::string, std::int64_t> minutes;
  // Only this query may fail quietly; an exception from the others ends the whole dashboard.
  try {
    minutes = minutes_in_month(storage, ids, month_key);
  } catch (const std::exception&) {
    // the dashboard shows no minutes rather than nothing
  }
  for (DashboardItem& item : dashboard.items) {
    // A company without bookings has no entry here and keeps its zero counts.
    if (auto it = reviews.find(item.id); it != reviews.end()) item.review = it->second;
    if (auto it = minutes.find(item.id); it != minutes.end()) item.minutes_this_month = it->second;
    item.vat_deadline_days = deadline_days;
  }
  return dashboard;
}

}  // namespace brevanto::companies
