// The runner replays a script that a start did not record, so every script this build embeds
// must leave the same file when it runs a second time on a database with books in it; a start
// that replays the scripts it did not record keeps the kept totals equal to the lines; and a
// first start after an update that ends after any of its statements (a kill, a power cut: each
// statement commits on its own) leaves, after the next start, the file an uninterrupted one does.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "companies/creation.h"
#include "companies/fiscal_year.h"
#include "companies/store.h"
#include "core/error.h"
#include "core/unicode.h"
#include "journal/service.h"
#include "storage/migrate.h"
#include "support/chart_rows.h"
#include "support/company_rows.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

using core::Date;
using core::Decimal;
using core::DebitCredit;

// Every table's rows (each row as its quoted values, sorted) and the schema, by name.
using Snapshot = std::map<std::string, std::vector<std::string>>;

Snapshot snapshot(const SqliteStorage& storage) {
  auto conn = storage.acquire();
  Snapshot tables;
  query(*conn, "SELECT type, name, tbl_name, sql FROM sqlite_master", [&](const Row& row) {
    tables["sqlite_master"].push_back(row.text("type") + " " + row.text("name") + " " + row.text("tbl_name") + " " +
                                      row.opt_text("sql").value_or(""));
  });
  std::vector<std::string> names;
  query(*conn, "SELECT name FROM sqlite_master WHERE type = 'table'", [&](const Row& row) {
    names.push_back(row.text("name"));
  });
  for (const std::string& table : names) {
    std::string values;
    query(*conn, "SELECT name FROM pragma_table_info(?1)", [&](const Row& row) {
      values += (values.empty() ? "" : " || ',' || ") + std::string("quote(\"") + row.text("name") + "\")";
    }, table);
    std::vector<std::string>& rows = tables[table];
    query(*conn, "SELECT " + values + " FROM \"" + table + "\"", [&](const Row& row) {
      rows.push_back(row.text_at(0).value_or("NULL"));
    });
  }
  for (auto& [name, rows] : tables) std::sort(rows.begin(), rows.end());
  return tables;
}

// The tables whose rows differ between the two snapshots.
std::vector<std::string> changed_tables(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> changed;
  for (const auto& [name, rows] : after) {
    const auto found = before.find(name);
    if (found == before.end() || found->second != rows) changed.push_back(name);
  }
  for (const auto& [name, rows] : before) {
    if (!after.contains(name)) changed.push_back(name);
  }
  return changed;
}

// Runs the script's statements as the runner does: one at a time, a statement whose work is
// already done failing harmlessly. Any other failure fails the test.
void apply(const SqliteStorage& storage, const MigrationScript& script) {
  for (const std::string& statement : split_migration_statements(script.sql)) {
    if (core::trim(statement).empty()) continue;
    try {
      storage.acquire()->exec(statement);
    } catch (const core::DomainError& e) {
      if (!is_ignorable_migration_error(e.text())) ADD_FAILURE() << e.text() << "\n" << statement;
    }
  }
}

core::TransactionLine line(std::int64_t nr, const char* account, DebitCredit side, const char* amount,
                           std::optional<std::string> invoice = std::nullopt) {
  core::TransactionLine l;
  l.line_nr = nr;
  l.account_id = account;
  l.effective_date = Date::from_ymd(2024, 3, 5);
  l.description = "regel";
  l.amount = Decimal::parse(amount);
  l.debit_credit = side;
  if (invoice) {
    l.relation_id = "R1";
    l.invoice_ref = std::move(invoice);
  }
  return l;
}

// A migrated database with books in three companies: "acme" and "bakkerij" (made at run time
// by the road every company takes) with relations, sales, part payments of them (open items)
// and an unposted correction over two periods, and "winkel" with rows in a spread of tables.
struct Books {
  testing::TestDb db;
  const std::vector<std::string> companies{"acme", "bakkerij"};

