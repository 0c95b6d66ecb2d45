#include "storage/migrate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "core/unicode.h"
#include "storage/log_capture.h"
#include "storage/sqlite_storage.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

using testing::LogCapture;
using testing::TempDir;

using Statements = std::vector<std::string>;

TEST(SplitMigrationStatements, FollowsLinesCommentsAndTriggerBodies) {
  const struct {
    const char* script;
    Statements expected;
  } cases[] = {
      {"CREATE TABLE a (x);\nCREATE TABLE b (y);\n", {"CREATE TABLE a (x);\n", "CREATE TABLE b (y);\n"}},
      // Blank lines stay inside the statement they fall in; lines are kept untrimmed.
      {"\nCREATE TABLE a (\n  x INTEGER\n);\n\n", {"\nCREATE TABLE a (\n  x INTEGER\n);\n"}},
      // Comment lines never reach a statement; a remark behind code stays.
      {"-- heading\nCREATE TABLE a (\n--\n    -- indented remark\n  x INTEGER -- the x\n);\n",
       {"CREATE TABLE a (\n  x INTEGER -- the x\n);\n"}},
      // A trigger body runs to "END;", whatever its lines end with.
      {"CREATE TRIGGER t BEFORE INSERT ON a\nBEGIN\n  SELECT 1;\n  SELECT 2;\nEND;\nSELECT 3;\n",
       {"CREATE TRIGGER t BEFORE INSERT ON a\nBEGIN\n  SELECT 1;\n  SELECT 2;\nEND;\n", "SELECT 3;\n"}},
      {"create trigger t before insert on a when 1 begin\n  select raise(abort, 'x');\n  end;\n",
       {"create trigger t before insert on a when 1 begin\n  select raise(abort, 'x');\n  end;\n"}},
      // "BEGIN" only counts alone or after a blank.
      {"SELECT 'xBEGIN';\nSELECT 2;\n", {"SELECT 'xBEGIN';\n", "SELECT 2;\n"}},
      // The last statement needs no ";" and no line end.
      {"CREATE TABLE a (x);\nCREATE TABLE b (y)", {"CREATE TABLE a (x);\n", "CREATE TABLE b (y)\n"}},
      // Carriage returns before line ends are dropped.
      {"SELECT 1;\r\n-- c\r\nSELECT\r\n 2;\r\n", {"SELECT 1;\n", "SELECT\n 2;\n"}},
      // A comment behind the closing ";" keeps the statement open.
      {"SELECT 1; -- one\nSELECT 2;\n", {"SELECT 1; -- one\nSELECT 2;\n"}},
      {"", {}},
      {"\n  \n-- only a remark\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_migration_statements(c.script), c.expected) << c.script;
}

TEST(IsIgnorableMigrationError, OnlyAlreadyDoneErrors) {
  const struct {
    const char* text;
    bool ignorable;
  } cases[] = {
      {"duplicate column name: currency", true},
      {"table companies already exists", true},
      {"index idx_x ALREADY EXISTS", true},
      {"Duplicate entry", true},
      {"no such column: approver_role", true},
      {"no such table: main.mailbox_attachments", true},
      {"no such index: idx_gone", true},
      {"UNIQUE constraint failed: journals.company_id, journals.id", false},
      {"database is locked", false},
      {"pool timed out while waiting for an open connection", false},
      {"near \"CREAT\": syntax error", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_ignorable_migration_error(c.text), c.ignorable) << c.text;
}

// A database with no scripts run: the runner is tried on scripts of the test's own.
struct EmptyDb {
  TempDir dir;
  SqliteStorage storage = SqliteStorage::connect(testing::test_db_url(dir), testing::fast_pool_options());

  std::int64_t count(const std::string& sql) { return query_int(*storage.acquire(), sql); }
};

TEST(RunMigrations, GoesOnPastFailuresAndLogsThem) {
  EmptyDb db;
  // Two-byte letters: the log shows the first 200 characters, not bytes.
  std::string remark;
  for (int i = 0; i < 200; ++i) remark += "é";
  const std::string failing = "INSERT INTO b (x) VALUES (-1) /* " + remark + " */;";
  const std::string script_2 =
      "CREATE TABLE IF NOT EXISTS b (x INTEGER CHECK (x > 0));\n" + failing + "\nINSERT INTO a (x) VALUES (2);\n";
  const std::vector<MigrationScript> scripts{
      {1, "first",
       "CREATE TABLE IF NOT EXISTS a (x INTEGER);\nALTER TABLE a ADD COLUMN y INTEGER;\n"
       "INSERT INTO a (x) VALUES (1)"},
      {2, "second", script_2},
  };

  LogCapture log;
  MigrationReport first = run_migrations(db.storage, scripts);
  EXPECT_EQ(first.executed, 5u);
  EXPECT_EQ(first.skipped, Statements{});
  EXPECT_EQ(first.failed, Statements{"CHECK constraint failed: x > 0"});
  const std::string shown = std::string(core::first_chars(failing, 200));
  EXPECT_EQ(log.at(spdlog::level::err),
            Statements{"Migration statement FAILED (not an 'already applied' error — check the schema): "
                       "CHECK constraint failed: x > 0\n  statement: " +
                       shown});
  EXPECT_EQ(core::char_count(shown), 200u);

  // The first script is done and skipped; the second is tried again at every start.
  MigrationReport second = run_migrations(db.storage, scripts);
  EXPECT_EQ(second.applied, 1u);
  EXPECT_EQ(second.skipped, Statements{});
  EXPECT_EQ(second.failed, Statements{"CHECK constraint failed: x > 0"});
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM a"), 3);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM applied_data_fixes WHERE name = '001'"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM applied_data_fixes"), 1);

  // Once the record is gone (a database from before it), a script that was done replays and
  // fails harmlessly.
  db.storage.acquire()->exec("DELETE FROM applied_data_fixes");
  MigrationReport third = run_migrations(db.storage, {scripts.front()});
  EXPECT_EQ(third.skipped, Statements{"duplicate column name: y"});
  EXPECT_EQ(log.at(spdlog::level::debug),
            Statements{"Migration statement skipped (already applied): duplicate column name: y"});
}

TEST(RunMigrations, RunsTheRoleConversionOnceARunSucceeded) {
  EmptyDb db;
  // No users yet: the conversion has nothing to wait for.
  const std::vector<MigrationScript> setup{
      {1, "setup", "CREATE TABLE a (x INTEGER);\nCREATE TABLE users (id TEXT);\nCREATE TABLE groups (is_system INTEGER);\n"}};
  run_migrations(db.storage, setup);
  const MigrationScript fix{53, "fix", "INSERT INTO a (x) VALUES (53);\n"};
  const MigrationScript broken{52, "broken", "INSERT INTO nowhere_t VALUES;\n"};
  const MigrationScript plain{54, "plain", "INSERT INTO a (x) VALUES (54);\n"};
  const MigrationScript broken_fix{53, "fix", "INSERT INTO a (x) VALUES (53);\nINSERT INTO nowhere_t VALUES;\n"};

  // Number 53 is a run-once script: a non-ignorable failure in it, or before it in the
  // same run, leaves it to run again at the next start.
  LogCapture quiet;
  for (const auto& scripts : {std::vector{broken_fix}, std::vector{broken_fix}, std::vector{broken, fix}}) {
    run_migrations(db.storage, scripts);
  }
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM applied_data_fixes WHERE name IN ('052', '053')"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM a WHERE x = 53"), 3);

  for (int i = 0; i < 3; ++i) EXPECT_EQ(run_migrations(db.storage, {fix, plain}).failed, Statements{});
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM a WHERE x = 53"), 4);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM a WHERE x = 54"), 1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM applied_data_fixes WHERE name IN ('053', '054')"), 2);

  // Without its record a done script replays, but a data fix is never run twice.
  db.storage.acquire()->exec("DROP TABLE applied_data_fixes; CREATE VIEW applied_data_fixes AS SELECT 1 AS x");
  EXPECT_EQ(run_migrations(db.storage, {fix, plain}).applied, 1u);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM a WHERE x = 53"), 4);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM a WHERE x = 54"), 2);
  const Statements errors = quiet.at(spdlog::level::err);
  EXPECT_NE(std::find(errors.begin(), errors.end(), "Migration script 053 skipped: cannot tell whether it already ran"),
            errors.end());
}

