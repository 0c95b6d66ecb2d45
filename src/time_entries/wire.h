#pragma once
// The bodies, queries and replies of the time-entry routes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/query.h"
#include "json/record.h"
#include "time_entries/entries.h"

namespace brevanto::time_entries {

struct CreateEntryBody {  // POST /time-entries
  OptText company_id;
  std::string action;
  std::int64_t minutes = 0;
  OptText note;
  OptText entry_date;
};

struct TimeEntryQuery {  // GET /time-entries and /time-entries/summary
  OptText company_id;
  OptText from;
  OptText to;
  OptText action;
  std::optional<std::int64_t> limit;
};

// {items: [{id, company_id, user_id, user_name, action, minutes, note, entry_date, created_at}],
// total_minutes (of the items), company_id, recommended_actions}
std::string list_reply_json(const std::string& company_id, const std::vector<TimeEntry>& entries);
// {status: "created", id, company_id, action, minutes, entry_date}
std::string created_reply_json(const std::string& company_id, const CreatedEntry& entry);
// {company_id, from, to, total_minutes, by_action: [{action, minutes, entries}]}
std::string summary_reply_json(const std::string& company_id, const OptText& from, const OptText& to,
                               const std::vector<ActionTotal>& totals);
// {status: "deleted", id}
std::string deleted_reply_json(std::int64_t id);

}  // namespace brevanto::time_entries

namespace brevanto::json {

template <>
struct JsonRecord<time_entries::CreateEntryBody> {
  using T = time_entries::CreateEntryBody;
  static constexpr std::string_view name = "CreateEntryBody";
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"), field<&T::action>("action"),         field<&T::minutes>("minutes"),
      field<&T::note>("note"),             field<&T::entry_date>("entry_date"),
  };
};

template <>
struct QueryRecord<time_entries::TimeEntryQuery> {
  using T = time_entries::TimeEntryQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"), query_field<&T::from>("from"),   query_field<&T::to>("to"),
      query_field<&T::action>("action"),         query_field<&T::limit>("limit"),
  };
};

}  // namespace brevanto::json
