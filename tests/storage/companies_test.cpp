#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "core/error.h"
#include "storage/log_capture.h"
#include "storage/sqlite_storage.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

using core::DomainError;
using testing::TestDb;

std::int64_t count(const SqliteStorage& storage, const std::string& sql) { return query_int(*storage.acquire(), sql); }

std::string text(const SqliteStorage& storage, const std::string& sql) {
  std::string out;
  query(*storage.acquire(), sql, [&](const Row& row) { out = row.text_at(0).value_or("NULL"); });
  return out;
}

// Rows of one company in a spread of tables, with cascading children, a reference without
// cascade (a tag on a line) and a mailbox attachment.
void fill_company(const SqliteStorage& storage, const std::string& c, int uid) {
  std::string sql =
      "INSERT INTO journals (company_id, id, description, journal_type) VALUES ('$', 'M', 'Memoriaal', 'Memorial');"
      "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES ('$', '1000', 'Kas', 'Balance');"
      "INSERT INTO relations (company_id, id, name) VALUES ('$', 'R1', 'Klant');"
      "INSERT INTO relation_bank_accounts (company_id, relation_id, account_nr) VALUES ('$', 'R1', 'NL01');"
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date)"
      " VALUES ('$', 1, 'M', 'x', 1, 2024, '2024-01-01');"
      "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, description,"
      " amount, debit_credit) VALUES ('$', 1, 1, '1000', '2024-01-01', 'x', '10.00', 'Debit');"
      "INSERT INTO analysis_dimensions (id, company_id, code, name) VALUES ('d1', '$', 'KP', 'Kostenplaats');"
      "INSERT INTO analysis_values (id, company_id, dimension_id, code, name) VALUES ('v1', '$', 'd1', 'A', 'A');"
      "INSERT INTO transaction_line_analysis (company_id, transaction_id, line_nr, dimension_id, value_id)"
      " VALUES ('$', 1, 1, 'd1', 'v1');"
      "INSERT INTO settings (company_id, key, value) VALUES ('$', 'k', 'v');"
      "INSERT INTO sequences (company_id, name, value) VALUES ('$', 'transaction_id', 1);"
      "INSERT INTO groups (id, company_id, name, is_system) VALUES ('g1', '$', 'Admin', 1);"
      "INSERT INTO user_groups (company_id, user_id, group_id) VALUES ('$', 'u-$', 'g1');"
      "INSERT INTO user_companies (user_id, company_id) VALUES ('u-$', '$');"
      "INSERT INTO audit_log (company_id, action, entity_type, entity_id) VALUES ('$', 'create', 'journal', 'M');"
      "INSERT INTO mailbox_messages (company_id, imap_uid, received_at) VALUES ('$', #, '2024-01-01');"
      "INSERT INTO mailbox_attachments (message_id, filename, bytes)"
      " SELECT id, 'bon.pdf', x'25504446' FROM mailbox_messages WHERE company_id = '$';";
  sql = std::regex_replace(sql, std::regex("\\$"), c);
  sql = std::regex_replace(sql, std::regex("#"), std::to_string(uid));
  auto conn = storage.acquire();
  execute(*conn,
          "INSERT INTO users (id, username, password_hash, display_name, role) VALUES (?1, ?2, 'h', 'U', 'Admin')",
          "u-" + c, "user-" + c);
  conn->exec(sql);
}

// Rows per table for one company: every table with a company_id, and the attachments.
std::map<std::string, std::int64_t> rows_of(const SqliteStorage& storage, const std::string& company) {
  auto conn = storage.acquire();
  std::vector<std::string> tables;
  query(*conn,
        "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND m.name <> 'companies' AND EXISTS "
        "(SELECT 1 FROM pragma_table_info(m.name) WHERE name = 'company_id')",
        [&](const Row& row) { tables.push_back(row.text("name")); });
  std::map<std::string, std::int64_t> rows;
  for (const std::string& t : tables) {
    rows[t] = query_int(*conn, "SELECT COUNT(*) FROM " + t + " WHERE company_id = ?1", company);
  }
  rows["mailbox_attachments"] = query_int(*conn,
                                          "SELECT COUNT(*) FROM mailbox_attachments WHERE message_id IN "
                                          "(SELECT id FROM mailbox_messages WHERE company_id = ?1)",
                                          company);
  rows["companies"] = query_int(*conn, "SELECT COUNT(*) FROM companies WHERE id = ?1", company);
  return rows;
}

std::int64_t total(const std::map<std::string, std::int64_t>& rows) {
  std::int64_t sum = 0;
  for (const auto& [table, n] : rows) sum += n;
  return sum;
}

TEST(EnsureCompany, CreatesOnceAndNeverChangesARow) {
  TestDb db;
  ensure_company(db.storage, "default", "Mijn Administratie");
  execute(*db.storage.acquire(), "UPDATE companies SET name = 'Hernoemd', city = 'Delft' WHERE id = 'default'");
  ensure_company(db.storage, "default", "Mijn Administratie");
  ensure_company(db.storage, "system", "");
  EXPECT_EQ(text(db.storage,
                 "SELECT group_concat(id || '=' || name || '@' || IFNULL(city, '-'), ' ') FROM "
                 "(SELECT * FROM companies ORDER BY id)"),
            "default=Hernoemd@Delft system=@-");
}