// ---------------------------------------------------------------- the real scripts

using SchemaEntry = std::tuple<std::string, std::string, std::string, std::string>;

std::set<SchemaEntry> schema_of(const SqliteStorage& storage) {
  std::set<SchemaEntry> entries;
  query(*storage.acquire(), "SELECT type, name, tbl_name, sql FROM sqlite_master", [&](const Row& row) {
    entries.emplace(row.text("type"), row.text("name"), row.text("tbl_name"), row.opt_text("sql").value_or(""));
  });
  return entries;
}

std::map<std::string, std::int64_t> row_counts(const SqliteStorage& storage) {
  auto conn = storage.acquire();
  std::vector<std::string> tables;
  // sqlite_stat1 is rebuilt by ANALYZE at every start.
  query(*conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'",
        [&](const Row& row) { tables.push_back(row.text("name")); });
  std::map<std::string, std::int64_t> counts;
  for (const std::string& t : tables) counts[t] = query_int(*conn, "SELECT COUNT(*) FROM \"" + t + "\"");
  return counts;
}

TEST(Migrate, ScriptsAreEmbeddedInNumberOrder) {
  const auto& scripts = migration_scripts();
  ASSERT_EQ(scripts.size(), 104u);
  EXPECT_EQ(scripts.front().number, 1);
  EXPECT_EQ(scripts.back().number, 259);
  for (std::size_t i = 1; i < scripts.size(); ++i) EXPECT_LT(scripts[i - 1].number, scripts[i].number);
  EXPECT_TRUE(std::none_of(scripts.begin(), scripts.end(), [](const auto& s) { return s.number == 58; }));
}

