#include "scenarios/copy.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

#include "companies/store.h"
#include "core/error.h"
#include "core/log.h"
#include "scenarios/scenarios.h"
#include "storage/pool.h"

namespace brevanto::scenarios {
namespace {

constexpr std::string_view kMarkCopy = "INSERT INTO scenario_copies (company_id) VALUES (?1)";
constexpr std::string_view kUnmarkCopy = "DELETE FROM scenario_copies WHERE company_id = ?1";
constexpr std::string_view kIsCopying = "SELECT COUNT(*) FROM scenario_copies WHERE company_id = ?1";
constexpr std::string_view kUnfinished = "SELECT company_id FROM scenario_copies ORDER BY company_id";

constexpr std::string_view kLastBooking = "SELECT MAX(id) FROM transactions WHERE company_id = ?1";

constexpr std::string_view kCopyCacheSize = "PRAGMA cache_size=-262144";  // 256 MiB

// The end of the next batch of bookings: the last of the next ?4 bookings, or, when they hold
// more lines, the booking that holds the line after the next ?4 (a booking is never split from
// its lines). Both walk an index from where the last batch ended.
constexpr std::string_view kNextBookingsEnd =
    "SELECT MAX(id) FROM (SELECT id FROM transactions INDEXED BY idx_transactions_year_posted "
    "WHERE company_id = ?1 AND id > ?2 AND id <= ?3 ORDER BY id LIMIT ?4)";
constexpr std::string_view kNextLinesEnd =
    "SELECT transaction_id FROM transaction_lines INDEXED BY sqlite_autoindex_transaction_lines_1 "
    "WHERE company_id = ?1 AND transaction_id > ?2 AND transaction_id <= ?3 ORDER BY transaction_id "
    "LIMIT 1 OFFSET ?4";

// A batch of the scenario's lines or bookings to remove, found through the company's index.
constexpr std::string_view kDeleteSomeLines =
    "DELETE FROM transaction_lines WHERE rowid IN (SELECT rowid FROM transaction_lines "
    "INDEXED BY sqlite_autoindex_transaction_lines_1 WHERE company_id = ?1 LIMIT ?2)";
constexpr std::string_view kDeleteSomeBookings =
    "DELETE FROM transactions WHERE rowid IN (SELECT rowid FROM transactions INDEXED BY idx_transactions_year_posted "
    "WHERE company_id = ?1 LIMIT ?2)";

// The table name comes from SCENARIO_TABLES only.
// The first column of the first row, nothing when there is no row or it is NULL.
template <class... Args>
std::optional<std::int64_t> query_key(storage::Connection& conn, std::string_view sql, const Args&... args) {
  storage::Statement st = conn.prepare(sql);
  st.bind_all(args...);
  if (!st.step() || st.row().type_at(0) == storage::ColumnType::Null) return std::nullopt;
  return st.row().integer_at(0);
}

std::size_t position_of(std::string_view table) {
  return static_cast<std::size_t>(std::find(SCENARIO_TABLES.begin(), SCENARIO_TABLES.end(), table) -
                                  SCENARIO_TABLES.begin());
}

// The writer's page cache while a copy runs, larger than usual: the scenario's index pages that
// one batch changes are mostly those the next one changes, and reading them all back from the
// file at every batch would take longer than the inserts themselves (a company of a million
// lines needs about 256 MiB of them; the log keeper starts the log over on the writer connection,
// so this cache survives it). Put back as it was when the copy ends, however it ends; the request's
// end hands the memory back.
class CopyCache {
 public:
  explicit CopyCache(const storage::SqliteStorage& storage) : storage_(storage) {
    storage::DbTransaction tx = storage.begin();
    usual_ = storage::query_int(tx.conn(), "PRAGMA cache_size");
    tx.conn().exec(kCopyCacheSize);
    tx.commit();
  }
  ~CopyCache() {
    try {
      storage::DbTransaction tx = storage_.begin();
      tx.conn().exec("PRAGMA cache_size=" + std::to_string(usual_));
      tx.commit();
    } catch (const std::exception& e) {
      core::module_logger("brevanto")->warn("The writer's page cache stays at the copy's size: {}", e.what());
    }
  }
  CopyCache(const CopyCache&) = delete;
  CopyCache& operator=(const CopyCache&) = delete;