  Books() {
    testing::add_test_companies(db.storage);
    {
      DbTransaction tx = db.storage.begin();
      companies::ensure_new_company(tx.conn(), "bakkerij", "Bakkerij De Korst", "id", std::nullopt);
      tx.commit();
    }
    const journal::JournalService service(db.storage);
    for (const std::string& company : companies) {
      companies::create_fiscal_periods(db.storage, company, 2024);
      testing::add_chart(db.storage, company, {"1100", "1300", "4000", "8000"}, {"MEMO"});
      execute(*db.storage.acquire(), "INSERT INTO relations (company_id, id, name) VALUES (?1, 'R1', 'Klant')", company);
      const auto book = [&](int month, std::vector<core::TransactionLine> lines) {
        core::Transaction tx;
        tx.company_id = company;
        tx.journal_id = "MEMO";
        tx.description = "boeking";
        tx.fiscal_year = 2024;
        tx.period_number = static_cast<std::uint8_t>(month);
        tx.date = Date::from_ymd(2024, static_cast<unsigned>(month), 5);
        for (auto& l : lines) l.effective_date = tx.date;
        tx.lines = std::move(lines);
        return service.post_transaction(tx);
      };
      book(3, {line(1, "1300", DebitCredit::Debit, "121.00", "F1"), line(2, "8000", DebitCredit::Credit, "121.00")});
      book(3, {line(1, "1300", DebitCredit::Debit, "60.5", "F2"), line(2, "8000", DebitCredit::Credit, "60.5")});
      book(4, {line(1, "1100", DebitCredit::Debit, "50.00"), line(2, "1300", DebitCredit::Credit, "50.00", "F1")});
      book(5, {line(1, "4000", DebitCredit::Debit, "19.99"), line(2, "1100", DebitCredit::Credit, "19.99")});
    }
    companies::ensure_company(db.storage, "winkel", "Winkel");
    testing::fill_company_rows(db.storage, "winkel", 1);
  }

  std::int64_t count(const std::string& sql) const { return query_int(*db.storage.acquire(), sql); }
};