// Through migrate() itself: nothing logged at error or warning level on a fresh file, and
// a second start runs only the scripts that keep rows in place, changing neither the schema nor
// any row beyond what they re-seed.
TEST(Migrate, FreshDatabaseMigratesWithoutFailuresAndASecondStartOnlySkips) {
  LogCapture log;
  EmptyDb db;
  db.storage.migrate();
  EXPECT_EQ(log.at(spdlog::level::err), Statements{});
  EXPECT_EQ(log.at(spdlog::level::warn), Statements{});  // every company trigger is there

  testing::add_test_companies(db.storage);
  const auto schema = schema_of(db.storage);
  const auto counts = row_counts(db.storage);
  db.storage.migrate();
  EXPECT_EQ(log.at(spdlog::level::err), Statements{});
  EXPECT_EQ(log.at(spdlog::level::warn), Statements{});
  EXPECT_EQ(log.at(spdlog::level::debug), Statements{});  // no ADD COLUMN tried again
  EXPECT_EQ(schema_of(db.storage), schema);
  // 246 seeds mailbox_filter_mode for the companies whose row alone was written since the last start.
  auto expected = counts;
  expected["settings"] += 2;
  for (const auto& [table, rows] : row_counts(db.storage)) EXPECT_EQ(rows, expected[table]) << table;
}