 private:
  const storage::SqliteStorage& storage_;
  std::int64_t usual_ = 0;
};

// The table's rows in slices of rowids, one transaction each; the rows copied.
std::uint64_t copy_rows(const storage::SqliteStorage& storage, std::string_view table, const std::string& parent_id,
                        const std::string& scenario_id, std::int64_t bound) {
  // Through the table itself in rowid order, from where the last batch ended.
  const std::string next_end = "SELECT MAX(rowid) FROM (SELECT rowid FROM " + quoted(table) +
                               " NOT INDEXED WHERE company_id = ?1 AND rowid > ?2 AND rowid <= ?3 ORDER BY rowid "
                               "LIMIT ?4)";
  std::uint64_t copied = 0;
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  CopyPace pace;
  for (;;) {
    storage::DbTransaction tx = storage.begin();
    pace.started();
    const auto up_to = query_key(tx.conn(), next_end, parent_id, after, bound, pace.rows());
    if (!up_to) break;
    copied += copy_tenant_table(tx.conn(), table, parent_id, scenario_id, {after, *up_to});
    tx.commit();
    pace.finished();
    after = *up_to;
  }
  return copied;
}

// The bookings with their lines, in slices of booking numbers, one transaction each; the
// bookings and the lines copied.
std::pair<std::uint64_t, std::uint64_t> copy_bookings(const storage::SqliteStorage& storage,
                                                      const std::string& parent_id, const std::string& scenario_id,
                                                      std::int64_t bound) {
  std::pair<std::uint64_t, std::uint64_t> copied{0, 0};
  std::int64_t after = std::numeric_limits<std::int64_t>::min();
  CopyPace pace;
  for (;;) {
    storage::DbTransaction tx = storage.begin();
    pace.started();
    storage::Connection& conn = tx.conn();
    auto up_to = query_key(conn, kNextBookingsEnd, parent_id, after, bound, pace.rows());
    if (!up_to) break;
    if (const auto by_lines = query_key(conn, kNextLinesEnd, parent_id, after, bound, pace.rows())) {
      up_to = std::min(*up_to, *by_lines);
    }
    copied.first += copy_tenant_table(conn, "transactions", parent_id, scenario_id, {after, *up_to});
    copied.second += copy_tenant_table(conn, "transaction_lines", parent_id, scenario_id, {after, *up_to});
    tx.commit();
    pace.finished();
    after = *up_to;
  }
  return copied;
}

// Runs the delete again, each time in a transaction of its own, until it finds nothing.
void delete_in_batches(const storage::SqliteStorage& storage, std::string_view sql, const std::string& company_id) {
  CopyPace pace;
  for (;;) {
    storage::DbTransaction tx = storage.begin();
    pace.started();
    storage::execute(tx.conn(), sql, company_id, pace.rows());
    const std::int64_t deleted = tx.conn().changes();
    tx.commit();
    pace.finished();
    if (deleted == 0) return;
  }
}

}  // namespace

std::vector<std::int64_t> read_copy_bounds(storage::Connection& conn, const std::string& parent_id) {
  const std::int64_t last_booking = query_key(conn, kLastBooking, parent_id).value_or(0);
  std::vector<std::int64_t> bounds;
  for (const std::string_view table : SCENARIO_TABLES) {
    if (table == "transactions" || table == "transaction_lines") {
      bounds.push_back(last_booking);
    } else {
      bounds.push_back(query_key(conn, "SELECT MAX(rowid) FROM " + quoted(table)).value_or(0));
    }
  }
  return bounds;
}

void mark_copy_started(storage::Connection& conn, const std::string& scenario_id) {
  storage::execute(conn, kMarkCopy, scenario_id);
}

void mark_copy_finished(storage::Connection& conn, const std::string& scenario_id) {
  storage::execute(conn, kUnmarkCopy, scenario_id);
}

void CopyPace::finished() {
  // About kCopyBatchTarget each.
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const double target = std::chrono::duration<double>(kCopyBatchTarget).count();
  const double next = took <= 0 ? 2.0 * static_cast<double>(rows_) : static_cast<double>(rows_) * target / took;
  rows_ = std::clamp(std::min(static_cast<std::int64_t>(next), 2 * rows_), kMinCopyBatchRows, kMaxCopyBatchRows);
}

std::vector<std::pair<std::string, std::uint64_t>> copy_in_batches(const storage::SqliteStorage& storage,
                                                                   const std::string& parent_id,
                                                                   const std::string& scenario_id,
                                                                   const std::vector<std::int64_t>& bounds) {
  std::vector<std::uint64_t> counts(SCENARIO_TABLES.size(), 0);
  const CopyCache cache(storage);
  // The batches change most of the scenario's index pages again: the log is copied back seldom.
  const storage::CheckpointHold hold(storage.pool());
  for (std::size_t i = 0; i < SCENARIO_TABLES.size(); ++i) {
    const std::string_view table = SCENARIO_TABLES[i];
    if (table == "transaction_lines") continue;  // copied with their bookings
    if (table == "transactions") {
      const auto [bookings, lines] = copy_bookings(storage, parent_id, scenario_id, bounds[i]);
      counts[i] = bookings;
      counts[position_of("transaction_lines")] = lines;
    } else {
      counts[i] = copy_rows(storage, table, parent_id, scenario_id, bounds[i]);
    }
  }
  {
    storage::DbTransaction tx = storage.begin();
    mark_copy_finished(tx.conn(), scenario_id);
    tx.commit();
  }
  std::vector<std::pair<std::string, std::uint64_t>> rows;
  for (std::size_t i = 0; i < SCENARIO_TABLES.size(); ++i) rows.emplace_back(std::string(SCENARIO_TABLES[i]), counts[i]);
  return rows;
}

void remove_copy(const storage::SqliteStorage& storage, const std::string& scenario_id) {
  {
    const storage::CheckpointHold hold(storage.pool());
    delete_in_batches(storage, kDeleteSomeLines, scenario_id);
    delete_in_batches(storage, kDeleteSomeBookings, scenario_id);
  }
  companies::purge_company(storage, scenario_id);
}

bool copy_in_progress(const storage::SqliteStorage& storage, std::string_view company_id) {
  auto conn = storage.acquire();
  return storage::query_int(*conn, kIsCopying, company_id) > 0;
}

std::set<std::string> companies_being_copied(const storage::SqliteStorage& storage) {
  std::set<std::string> companies;
  storage::query(*storage.acquire(), kUnfinished,
                 [&](const storage::Row& row) { companies.insert(row.text_at(0).value_or("")); });
  return companies;
}

void remove_unfinished_scenarios(const storage::SqliteStorage& storage) {
  const auto log = core::module_logger("brevanto");
  std::vector<std::string> unfinished;
  try {
    storage::query(
        *storage.acquire(), kUnfinished,
        [&](const storage::Row& row) { unfinished.push_back(row.text_at(0).value_or("")); });
  } catch (const std::exception& e) {
    log->error("Half-made scenarios could not be listed: {}", e.what());
    return;
  }
  for (const std::string& id : unfinished) {
    try {
      remove_copy(storage, id);
      log->warn("Scenario '{}' was still being copied when the server stopped; the half-made copy is removed", id);
    } catch (const std::exception& e) {
      log->error("Removing the half-made scenario '{}' failed: {}", id, e.what());
    }
  }
}

storage::NamedStatements scenario_copy_statements() {
  return {{"kNextBookingsEnd", kNextBookingsEnd}, {"kNextLinesEnd", kNextLinesEnd}};
}

}  // namespace brevanto::scenarios
