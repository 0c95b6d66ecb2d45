/*
 * Runs ensure_company and purge_company against a TestDb and reads the tables back with plain SQL.
 * rows_of reduces a company to a map of row counts, taken before a purge and again after it, then
 * compared whole or summed with total. The purge tests share a fixture holding acme and a scenario
 * company that names acme as its parent, so purging one can be checked against the other. The
 * failure test adds a trigger to the live schema to break a purge midway.
 */
#include "companies/store.h"

#include <gtest/gtest.h>

#include <map>

#include "core/error.h"
#include "support/company_rows.h"
#include "support/test_db.h"

namespace brevanto::companies {
namespace {

using core::DomainError;
using storage::execute;
using storage::query;
using storage::query_int;
using storage::Row;
using storage::SqliteStorage;
using testing::TestDb;

std::int64_t count(const SqliteStorage& storage, const std::string& sql) { return query_int(*storage.acquire(), sql); }

// Each row overwrites the last, so a query should yield one row. SQL NULL comes back as the text
// "NULL", and no row at all as an empty string.
std::string text(const SqliteStorage& storage, const std::string& sql) {
  std::string out;
  query(*storage.acquire(), sql, [&](const Row& row) { out = row.text_at(0).value_or("NULL"); });
  return out;
}

// Rows per table for one company: every table with a company_id, and the attachments.
std::map<std::string, std::int64_t> rows_of(const SqliteStorage& storage, const std::string& company) {
  auto conn = storage.acquire();
  std::vector<std::string> tables;
  // The table list comes from the live catalogue, so tables that a test creates itself are counted
  // too. companies is left out here because it is keyed by id, and is added at the end.
  query(*conn,
        "SELECT m.name FROM sqlite_master m WHERE m.type = 'table' AND m.name <> 'companies' AND EXISTS "
        "(SELECT 1 FROM pragma_table_info(m.name) WHERE name = 'company_id')",
        [&](const Row& row) { tables.push_back(row.text("name")); });
  std::map<std::string, std::int64_t> rows;
  for (const std::string& t : tables) {
    // A table name cannot be a bound parameter, so it is joined into the text; the company id is
    // bound.
    rows[t] = query_int(*conn, "SELECT COUNT(*) FROM " + t + " WHERE company_id = ?1", company);
  }
  rows["mailbox_attachments"] = query_int(*conn,
                                          "SELECT COUNT(*) FROM mailbox_attachments WHERE message_id IN "
                                          "(SELECT id FROM mailbox_messages WHERE company_id = ?1)",
                                          company);
  rows["companies"] = query_int(*conn, "SELECT COUNT(*) FROM companies WHERE id = ?1", company);
  return rows;
}

// Counts are never negative, so a total of 0 means that each table has 0 rows.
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
  // IFNULL matters here: joining a NULL city with || would make the whole text NULL, and
  // group_concat would silently skip that company. The empty name of system is kept as given.
  EXPECT_EQ(text(db.storage,
                 "SELECT group_concat(id || '=' || name || '@' || IFNULL(city, '-'), ' ') FROM "
                 "(SELECT * FROM companies ORDER BY id)"),
            "default=Hernoemd@Delft system=@-");
}

class PurgeCompany : public ::testing::Test {
 protected:
  PurgeCompany() {
    testing::add_test_companies(db.storage);
    // The row has to exist before the UPDATE below, which would otherwise match nothing.
    ensure_company(db.storage, "scenario", "Wat als");
    execute(*db.storage.acquire(), "UPDATE companies SET parent_company_id = 'acme', is_scenario = 1 WHERE id = ?1",
            "scenario");
    testing::fill_company_rows(db.storage, "acme", 1);
    testing::fill_company_rows(db.storage, "scenario", 2);
  }
  TestDb db;
};

TEST_F(PurgeCompany, RemovesEveryRowOfTheCompanyAndNothingElse) {
  const auto acme_before = rows_of(db.storage, "acme");
  const auto scenario_before = rows_of(db.storage, "scenario");
  // Without these rows the zero total after the purge would prove nothing for the two tables.
  ASSERT_EQ(acme_before.at("mailbox_attachments"), 1);
  ASSERT_EQ(acme_before.at("transaction_line_analysis"), 1);
  const std::int64_t users = count(db.storage, "SELECT COUNT(*) FROM users");
  const std::int64_t currencies = count(db.storage, "SELECT COUNT(*) FROM currencies");

  purge_company(db.storage, "acme");

  EXPECT_EQ(total(rows_of(db.storage, "acme")), 0);
  EXPECT_EQ(rows_of(db.storage, "scenario"), scenario_before);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM users"), users);  // u-acme stays, without access
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM currencies"), currencies);
  // The fixture holds three companies, so purging acme leaves two.
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM companies"), 2);
  EXPECT_EQ(count(db.storage, "PRAGMA foreign_key_check"), 0);
}

// The catalogue may list a parent before a child that points at it without a cascade.
TEST_F(PurgeCompany, EmptiesTablesAddedLaterWhateverTheirOrder) {
  // later_child has no ON DELETE clause, so with foreign keys enforced a parent row cannot go
  // while its child remains.
  db.storage.acquire()->exec(
      "CREATE TABLE later_parent (company_id TEXT NOT NULL, id TEXT NOT NULL, PRIMARY KEY (company_id, id));"
      "CREATE TABLE later_child (company_id TEXT NOT NULL, parent_id TEXT NOT NULL,"
      " FOREIGN KEY (company_id, parent_id) REFERENCES later_parent (company_id, id));"
      "INSERT INTO later_parent VALUES ('acme', 'p'), ('scenario', 'p');"
      "INSERT INTO later_child VALUES ('acme', 'p'), ('scenario', 'p');");
  purge_company(db.storage, "acme");
  EXPECT_EQ(total(rows_of(db.storage, "acme")), 0);
  // Two child rows went in and the one for scenario must survive.
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM later_child"), 1);
}

TEST_F(PurgeCompany, AFailingDeleteUndoesTheWholePurge) {
  const auto before = rows_of(db.storage, "acme");
  // ABORT undoes only the statement that failed. Deletes made earlier in the same transaction
  // would stand, so the equal maps at the end need purge_company to roll back the rest.
  db.storage.acquire()->exec(
      "CREATE TRIGGER keep_audit BEFORE DELETE ON audit_log BEGIN SELECT RAISE(ABORT, 'audit rows are kept'); END");
  try {
    purge_company(db.storage, "acme");
    FAIL() << "purge succeeded";
  } catch (const DomainError& e) {
    // The trigger's own message must arrive in the DomainError unchanged.
    EXPECT_EQ(e.text(), "audit rows are kept");
  }
  EXPECT_EQ(rows_of(db.storage, "acme"), before);
}

TEST_F(PurgeCompany, AnUnknownCompanyChangesNothing) {
  const auto acme = rows_of(db.storage, "acme");
  // An unknown id is no error: an exception here would fail the test.
  purge_company(db.storage, "no-such-company");
  EXPECT_EQ(rows_of(db.storage, "acme"), acme);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM companies"), 3);
}

}  // namespace
}  // namespace brevanto::companies
