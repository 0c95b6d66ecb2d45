/*
 * Records, lists, totals and deletes a company's time entries, one statement per call. New input
 * is checked before a connection is taken, so a rejected entry does not touch the database. The
 * list and the totals build their WHERE from the same helper, so equal dates select the same
 * entries in both. Reading is lenient: a NULL action becomes an empty text, and a number not
 * stored as an integer becomes 0.
 */
#include "time_entries/entries.h"

#include <algorithm>

#include "core/clock.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/validation.h"
#include "storage/paging.h"
#include "storage/row_readers.h"

namespace brevanto::time_entries {
namespace {

// The limit holds for a single entry, not for a day's sum: two entries of 1440 on one date both
// pass.
constexpr std::int64_t kMinutesPerDay = 1440;

constexpr std::string_view kInsert =
    "INSERT INTO time_entries (company_id, user_id, action, minutes, note, entry_date) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

// The LEFT JOIN keeps entries that have no user or whose user row is gone. The statement stops
// before WHERE, which the caller appends.
constexpr std::string_view kList =
    "SELECT t.id, t.company_id, t.user_id, t.action, t.minutes, t.note, t.entry_date, t.created_at,"
    " u.display_name AS user_display_name, u.username AS user_username"
    " FROM time_entries t LEFT JOIN users u ON u.id = t.user_id";

constexpr std::string_view kSummary =
    "SELECT action, SUM(minutes) AS total_minutes, COUNT(*) AS entry_count FROM time_entries";

constexpr std::string_view kDelete = "DELETE FROM time_entries WHERE id = ?1 AND company_id = ?2";

// The company's entries, within the dates when given ("t." before the columns of the list).
storage::Conditions entry_conditions(std::string_view prefix, const std::string& company_id, const OptText& from,
                                     const OptText& to) {
  // The placeholders are unnumbered, so values bind in the order they are added. Both date bounds
  // are inclusive.
  const std::string p(prefix);
  storage::Conditions where;
  where.add(p + "company_id = ?", company_id);
  if (from) where.add(p + "entry_date >= ?", *from);
  if (to) where.add(p + "entry_date <= ?", *to);
  return where;
}

// SQLite can hold another type than the column declares: a stored 7.5 gives 0 here, not 7.
std::int64_t integer_or_zero(const storage::Row& row, std::string_view column) {
  return row.type(column) == storage::ColumnType::Integer ? row.integer(column) : 0;
}

}  // namespace

// The checks run in order and the first that fails decides the error. Zero minutes and exactly
// 1440 are accepted. The trimmed action is both stored and returned.
CreatedEntry create_time_entry(const storage::SqliteStorage& storage, const std::string& company_id,
                               const OptText& user_id, const NewTimeEntry& entry) {
  const std::string action(core::trim(entry.action));
  if (action.empty()) throw core::DomainError::validation("error.time_entry.action_required");
  if (entry.minutes < 0) throw core::DomainError::validation("error.time_entry.negative_minutes");
  if (entry.minutes > kMinutesPerDay) throw core::DomainError::validation("error.time_entry.over_24h");
  const core::Date date = entry.entry_date.value_or(core::today_local());
  storage::PooledConnection conn = storage.acquire();
  storage::execute(*conn, kInsert, company_id, user_id, action, entry.minutes, entry.note, date);
  // The row id belongs to the connection that inserted, so it is read before conn is released.
  return {conn->last_insert_rowid(), action, entry.minutes, date};
}

// Absent gives 100; 0 or a negative number gives 1, and 5000 gives 1000.
std::int64_t list_limit(const std::optional<std::int64_t>& asked) {
  return asked ? std::clamp<std::int64_t>(*asked, 1, 1000) : 100;
}

std::vector<TimeEntry> list_time_entries(const storage::SqliteStorage& storage, const std::string& company_id,
                                         const TimeEntryFilter& filter) {
  storage::Conditions where = entry_conditions("t.", company_id, filter.from, filter.to);
  // Compared as given, without trimming: a filter with a leading space misses actions that were
  // trimmed when saved.
  if (filter.action) where.add("t.action = ?", *filter.action);
  // Only the limit is written into the SQL text, as a number list_limit has brought into range;
  // the filter values are bound. The id puts the later entry first within one date.
  const std::string sql = std::string(kList) + where.where() + " ORDER BY t.entry_date DESC, t.id DESC LIMIT " +
                          std::to_string(list_limit(filter.limit));

  storage::PooledConnection conn = storage.acquire();
  storage::Statement st = conn->prepare(sql);
  where.bind(st);
  std::vector<TimeEntry> entries;
  while (st.step()) {
    const storage::Row row = st.row();
    TimeEntry e;
    e.id = integer_or_zero(row, "id");
    e.company_id = row.opt_text("company_id").value_or("");
    e.user_id = row.opt_text("user_id");
    e.user_name = row.opt_text("user_display_name");
    // Falls back from display name to username to the bare user id. Only NULL falls through; an
    // empty display name is kept.
    if (!e.user_name) e.user_name = row.opt_text("user_username");
    if (!e.user_name) e.user_name = e.user_id;
    e.action = row.opt_text("action").value_or("");
    e.minutes = integer_or_zero(row, "minutes");
    e.note = row.opt_text("note");
    e.entry_date = storage::stored_date(row, "entry_date");
    e.created_at = row.opt_text("created_at").value_or("");
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<ActionTotal> summarize_time_entries(const storage::SqliteStorage& storage, const std::string& company_id,
                                                const OptText& from, const OptText& to) {
  const storage::Conditions where = entry_conditions("", company_id, from, to);
  storage::PooledConnection conn = storage.acquire();
  storage::Statement st =
      conn->prepare(std::string(kSummary) + where.where() + " GROUP BY action ORDER BY total_minutes DESC");
  where.bind(st);
  std::vector<ActionTotal> totals;
  while (st.step()) {
    const storage::Row row = st.row();
    totals.push_back({row.opt_text("action").value_or(""), integer_or_zero(row, "total_minutes"),
                      integer_or_zero(row, "entry_count")});
  }
  return totals;
}

void delete_time_entry(const storage::SqliteStorage& storage, const std::string& company_id, std::int64_t id) {
  storage::PooledConnection conn = storage.acquire();
  storage::execute(*conn, kDelete, id, company_id);
  // An entry of another company changes no row either, so it is reported as not found.
  if (conn->changes() == 0) throw core::DomainError::not_found("TimeEntry", std::to_string(id));
}

}  // namespace brevanto::time_entries
