#pragma once
// The recap of the start screen: per user and company the moment up to which the user has
// seen what changed, the counts of what changed after it, and the detail of the changes
// outside bank, bookings and mail. The moment is written by the database (datetime('now'))
// like every time it is compared with, so the comparisons are plain text comparisons; it
// moves only when the user dismisses the recap.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::start_screen {

// The user whose recap a request reads: its session user, else "unknown" (callers without a
// session share one recap per company).
std::string recap_user(const std::optional<std::string>& session_user);

struct RecapItem {
  std::string type;
  std::int64_t count = 0;
};

struct Recap {
  std::optional<std::string> since;  // absent on a first visit
  std::vector<RecapItem> items;      // counts above 0, in a fixed order
};

// A first visit stores the current moment (a failure to store it is dropped) and reports
// nothing; a later one counts what changed since the stored moment, a failing count as 0.
// Throws Storage when the moment cannot be read.
Recap read_recap(const storage::SqliteStorage& storage, const std::string& user, const std::string& company_id);

struct RecapChange {
  std::string action;
  std::string entity_type;
  std::string entity_id;
  std::string timestamp;
};

// The newest 100 audit rows since the moment, outside the types the counters cover; nothing
// before a first visit (and none stored). Throws Storage.
std::vector<RecapChange> recap_changes(const storage::SqliteStorage& storage, const std::string& user,
                                       const std::string& company_id);

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements recap_statements();

// Moves the moment to now (creating it). Throws Storage, also for a company that does not
// exist.
void mark_recap_seen(const storage::SqliteStorage& storage, const std::string& user, const std::string& company_id);

}  // namespace brevanto::start_screen
