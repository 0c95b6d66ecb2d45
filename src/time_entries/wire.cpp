/*
 * Turns the results of the time-entry store functions into reply structs, without touching the
 * database. The list and summary totals are added up here from the rows passed in, so they always
 * agree with the rows in the same reply.
 */
#include "time_entries/wire.h"

namespace brevanto::time_entries {

TimeEntryList list_reply(const std::string& company_id, std::vector<TimeEntry> entries) {
  // The entries are moved into the list first, so the sum below has to read list.items and not the
  // parameter.
  TimeEntryList list{std::move(entries), 0, company_id, {}};
  // Covers the returned entries only: when the limit cuts the list to 100 entries of 60 minutes,
  // the total is 6000 however many more are stored.
  for (const TimeEntry& e : list.items) list.total_minutes += e.minutes;
  list.recommended_actions.assign(std::begin(kRecommendedActions), std::end(kRecommendedActions));
  return list;
}

TimeEntryCreated created_reply(const std::string& company_id, const CreatedEntry& entry) {
  return {entry.id, company_id, entry.action, entry.minutes, entry.entry_date};
}

TimeEntrySummary summary_reply(const std::string& company_id, const std::optional<core::Date>& from,
                               const std::optional<core::Date>& to,
                               std::vector<ActionTotal> totals) {
  TimeEntrySummary summary{company_id, from, to, 0, std::move(totals)};
  for (const ActionTotal& t : summary.by_action) summary.total_minutes += t.minutes;
  return summary;
}

}  // namespace brevanto::time_entries