class PurgeCompany : public ::testing::Test {
 protected:
  PurgeCompany() {
    testing::add_test_companies(db.storage);
    ensure_company(db.storage, "scenario", "Wat als");
    execute(*db.storage.acquire(), "UPDATE companies SET parent_company_id = 'acme', is_scenario = 1 WHERE id = ?1",
            "scenario");
    fill_company(db.storage, "acme", 1);
    fill_company(db.storage, "scenario", 2);
  }
  TestDb db;
};

TEST_F(PurgeCompany, RemovesEveryRowOfTheCompanyAndNothingElse) {
  const auto acme_before = rows_of(db.storage, "acme");
  const auto scenario_before = rows_of(db.storage, "scenario");
  ASSERT_EQ(acme_before.at("mailbox_attachments"), 1);
  ASSERT_EQ(acme_before.at("transaction_line_analysis"), 1);
  const std::int64_t users = count(db.storage, "SELECT COUNT(*) FROM users");
  const std::int64_t currencies = count(db.storage, "SELECT COUNT(*) FROM currencies");

  purge_company(db.storage, "acme");

  EXPECT_EQ(total(rows_of(db.storage, "acme")), 0);
  EXPECT_EQ(rows_of(db.storage, "scenario"), scenario_before);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM users"), users);  // u-acme stays, without access
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM currencies"), currencies);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM companies"), 2);
  EXPECT_EQ(count(db.storage, "PRAGMA foreign_key_check"), 0);
}

// The catalogue may list a parent before a child that points at it without a cascade.
TEST_F(PurgeCompany, EmptiesTablesAddedLaterWhateverTheirOrder) {
  db.storage.acquire()->exec(
      "CREATE TABLE later_parent (company_id TEXT NOT NULL, id TEXT NOT NULL, PRIMARY KEY (company_id, id));"
      "CREATE TABLE later_child (company_id TEXT NOT NULL, parent_id TEXT NOT NULL,"
      " FOREIGN KEY (company_id, parent_id) REFERENCES later_parent (company_id, id));"
      "INSERT INTO later_parent VALUES ('acme', 'p'), ('scenario', 'p');"
      "INSERT INTO later_child VALUES ('acme', 'p'), ('scenario', 'p');");
  purge_company(db.storage, "acme");
  EXPECT_EQ(total(rows_of(db.storage, "acme")), 0);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM later_child"), 1);
}

TEST_F(PurgeCompany, AFailingDeleteUndoesTheWholePurge) {
  const auto before = rows_of(db.storage, "acme");
  db.storage.acquire()->exec(
      "CREATE TRIGGER keep_audit BEFORE DELETE ON audit_log BEGIN SELECT RAISE(ABORT, 'audit rows are kept'); END");
  try {
    purge_company(db.storage, "acme");
    FAIL() << "purge succeeded";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.text(), "audit rows are kept");
  }
  EXPECT_EQ(rows_of(db.storage, "acme"), before);
}

TEST_F(PurgeCompany, AnUnknownCompanyChangesNothing) {
  const auto acme = rows_of(db.storage, "acme");
  purge_company(db.storage, "no-such-company");
  EXPECT_EQ(rows_of(db.storage, "acme"), acme);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM companies"), 3);
}

TEST(CheckCompanyIntegrity, LogsRowsOfMissingCompanies) {
  TestDb db;
  testing::add_test_companies(db.storage);
  {
    testing::LogCapture log;
    EXPECT_EQ(db.storage.check_company_integrity(), 0u);
    EXPECT_EQ(log.lines().size(), 0u);
  }
  fill_company(db.storage, "acme", 1);
  execute(*db.storage.acquire(), "INSERT INTO settings (company_id, key, value) VALUES ('acme', 'k2', 'v')");
  execute(*db.storage.acquire(), "DELETE FROM companies WHERE id = 'acme'");
  testing::LogCapture log;
  const std::uint64_t orphans = db.storage.check_company_integrity();
  const auto warnings = log.at(spdlog::level::warn);
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.front(),
            "company_id integrity: 1 orphan rows in table 'transactions' (company_id not in companies)");
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "company_id integrity: 2 orphan rows in table 'settings' (company_id not in companies)"),
            warnings.end());
  EXPECT_EQ(warnings.back(), "company_id integrity: 1 orphan rows in audit_log");
  std::uint64_t logged = 0;  // the total is the sum of the counts logged per table
  for (const std::string& line : warnings) logged += std::stoull(line.substr(line.find(": ") + 2));
  EXPECT_EQ(orphans, logged);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM settings WHERE company_id = 'acme'"), 2);  // nothing changed
}

}  // namespace
}  // namespace brevanto::storage
