/*
 * Defines the shapes that the time-entry routes read and write, and ties them to their JSON or
 * query names. A request fills CreateEntryBody or TimeEntryQuery, the functions of entries.h store
 * or fetch, and the reply functions declared here wrap the result with the company and the totals.
 * The record specializations at the end list the members at compile time, so a member added to a
 * struct does not reach clients until it is listed there too.
 */
#pragma once
// The bodies, queries and replies of the time-entry routes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/query.h"
#include "json/ranges.h"
#include "json/record.h"
#include "time_entries/entries.h"

namespace brevanto::time_entries {

// Has the members of NewTimeEntry plus the company, but none for the user: create_time_entry takes
// the user id as a separate argument.
struct CreateEntryBody {  // POST /time-entries
  OptText company_id;
  std::string action;
  std::int64_t minutes = 0;
  OptText note;
  std::optional<core::Date> entry_date;
};

// Shared by both routes, but summarize_time_entries takes only the company and the two dates, so
// action and limit matter to the list alone.
struct TimeEntryQuery {  // GET /time-entries and /time-entries/summary
  OptText company_id;
  // A parsed date, while TimeEntryFilter and the summary take text: it must be written out as
  // Date::to_string does, the stored form, for the text comparison to hold.
  std::optional<core::Date> from;
  std::optional<core::Date> to;
  OptText action;
  std::optional<std::int64_t> limit;
};

// The replies.
struct TimeEntryList {  // GET /time-entries
  std::vector<TimeEntry> items;
  std::int64_t total_minutes = 0;  // of the items
  std::string company_id;
  // Filled from kRecommendedActions in its order, whatever actions the items have.
  std::vector<std::string> recommended_actions;
};

struct TimeEntryCreated {  // POST /time-entries
  std::int64_t id = 0;
  std::string company_id;
  std::string action;
  std::int64_t minutes = 0;
  core::Date entry_date;
};

struct TimeEntrySummary {  // GET /time-entries/summary
  std::string company_id;
  // The bounds given to summary_reply, echoed unchanged; absent when that side was not given.
  std::optional<core::Date> from;
  std::optional<core::Date> to;
  std::int64_t total_minutes = 0;
  std::vector<ActionTotal> by_action;
};

struct TimeEntryDeleted {  // DELETE /time-entries/{id}
  std::int64_t id = 0;
};

TimeEntryList list_reply(const std::string& company_id, std::vector<TimeEntry> entries);
TimeEntryCreated created_reply(const std::string& company_id, const CreatedEntry& entry);
TimeEntrySummary summary_reply(const std::string& company_id, const std::optional<core::Date>& from,
                               const std::optional<core::Date>& to, std::vector<ActionTotal> totals);

}  // namespace brevanto::time_entries

namespace brevanto::json {

template <>
struct JsonRecord<time_entries::CreateEntryBody> {
  using T = time_entries::CreateEntryBody;
  static constexpr std::string_view name = "CreateEntryBody";
  // The bound on minutes matches the lower limit in create_time_entry. The upper limit of 1440 is
  // checked there and is not expressed here.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::action>("action"),
      documented_as<Bounded<std::int64_t, 0>>(field<&T::minutes>("minutes")),
      field<&T::note>("note"),
      date_field<&T::entry_date>("entry_date"),
  };
};

template <>
struct JsonRecord<time_entries::TimeEntry> {
  using T = time_entries::TimeEntry;
  static constexpr std::string_view name = "TimeEntry";
  // The strings are the names clients see, independent of the C++ member names: changing a string
  // changes the reply, while renaming a member does not.
  static constexpr MemberDesc members[] = {
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::user_id>("user_id"),
      field<&T::user_name>("user_name"),
      field<&T::action>("action"),
      field<&T::minutes>("minutes"),
      field<&T::note>("note"),
      field<&T::entry_date>("entry_date"),
      field<&T::created_at>("created_at"),
  };
};

template <>
struct JsonRecord<time_entries::ActionTotal> {
  using T = time_entries::ActionTotal;
  static constexpr std::string_view name = "ActionTotal";
  static constexpr MemberDesc members[] = {field<&T::action>("action"), field<&T::minutes>("minutes"),
                                           field<&T::entries>("entries")};
};

template <>
struct JsonRecord<time_entries::TimeEntryList> {
  using T = time_entries::TimeEntryList;
  static constexpr std::string_view name = "TimeEntryList";
  // The items are TimeEntry records, whose specialization stands above because a specialization
  // must be declared before its first use.
  static constexpr MemberDesc members[] = {
      field<&T::items>("items"),
      field<&T::total_minutes>("total_minutes"),
      field<&T::company_id>("company_id"),
      field<&T::recommended_actions>("recommended_actions"),
  };
};

template <>
struct JsonRecord<time_entries::TimeEntryCreated> {
  using T = time_entries::TimeEntryCreated;
  static constexpr std::string_view name = "TimeEntryCreated";
  // The status has no member in the struct; it is the fixed text "created", added only in the
  // JSON.
  static constexpr MemberDesc members[] = {
      constant<"created">("status"),
      field<&T::id>("id"),
      field<&T::company_id>("company_id"),
      field<&T::action>("action"),
      field<&T::minutes>("minutes"),
      field<&T::entry_date>("entry_date"),
  };
};

template <>
struct JsonRecord<time_entries::TimeEntrySummary> {
  using T = time_entries::TimeEntrySummary;
  static constexpr std::string_view name = "TimeEntrySummary";
  // Each element of by_action is written through the ActionTotal record above.
  static constexpr MemberDesc members[] = {
      field<&T::company_id>("company_id"),
      field<&T::from>("from"),
      field<&T::to>("to"),
      field<&T::total_minutes>("total_minutes"),
      field<&T::by_action>("by_action"),
  };
};

template <>
struct JsonRecord<time_entries::TimeEntryDeleted> {
  using T = time_entries::TimeEntryDeleted;
  static constexpr std::string_view name = "TimeEntryDeleted";
  static constexpr MemberDesc members[] = {constant<"deleted">("status"), field<&T::id>("id")};
};

template <>
struct QueryRecord<time_entries::TimeEntryQuery> {
  using T = time_entries::TimeEntryQuery;
  static constexpr QueryMember members[] = {
      query_field<&T::company_id>("company_id"), date_query_field<&T::from>("from"), date_query_field<&T::to>("to"),
      query_field<&T::action>("action"),         query_field<&T::limit>("limit"),
  };
};

}  // namespace brevanto::json