// Sessions and open invitations that held their token itself end at the next start; rows kept
// under a digest stay, start after start.
TEST(Migrate, TokensKeptInClearEndAndDigestsStay) {
  EmptyDb db;
  db.storage.migrate();
  testing::add_test_companies(db.storage);
  const std::string digest(64, 'a');
  db.storage.acquire()->exec(
      "INSERT INTO users (id, username, password_hash, display_name, role) VALUES ('u1', 'anna', 'h', 'A', 'Admin');"
      "INSERT INTO sessions (id, user_id, expires_at) VALUES ('0b7f3d2e-6c1a-4e8b-9f00-123456789abc', 'u1', 'x'),"
      "  ('" + digest + "', 'u1', 'x');"
      "INSERT INTO user_invites (token, company_id, email, display_name, expires_at, used_at) VALUES "
      "  ('0123456789abcdef0123456789abcdef', 'acme', 'open@example.nl', 'O', 'x', NULL),"
      "  ('fedcba9876543210fedcba9876543210', 'acme', 'used@example.nl', 'U', 'x', 'y'),"
      "  ('" + digest + "', 'acme', 'new@example.nl', 'N', 'x', NULL);");
  for (int start = 0; start < 2; ++start) {
    db.storage.migrate();
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM sessions"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM sessions WHERE id = '" + digest + "'"), 1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM user_invites WHERE email <> 'open@example.nl'"), 2);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM user_invites"), 2);
  }
}

// De Volksbank's built-in profiles as first seeded read the address cells as the amount: the
// script moves them to the export's columns, twice alike, and leaves a profile a user saved.
TEST(Migrate, VolksbankProfilesReadTheExportsColumns) {
  EmptyDb db;
  db.storage.migrate();
  db.storage.acquire()->exec(
      "INSERT INTO bank_profiles (id, name, delimiter, has_header, date_column, date_format, amount_column, "
      "description_column, counterparty_name_column, counterparty_iban_column, amount_is_signed, is_builtin) VALUES "
      "('asn', 'ASN Bank', ',', 0, 0, '%d-%m-%Y', 6, 15, 3, 2, 1, 1),"
      "('sns', 'SNS Bank', ',', 0, 0, '%d-%m-%Y', 6, 15, 3, 2, 1, 0)");
  const auto& scripts = migration_scripts();
  const auto script = std::find_if(scripts.begin(), scripts.end(), [](const MigrationScript& s) { return s.number == 230; });
  ASSERT_NE(script, scripts.end());
  for (int run = 0; run < 2; ++run) {
    db.storage.acquire()->exec("DELETE FROM applied_data_fixes WHERE name = '230'");  // as on a first start
    EXPECT_EQ(run_migrations(db.storage, {*script}).failed, Statements{});
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM bank_profiles WHERE id = 'asn' AND amount_column = 10 AND "
                       "description_column = 17 AND reference_column = 16 AND counterparty_name_column = 3"),
              1);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM bank_profiles WHERE id = 'sns' AND amount_column = 6 AND "
                       "description_column = 15 AND reference_column IS NULL"),
              1);
  }
}

// A successful run marks the database with the newest script's number, and never lowers a
// higher mark; a run with a failing statement reports it and leaves the mark as it was.
TEST(Migrate, MarksTheDatabaseWithTheNewestScriptOnlyAfterASuccessfulRun) {
  EXPECT_EQ(newest_migration_number(), migration_scripts().back().number);
  {
    EmptyDb db;
    EXPECT_TRUE(db.storage.migrate());
    EXPECT_EQ(db.count("PRAGMA user_version"), newest_migration_number());
    db.storage.acquire()->exec("PRAGMA user_version = 9999");
    EXPECT_TRUE(db.storage.migrate());
    EXPECT_EQ(db.count("PRAGMA user_version"), 9999);
  }
  LogCapture log;
  EmptyDb db;
  // A table of another shape makes the seed rows of 016 fail.
  db.storage.acquire()->exec(
      "CREATE TABLE account_suggestion_rules (id INTEGER PRIMARY KEY, scope TEXT, company_id TEXT, prefix TEXT, "
      "account_type TEXT, section_label TEXT, priority INTEGER, notes TEXT, created_at TEXT, blocker TEXT NOT NULL)");
  EXPECT_FALSE(db.storage.migrate());
  EXPECT_EQ(db.count("PRAGMA user_version"), 0);
}

}  // namespace
}  // namespace brevanto::storage
