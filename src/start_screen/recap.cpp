/*
 * Tells a user what has happened in a company since they last marked the recap as seen. Everything
 * hangs on one last_seen_at per user and company: read_recap counts what is later than it and
 * recap_changes lists the audit entries later than it. Neither moves an existing mark; only
 * mark_recap_seen does. On a first visit read_recap stores the starting point and returns no
 * counts.
 */
#include "start_screen/recap.h"

#include <array>
#include <utility>

namespace brevanto::start_screen {
namespace {

constexpr std::string_view kState = "SELECT last_seen_at FROM user_recap_state WHERE user_id = ?1 AND company_id = ?2";
// Leaves a row that is already there alone, for instance one written by a parallel request, where
// kSeen replaces it. datetime('now') gives UTC text in whole seconds, and the counters compare it
// as text, so the columns they test need the same layout.
constexpr std::string_view kFirstVisit =
    "INSERT OR IGNORE INTO user_recap_state (user_id, company_id, last_seen_at) VALUES (?1, ?2, datetime('now'))";
constexpr std::string_view kSeen =
    "INSERT OR REPLACE INTO user_recap_state (user_id, company_id, last_seen_at) VALUES (?1, ?2, datetime('now'))";

// Bank activity from the staged lines, bookings outside the bank journals, mail, and the rest
// from the audit trail without the types already counted.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kCounters{{
    {"bank_imported", "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND imported_at > ?2"},
    {"bank_booked",
     "SELECT COUNT(*) FROM bank_staging_lines WHERE company_id = ?1 AND status = 'booked' AND booked_at > ?2"},
    {"mailbox_received", "SELECT COUNT(*) FROM mailbox_messages WHERE company_id = ?1 AND created_at > ?2"},
    {"bookings_created",
     "SELECT COUNT(*) FROM transactions t JOIN journals j ON j.company_id = t.company_id AND j.id = t.journal_id "
     "WHERE t.company_id = ?1 AND t.created_at > ?2 AND j.journal_type <> 'Bank'"},
    {"other_changes",
     "SELECT COUNT(*) FROM audit_log WHERE company_id = ?1 AND timestamp > ?2 "
     "AND entity_type NOT IN ('bank', 'journals', 'transactions', 'mailbox')"},
}};

// The excluded types must stay the same as in other_changes above, or the list and its count would
// cover different entries. The list stops at the 100 newest, so the count can be higher.
constexpr std::string_view kChanges =
    "SELECT action, entity_type, entity_id, timestamp FROM audit_log WHERE company_id = ?1 AND timestamp > ?2 "
    "AND entity_type NOT IN ('bank', 'journals', 'transactions', 'mailbox') ORDER BY timestamp DESC LIMIT 100";

// Nothing means there is no row. A row with a null time gives an empty string, which sorts before
// any other text, so everything with a timestamp then counts as new.
std::optional<std::string> last_seen(const storage::SqliteStorage& storage, const std::string& user,
                                     const std::string& company_id) {
  std::optional<std::string> since;
  storage::query(
      *storage.acquire(), kState, [&](const storage::Row& row) { since = row.opt_text("last_seen_at").value_or(""); },
      user, company_id);
  return since;
}

// A counter that cannot run reports nothing rather than failing the start screen.
std::int64_t count_since_or_zero(const storage::SqliteStorage& storage, std::string_view sql,
                                 const std::string& company_id, const std::string& since) {
  try {
    return storage::query_int(*storage.acquire(), sql, company_id, since);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

// Requests without a session user share one mark per company, under the name "unknown".
std::string recap_user(const std::optional<std::string>& session_user) { return session_user.value_or("unknown"); }

Recap read_recap(const storage::SqliteStorage& storage, const std::string& user, const std::string& company_id) {
  Recap recap;
  recap.since = last_seen(storage, user, company_id);
  if (!recap.since) {
    try {
      storage::execute(*storage.acquire(), kFirstVisit, user, company_id);
    } catch (const std::exception&) {
      // the next visit is a first visit again
    }
    // There is no earlier moment to count from yet, so since stays empty and no counter runs.
    return recap;
  }
  for (const auto& [type, sql] : kCounters) {
    const std::int64_t count = count_since_or_zero(storage, sql, company_id, *recap.since);
    // Counters at zero are left out; the rest keep the order of kCounters.
    if (count > 0) recap.items.push_back({std::string(type), count});
  }
  return recap;
}

// Index 3 is the position of bookings_created in kCounters; a counter inserted before it would put
// another statement under this name.
storage::NamedStatements recap_statements() { return {{"bookings_created", kCounters[3].second}}; }

std::vector<RecapChange> recap_changes(const storage::SqliteStorage& storage, const std::string& user,
                                       const std::string& company_id) {
  std::vector<RecapChange> changes;
  const std::optional<std::string> since = last_seen(storage, user, company_id);
  // Unlike read_recap, this does not create the missing row, so asking for the changes first does
  // not use up the first visit.
  if (!since) return changes;
  // A failure here is not caught as it is for the counters: the caller gets the exception instead
  // of a list that looks empty.
  storage::query(
      *storage.acquire(), kChanges,
      [&](const storage::Row& row) {
        changes.push_back({row.opt_text("action").value_or(""), row.opt_text("entity_type").value_or(""),
                           row.opt_text("entity_id").value_or(""), row.opt_text("timestamp").value_or("")});
      },
      company_id, *since);
  return changes;
}

// Creates the row when there is none, so it does not depend on an earlier read_recap. The mark is
// the database's time at this call, and a failed write reaches the caller.
void mark_recap_seen(const storage::SqliteStorage& storage, const std::string& user, const std::string& company_id) {
  storage::execute(*storage.acquire(), kSeen, user, company_id);
}

}  // namespace brevanto::start_screen
