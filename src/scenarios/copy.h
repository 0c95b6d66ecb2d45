#pragma once
// The steps of a scenario's batched copy, for create_scenario and for the restore of a backup's
// company as a scenario: the marker that hides the scenario while it is made, the size of the
// next batch, the keys up to which the parent's rows are taken, the copy in short transactions,
// and the removal of a copy that did not finish.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scenarios/scenarios.h"
#include "storage/sqlite_storage.h"

namespace brevanto::scenarios {

// A table or column name as an SQL identifier; the names come from our own table list.
inline std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The key of each table of SCENARIO_TABLES (same order) up to which the parent's rows are
// copied: the parent's highest booking number for the bookings and their lines, the table's
// highest rowid for the others. Read in the transaction that makes the scenario, they fix what
// the copy takes: rows the parent gains later are left out.
std::vector<std::int64_t> read_copy_bounds(storage::Connection& conn, const std::string& parent_id);

// Marks the scenario as being copied, on the caller's connection; and takes the mark away
// again, which shows the scenario.
void mark_copy_started(storage::Connection& conn, const std::string& scenario_id);
void mark_copy_finished(storage::Connection& conn, const std::string& scenario_id);

// The number of rows of the next batch (kFirstCopyBatchRows and the rest), from how long the
// last one took.
class CopyPace {
 public:
  std::int64_t rows() const { return rows_; }
  void started() { start_ = std::chrono::steady_clock::now(); }
  void finished();

 private:
  std::int64_t rows_ = kFirstCopyBatchRows;
  std::chrono::steady_clock::time_point start_;
};

// Copies every table of SCENARIO_TABLES up to its bound, each batch in a database transaction
// of its own, and then removes the mark in one more; the rows copied per table, in list order.
// Throws the first failure (copy_tenant_table's refusals, a busy database) and leaves the
// batches before it in place.
std::vector<std::pair<std::string, std::uint64_t>> copy_in_batches(const storage::SqliteStorage& storage,
                                                                   const std::string& parent_id,
                                                                   const std::string& scenario_id,
                                                                   const std::vector<std::int64_t>& bounds);

// Removes the scenario with everything it owns: its lines and bookings in batches, then the rest
// in one transaction (the mark with it). Throws Storage.
void remove_copy(const storage::SqliteStorage& storage, const std::string& scenario_id);

// The statements whose plans the tests hold to the indexes they are written for.
storage::NamedStatements scenario_copy_statements();

}  // namespace brevanto::scenarios
