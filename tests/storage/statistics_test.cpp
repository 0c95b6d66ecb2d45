// The planner's statistics follow books that grow while the server runs: a refresh gathers
// them for tables that have none or grew many times over, and leaves the others as they are.

#include "storage/statistics.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "storage/text_search.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

std::map<std::string, std::string> statistics(const SqliteStorage& storage) {
  std::map<std::string, std::string> rows;
  query(*storage.acquire(), "SELECT tbl, idx, stat FROM sqlite_stat1", [&](const Row& row) {
    rows[row.text("tbl") + "." + row.opt_text("idx").value_or("")] = row.text("stat");
  });
  return rows;
}

// The number of rows the statistics give the index; 0 without statistics.
std::int64_t counted_rows(const std::map<std::string, std::string>& stats, const std::string& index) {
  auto it = stats.find(index);
  return it == stats.end() ? 0 : std::stoll(it->second);
}

TEST(Statistics, ARefreshGathersWhatTheBooksGrewInto) {
  testing::TestDb db;
  testing::add_test_companies(db.storage);
  EXPECT_EQ(counted_rows(statistics(db.storage), "transaction_lines.sqlite_autoindex_transaction_lines_1"), 0) << "empty books";

  // 3,000 bookings of two lines, loaded while the server runs.
  db.storage.acquire()->exec(
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES "
      "('acme', '4000', 'Huur', 'ProfitLoss'), ('acme', '1000', 'Kas', 'Balance');"
      "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('acme', 'MEMO', 'Memoriaal', "
      "'Memorial');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
      "SELECT 'acme', i, 'MEMO', 'b', 1, 2024, '2024-01-15' FROM n;"
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
      "amount, debit_credit) SELECT 'acme', id, s.nr, s.account, date, 'r', '10.00', s.side FROM transactions, "
      "(SELECT 1 AS nr, '4000' AS account, 'Debit' AS side UNION ALL SELECT 2, '1000', 'Credit') s "
      "WHERE company_id = 'acme'");
  refresh_statistics(db.storage);
  const auto gathered = statistics(db.storage);
  EXPECT_GE(counted_rows(gathered, "transaction_lines.sqlite_autoindex_transaction_lines_1"), 1000);
  EXPECT_GE(counted_rows(gathered, "transactions.idx_transactions_date"), 1000);

  // Nothing grew since: the next refresh leaves the statistics alone.
  refresh_statistics(db.storage);
  EXPECT_EQ(statistics(db.storage), gathered);
}

// FTS5 reads and deletes the pieces of a text index by key; statistics of the tables it keeps
// them in, gathered while the index was small, have the planner scan those tables whole at every
// merge. So they carry none: not those an earlier start left, not from the gathering at a start
// that ran a script, not from a refresh.
TEST(Statistics, TheTablesOfTheTextIndexesCarryNone) {
  testing::TestDb db;
  testing::add_test_companies(db.storage);
  // As a start before this build left them, gathered on empty books.
  db.storage.acquire()->exec(
      "INSERT INTO sqlite_stat1 VALUES ('transaction_search_data', NULL, '2'), "
      "('transaction_line_search_data', NULL, '2'); DELETE FROM applied_data_fixes WHERE name = '240'");
  ASSERT_TRUE(db.storage.migrate());
  db.storage.acquire()->exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
      "SELECT 'acme', i, 'MEMO', 'boeking ' || i, 1, 2024, '2024-01-15' FROM n");
  catch_up_text_index(db.storage);
  refresh_statistics(db.storage);

  EXPECT_EQ(query_int(*db.storage.acquire(),
                      "SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl IN "
                      "(SELECT name FROM pragma_table_list WHERE type = 'shadow')"),
            0);
  EXPECT_GT(counted_rows(statistics(db.storage), "transactions.idx_transactions_date"), 0);  // ours are gathered
  // The statement with which a merge removes the pieces it merged.
  std::string plan;
  query(*db.storage.acquire(), "EXPLAIN QUERY PLAN DELETE FROM transaction_search_data WHERE id >= ?1 AND id <= ?2",
        [&](const Row& row) { plan += row.text("detail"); }, 1, 2);
  EXPECT_EQ(plan, "SEARCH transaction_search_data USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)");
}

}  // namespace
}  // namespace brevanto::storage
