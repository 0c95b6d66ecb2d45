#include "storage/statistics.h"

#include <spdlog/spdlog.h>

#include <string>
#include <utility>
#include <vector>

#include "storage/log.h"

namespace brevanto::storage {
namespace {

// Rows sampled per index: bounded work however large the books.
constexpr std::string_view kSampleLimit = "PRAGMA analysis_limit=1000";

// Each table with an index, and the first column of one of its indexes (expression indexes
// have no column name there).
constexpr std::string_view kIndexedTables =
    "SELECT m.tbl_name, MIN(i.name) FROM sqlite_master m, pragma_index_info(m.name) i "
    "WHERE m.type = 'index' AND i.seqno = 0 AND i.name IS NOT NULL AND m.tbl_name NOT LIKE 'sqlite_%' "
    "GROUP BY m.tbl_name";

// The tables ANALYZE gathers statistics of: ordinary ones, never a text index's own.
constexpr std::string_view kAnalyzedTables =
    "SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND name NOT LIKE 'sqlite_%' "
    "ORDER BY name";

constexpr std::string_view kStatisticsKept = "SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_stat1'";
constexpr std::string_view kShadowStatistics =
    "DELETE FROM sqlite_stat1 WHERE tbl IN (SELECT name FROM pragma_table_list WHERE schema = 'main' AND "
    "type = 'shadow')";

std::string quoted(const std::string& name) {
  std::string out = "\"";
  for (const char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace

void refresh_statistics(const SqliteStorage& storage) noexcept {
  try {
    DbTransaction tx = storage.begin();
    Connection& conn = tx.conn();
    std::vector<std::pair<std::string, std::string>> tables;
    query(conn, kIndexedTables, [&](const Row& row) {
      tables.emplace_back(row.text_at(0).value_or(""), row.text_at(1).value_or(""));
    });
    // PRAGMA optimize weighs only the tables that this connection has planned an indexed
    // lookup on; planning one on each (never run) lets it weigh them all. Names come from the
    // schema, never from a request.
    for (const auto& [table, column] : tables) {
      conn.exec("EXPLAIN QUERY PLAN SELECT 1 FROM " + quoted(table) + " WHERE " + quoted(column) + " = NULL");
    }
    conn.exec(kSampleLimit);
    conn.exec("PRAGMA optimize");
    // PRAGMA optimize also weighs a text index's own tables that a merge of the index looked
    // up on this connection; those carry none (migration 240).
    if (query_int(conn, kStatisticsKept) > 0) {
      conn.exec(kShadowStatistics);
      if (conn.changes() > 0) conn.exec("ANALYZE sqlite_schema");
    }
    tx.commit();
  } catch (const std::exception& e) {
    log()->warn("refreshing the planner statistics failed: {}", e.what());
  }
}

void analyze_tables(Connection& conn) {
  std::vector<std::string> tables;
  query(conn, kAnalyzedTables, [&](const Row& row) { tables.push_back(row.text_at(0).value_or("")); });
  conn.exec(kSampleLimit);
  // Names come from the schema, never from a request.
  for (const std::string& table : tables) conn.exec("ANALYZE " + quoted(table));
}

}  // namespace brevanto::storage