TEST(MigrationReplay, EveryScriptLeavesTheSameFileWhenItRunsASecondTime) {
  Books books;
  // The tables built from the lines have rows to double.
  for (const char* table : {"account_totals", "open_item_balances", "relation_month_totals", "booking_counts",
                            "report_month_totals", "booking_review_counts", "relation_credit_days"}) {
    EXPECT_GT(books.count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
  }
  ASSERT_FALSE(migration_scripts().empty());
  for (const MigrationScript& script : migration_scripts()) {
    SCOPED_TRACE("script " + std::to_string(script.number) + " " + std::string(script.name));
    apply(books.db.storage, script);
    const Snapshot once = snapshot(books.db.storage);
    apply(books.db.storage, script);
    EXPECT_EQ(changed_tables(once, snapshot(books.db.storage)), std::vector<std::string>{});
  }
  for (const std::string& company : books.companies) {
    EXPECT_EQ(testing::kept_totals_differences(books.db.storage, company), std::vector<std::string>{}) << company;
    EXPECT_EQ(testing::booking_count_differences(books.db.storage, company), std::vector<std::string>{}) << company;
    EXPECT_EQ(testing::report_total_differences(books.db.storage, company), std::vector<std::string>{}) << company;
    EXPECT_EQ(testing::review_count_differences(books.db.storage, company), std::vector<std::string>{}) << company;
    EXPECT_EQ(testing::credit_day_differences(books.db.storage, company), std::vector<std::string>{}) << company;
  }
}

// A start that did not record the scripts from the kept totals on (a statement of it failed, the
// file locked by another process) replays them at the next; and a file whose totals such a replay
// doubled before the build cleared them is mended by the next start.
TEST(MigrationReplay, AStartThatReplaysTheTotalsKeepsThemEqualToTheLines) {
  const struct {
    const char* name;
    const char* before_the_start;
  } cases[] = {
      {"unrecorded from the totals on", "DELETE FROM applied_data_fixes WHERE name >= '155'"},
      {"totals doubled by an earlier replay",
       "UPDATE account_totals SET lines = 2 * lines, debit_cents = 2 * debit_cents, "
       "credit_cents = 2 * credit_cents, debit_lines_2dp = 2 * debit_lines_2dp, "
       "credit_lines_2dp = 2 * credit_lines_2dp, debit_lines_1dp = 2 * debit_lines_1dp, "
       "credit_lines_1dp = 2 * credit_lines_1dp; "
       "DELETE FROM applied_data_fixes WHERE name > '155'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Books books;
    const std::int64_t lines = books.count("SELECT COUNT(*) FROM transaction_lines WHERE tx_fiscal_year IS NOT NULL");
    books.db.storage.acquire()->exec(c.before_the_start);
    for (int start = 0; start < 2; ++start) {
      EXPECT_TRUE(books.db.storage.migrate());
      for (const std::string& company : books.companies) {
        EXPECT_EQ(testing::kept_totals_differences(books.db.storage, company), std::vector<std::string>{})
            << company;
      }
      EXPECT_EQ(books.count("SELECT SUM(lines) FROM account_totals"), lines);
    }
  }
}

// The month totals a start builds from the lines are the ones the triggers keep a line at a time,
// value and type: a sum past 2^53 cents still exact, one past 64 bits the same inexact number, an
// amount past 64 bits of cents held at the largest, a date that is no plain date under ''.
TEST(MigrationReplay, TheMonthTotalsAStartBuildsAreThoseTheTriggersKeepALineAtATime) {
  testing::TempDir dir;
  const SqliteStorage storage = SqliteStorage::connect("sqlite:" + dir.file("books.db").string(),
                                                       testing::fast_pool_options());
  ASSERT_TRUE(storage.migrate());
  testing::add_test_companies(storage);
  auto conn = storage.acquire();
  conn->exec(
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
      "VALUES ('acme', 1, 'MEMO', 'x', 1, 2024, '2024-01-05'), ('acme', 2, 'MEMO', 'x', 2, 2024, '2024-13-01'),"
      "       ('acme', 3, 'MEMO', 'x', 3, 2024, '2024-03-01'), ('acme', 4, 'MEMO', 'x', 3, 2024, '2024-03-02');"
      "UPDATE transactions SET is_posted = 0 WHERE company_id = 'acme' AND id = 4;");
  const struct {
    int tx, nr;
    const char *account, *amount, *side;
  } lines[] = {
      {1, 1, "1000", "60000000000000000", "Debit"},   {1, 2, "1000", "60000000000000000.5", "Debit"},
      {1, 3, "1000", "-1e30", "Credit"},              {1, 4, "1000", "12.345", "Credit"},
      {1, 5, "2000", "0.125", "Debit"},               {1, 6, "2000", "veel", "Debit"},
      {2, 1, "2000", "1.005", "Debit"},               {3, 1, "3000", "45035996273704.96", "Debit"},
      {3, 2, "3000", "45035996273704.96", "Debit"},   {3, 3, "3000", "1.01", "Debit"},
      {4, 1, "3000", "99.99", "Credit"},
  };
  for (const auto& l : lines) {
    execute(*conn,
            "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
            "description, amount, debit_credit) VALUES ('acme', ?1, ?2, ?3, '2024-01-05', 'regel', ?4, ?5)",
            l.tx, l.nr, l.account, l.amount, l.side);
  }
  const auto kept = [&] {
    std::vector<std::string> rows;
    query(*conn,
          "SELECT quote(month) || ' ' || account_id || ' ' || lines || ' ' || quote(debit_cents) || ' ' || "
          "typeof(debit_cents) || ' ' || quote(credit_cents) || ' ' || typeof(credit_cents) "
          "FROM report_month_totals WHERE company_id = 'acme' ORDER BY month, account_id",
          [&](const Row& row) { rows.push_back(row.text_at(0).value_or("")); });
    return rows;
  };
  const std::vector<std::string> by_the_triggers = kept();
  ASSERT_EQ(by_the_triggers.size(), 4u);
  EXPECT_EQ(by_the_triggers[0].substr(0, 7), "'' 2000");                                   // no plain date
  EXPECT_NE(by_the_triggers[1].find("real"), std::string::npos) << by_the_triggers[1];   // past 64 bits
  EXPECT_EQ(by_the_triggers[3], "'2024-03' 3000 3 9007199254741093 integer 0 integer");  // past 2^53

  // Both scripts that build them, as a first start after the update runs them.
  execute(*conn, "DELETE FROM applied_data_fixes WHERE name IN ('250', '258')");
  ASSERT_TRUE(storage.migrate());
  EXPECT_EQ(kept(), by_the_triggers);
}

// Rows as a release before the month totals left them: amounts as it took them in (some to be
// written again with their currency's decimals), an invoice part paid, a private booking in yen,
// a booking not posted; and the scripts from the month totals on as that release knew them: not
// there.
void rows_of_the_release_before(const SqliteStorage& storage) {
  testing::add_test_companies(storage);
  auto conn = storage.acquire();
  conn->exec(
      "INSERT INTO relations (company_id, id, name) VALUES ('acme', 'R1', 'Klant');"
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
      "currency, is_private) VALUES ('acme', 1, 'MEMO', 'oud', 3, 2024, '2024-03-05', 'EUR', 0),"
      "('acme', 2, 'MEMO', 'yen', 3, 2024, '2024-03-06', 'JPY', 1),"
      "('acme', 3, 'MEMO', 'open', 4, 2024, '2024-04-01', 'EUR', 0);"
      "UPDATE transactions SET is_posted = 0 WHERE company_id = 'acme' AND id = 3;"
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description, "
      "amount, debit_credit, base_amount, relation_id, invoice_ref) VALUES "
      "('acme', 1, 1, '1300', '2024-03-05', 'r', '121', 'Debit', NULL, 'R1', 'F1'),"
      "('acme', 1, 2, '8000', '2024-03-05', 'r', '121.000', 'Credit', NULL, NULL, NULL),"
      "('acme', 1, 3, '1300', '2024-03-05', 'r', '60.5', 'Credit', NULL, 'R1', 'F1'),"
      "('acme', 1, 4, '1100', '2024-03-05', 'r', '-0.00', 'Debit', NULL, NULL, NULL),"
      "('acme', 1, 5, '1100', '2024-03-05', 'r', '60.50', 'Debit', NULL, NULL, NULL),"
      "('acme', 2, 1, '1100', '2024-03-06', 'r', '250.00', 'Debit', '1.5', NULL, NULL),"
      "('acme', 2, 2, '8000', '2024-03-06', 'r', '250', 'Credit', '1.50', NULL, NULL),"
      "('acme', 3, 1, '4000', '2024-04-01', 'r', '19.990', 'Debit', NULL, NULL, NULL),"
      "('acme', 3, 2, '1100', '2024-04-01', 'r', '19.99', 'Credit', NULL, NULL, NULL);"
      "DROP TRIGGER trg_tl_report_totals_insert; DROP TRIGGER trg_tl_report_totals_delete;"
      "DROP TRIGGER trg_tl_report_totals_update; DROP TRIGGER trg_transactions_review_count_insert;"
      "DROP TRIGGER trg_transactions_review_count_delete; DROP TRIGGER trg_transactions_review_count_update;"
      "DROP TABLE report_month_totals; DROP TABLE booking_review_counts;"
      "DROP INDEX idx_transactions_private_date;"
      "CREATE INDEX idx_transactions_private ON transactions (company_id, is_private) WHERE is_private = 1;"
      "DELETE FROM applied_data_fixes WHERE name >= '250';"
      // Made at one moment, so that two such files are equal.
      "UPDATE companies SET created_at = '2024-01-01 00:00:00';"
      "UPDATE relations SET created_at = '2024-01-01 00:00:00', updated_at = '2024-01-01 00:00:00';"
      "UPDATE transactions SET created_at = '2024-01-01 00:00:00', updated_at = '2024-01-01 00:00:00';");
}

// The file without what differs between any two starts: when a script was recorded, and the
// statistics, which a start gathers on the tables as it finds them.
Snapshot books_of(const SqliteStorage& storage) {
  Snapshot s = snapshot(storage);
  s.erase("applied_data_fixes");
  s.erase("sqlite_stat1");
  s.erase("sqlite_stat4");
  query(*storage.acquire(), "SELECT name FROM applied_data_fixes ORDER BY name",
        [&](const Row& row) { s["recorded"].push_back(row.text("name")); });
  return s;
}

TEST(MigrationReplay, AFirstStartEndedAfterAnyStatementLeavesAfterTheNextStartWhatAWholeOneDoes) {
  // The statements of the first start as the runner runs them, each on its own, and after a
  // script's last one the statement that records it as done.
  std::vector<std::string> statements;
  for (const MigrationScript& script : migration_scripts()) {
    if (script.number < 250) continue;
    for (const std::string& statement : split_migration_statements(script.sql)) {
      if (!core::trim(statement).empty()) statements.push_back(statement);
    }
    char record[96];
    std::snprintf(record, sizeof record, "INSERT OR IGNORE INTO applied_data_fixes (name) VALUES ('%03d')",
                  script.number);
    statements.emplace_back(record);
  }
  Snapshot whole;
  {
    testing::TestDb db;
    rows_of_the_release_before(db.storage);
    ASSERT_TRUE(db.storage.migrate());
    whole = books_of(db.storage);
    EXPECT_EQ(testing::report_total_differences(db.storage, "acme"), std::vector<std::string>{});
    EXPECT_GT(query_int(*db.storage.acquire(), "SELECT COUNT(*) FROM report_month_totals"), 0);
  }
  for (std::size_t stop = 1; stop < statements.size(); ++stop) {
    SCOPED_TRACE("ended after statement " + std::to_string(stop) + ": " +
                 std::string(core::first_chars(statements[stop - 1], 80)));
    testing::TestDb db;
    rows_of_the_release_before(db.storage);
    for (std::size_t i = 0; i < stop; ++i) {
      try {
        db.storage.acquire()->exec(statements[i]);
      } catch (const core::DomainError& e) {
        if (!is_ignorable_migration_error(e.text())) ADD_FAILURE() << e.text();
      }
    }
    ASSERT_TRUE(db.storage.migrate());
    EXPECT_EQ(changed_tables(whole, books_of(db.storage)), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace brevanto::storage
