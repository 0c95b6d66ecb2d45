// The runner replays a script that a start did not record, so every script this build embeds
// must leave the same file when it runs a second time on a database with books in it; and a
// start that replays the scripts it did not record keeps the kept totals equal to the lines.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brevanto::storage
