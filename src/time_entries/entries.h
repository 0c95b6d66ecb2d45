#pragma once
// Time spent per client company: entries of minutes on one action on one day, added, listed,
// summed per action and deleted; never changed. Every statement is scoped by company and throws
// DomainError::storage with the database's message when it fails.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "storage/sqlite_storage.h"

namespace brevanto::time_entries {

using OptText = std::optional<std::string>;

// The actions the front-end offers, in this order; any other non-blank action is stored too.
inline constexpr std::string_view kRecommendedActions[] = {"intake",       "boekingen",   "controle", "btw_aangifte",
                                                           "jaarrekening", "klantgesprek", "overig"};

struct NewTimeEntry {
  std::string action;
  std::int64_t minutes = 0;
  OptText note;        // stored as sent
  std::optional<core::Date> entry_date;  // stored as Date::to_string writes it; absent: today (local)
};

struct CreatedEntry {
  std::int64_t id = 0;
  std::string action;  // trimmed
  std::int64_t minutes = 0;
  core::Date entry_date;
};

// Refuses, in this order, a blank action ("error.time_entry.action_required"), minutes below 0
// ("error.time_entry.negative_minutes") and over 1440 ("error.time_entry.over_24h"); then stores
// the entry for the user (or nobody).
CreatedEntry create_time_entry(const storage::SqliteStorage& storage, const std::string& company_id,
                               const OptText& user_id, const NewTimeEntry& entry);

struct TimeEntryFilter {
  OptText from;  // entry_date, inclusive, compared as text
  OptText to;
  OptText action;
  std::optional<std::int64_t> limit;
};

struct TimeEntry {
  std::int64_t id = 0;
  std::string company_id;
  OptText user_id;
  OptText user_name;  // display name, else user name, else the stored user id
  std::string action;
  std::int64_t minutes = 0;
  OptText note;
  core::Date entry_date;
  std::string created_at;
};

// The most entries a list returns: 100 when not asked, else the asked number held to 1..1000.
std::int64_t list_limit(const std::optional<std::int64_t>& asked);
// Newest day first (then newest entry), at most list_limit(filter.limit).
std::vector<TimeEntry> list_time_entries(const storage::SqliteStorage& storage, const std::string& company_id,
                                         const TimeEntryFilter& filter);

struct ActionTotal {
  std::string action;
  std::int64_t minutes = 0;
  std::int64_t entries = 0;
};
// Every action of the entries between the dates, most minutes first; no limit.
std::vector<ActionTotal> summarize_time_entries(const storage::SqliteStorage& storage, const std::string& company_id,
                                                const OptText& from, const OptText& to);

// NotFound "TimeEntry" when the company has no entry of that id.
void delete_time_entry(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id);

}  // namespace brevanto::time_entries
