// An administrator downloads the whole database: as a consistent SQLite file and as an SQL
// script that rebuilds it.

#include <gtest/gtest.h>

#include <algorithm>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "backup/sql_dump.h"
#include "companies_stack.h"
#include "storage/text_search.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// A database file opened with the SQLite library alone, as an administrator would.
class SqliteFile {
 public:
  explicit SqliteFile(const fs::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  ~SqliteFile() { sqlite3_close(db_); }
  // Runs the script; SQLite's message, or nothing when every statement ran.
  std::optional<std::string> exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return std::nullopt;
    std::string text = error ? error : "failed";
    sqlite3_free(error);
    return text;
  }
  // The first column of every row, as text ("NULL" for NULL).
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> values;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    while (sqlite3_step(st) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(st, 0);
      values.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(st);
    return values;
  }
  std::string one(const std::string& sql) {
    const auto values = column(sql);
    return values.empty() ? "(no row)" : values.front();
  }

 private:
  sqlite3* db_ = nullptr;
};

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CompanyDownloads : public CompaniesStack {
 protected:
  CompanyDownloads() { add_accounts({"1300", "4000"}); }

  fs::path database() const { return test_db_file(db.dir); }
  void run_sql(const std::string& sql) const { db.storage.acquire()->exec(sql); }
  // The audit layer writes a booking's row off the request thread; the row counts of a
  // comparison must not move under it.
  void wait_for_audit_rows(std::int64_t rows) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (count("SELECT COUNT(*) FROM audit_log") < rows && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(count("SELECT COUNT(*) FROM audit_log"), rows);
  }

  TempDir scratch;
};

TEST_F(CompanyDownloads, OnlyASessionWithAdminSettingsInDefaultGetsEitherDownload) {
  struct Case {
    const char* who;
    HeaderList headers;
    int status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"otto holds the key in acme only", as("otto"), 403, "error.access_denied / error.access_denied.admin_only"},
      {"bea, accountant of acme", as("bea"), 403, "error.access_denied / error.access_denied.admin_only"},
      {"an API key of an administrator", kAcmeKey, 401, "error.auth.invalid_session / error.auth.invalid_session"},
  };
  for (const char* path : {"/api/v1/companies/backup?company_id=acme", "/api/v1/companies/backup-sql?company_id=acme"}) {
    for (const Case& c : cases) {
      const HttpResponse reply = get(path, c.headers);
      EXPECT_EQ(reply.status, c.status) << path << ": " << c.who;
      EXPECT_EQ(error_of(reply), c.error) << path << ": " << c.who;
      EXPECT_FALSE(reply.header("Content-Disposition")) << path << ": " << c.who;
    }
    EXPECT_EQ(get(path, {}).status, 401) << path;
    EXPECT_EQ(get(path, as("boss")).status, 200) << path;
  }
}

TEST_F(CompanyDownloads, TheFileHoldsABookingStillInTheWalAndNoCopyStaysBehind) {
  book_created(booking("2024-03-10", {{"4000", "Debit", "10"}, {"1300", "Credit", "10"}}, "net voor de download"));
  const std::string query = "SELECT COUNT(*) FROM transactions WHERE description = 'net voor de download'";
  // The premise: the booking is committed but not yet in the main file.
  const fs::path main_only = scratch.file("main-only.db");
  fs::copy_file(database(), main_only);
  ASSERT_EQ(SqliteFile(main_only).one(query), "0");
  const std::set<std::string> files_before = names_in(db.dir.path());

  const HttpResponse reply = get("/api/v1/companies/backup?company_id=acme");

  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/x-sqlite3");
  EXPECT_TRUE(std::regex_match(reply.header("Content-Disposition").value_or(""),
                               std::regex(R"(attachment; filename="brevanto-backup-\d{8}-\d{6}\.db")")))
      << reply.header("Content-Disposition").value_or("");
  const fs::path downloaded = scratch.file("downloaded.db");
  write_file(downloaded, reply.body);
  SqliteFile copy(downloaded);
  EXPECT_EQ(copy.one(query), "1");
  EXPECT_EQ(copy.one("SELECT name FROM companies WHERE id = 'acme'"), "Acme BV");
  EXPECT_EQ(names_in(db.dir.path()), files_before);  // no temporary copy left beside the database
}

TEST_F(CompanyDownloads, TheScriptWritesEachValueByItsStorageClass) {
  run_sql(
      "CREATE TABLE dump_values (id INTEGER PRIMARY KEY, v);"
      "CREATE TABLE dump_empty (id INTEGER PRIMARY KEY);"
      "CREATE VIEW dump_view AS SELECT v FROM dump_values;"
      "INSERT INTO dump_values (id, v) VALUES (1, 'O''Brien'), (2, 'twee' || char(10) || 'regels'), (3, 2.0), "
      "(4, x'00AB'), (5, 1e999), (6, 0), (7, NULL), (8, 0.5), (9, 1e20), (10, -1.25), (11, CAST(x'C328' AS TEXT)), "
      "(12, x''), (13, -7);");

  const HttpResponse reply = get("/api/v1/companies/backup-sql");

  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.header("Content-Type"), "application/sql; charset=utf-8");
  EXPECT_TRUE(std::regex_match(reply.header("Content-Disposition").value_or(""),
                               std::regex(R"(attachment; filename="brevanto-backup-\d{8}-\d{6}\.sql")")));
  const std::string& script = reply.body;
  const std::string head = R"(INSERT INTO "dump_values" ("id", "v") VALUES )";
  const std::string block = "-- Data: dump_values (13 rijen)\n" + head + "(1, 'O''Brien');\n" + head +
                            "(2, 'twee\nregels');\n" + head + "(3, 2);\n" + head + "(4, X'00AB');\n" + head +
                            "(5, NULL);\n" + head + "(6, 0);\n" + head + "(7, NULL);\n" + head + "(8, 0.5);\n" + head +
                            "(9, 100000000000000000000);\n" + head + "(10, -1.25);\n" + head + "(11, NULL);\n" +
                            head + "(12, X'');\n" + head + "(13, -7);\n\n";
  EXPECT_NE(script.find(block), std::string::npos) << script.substr(0, 2000);
  EXPECT_EQ(script.find("-- Data: dump_empty"), std::string::npos);
  EXPECT_EQ(script.find("-- Data: dump_view"), std::string::npos);
  EXPECT_EQ(script.find('\r'), std::string::npos);
  // Tables and indexes, then the data, then the triggers, then the views; the script ends the
  // transaction it began.
  const std::size_t first_data = script.find("\n-- Data: ");
  EXPECT_LT(script.rfind("CREATE INDEX", first_data), first_data);
  EXPECT_GT(script.find("CREATE TRIGGER"), script.rfind("\n-- Data: "));
  EXPECT_GT(script.find("CREATE VIEW dump_view"), script.rfind("CREATE TRIGGER"));
  EXPECT_TRUE(script.ends_with("COMMIT;\n"));
  const std::vector<std::string> lines = lines_of(script);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], "-- Brevanto database SQL dump");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(-- Gegenereerd: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << lines[1];
  EXPECT_EQ(lines[4], "BEGIN TRANSACTION;");
  EXPECT_EQ(lines.back(), "COMMIT;");
}

TEST_F(CompanyDownloads, ADatabaseWithoutObjectsGivesTheBareFrame) {
  const auto empty = storage::SqliteStorage::connect("sqlite:" + scratch.file("empty.db").string());

  const std::vector<std::string> lines = lines_of(backup::sql_dump(empty));

  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "-- Brevanto database SQL dump");
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(-- Gegenereerd: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << lines[1];
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{
                "-- Compatible: SQLite 3 (round-trip). Andere engines (Postgres/MySQL) na lichte schema-aanpassingen.",
                "", "BEGIN TRANSACTION;", "", "", "COMMIT;"}));
}

// The script replays into an empty database with the sqlite3 shell's settings (foreign keys
// off): every table gets its rows back, also those that sort before "companies" while the
// company triggers stand in the schema.
TEST_F(CompanyDownloads, TheScriptRebuildsTheDatabase) {
  const std::int64_t audit_rows = count("SELECT COUNT(*) FROM audit_log");
  book_created(booking("2024-03-10", {{"4000", "Debit", "10.50"}, {"1300", "Credit", "10.50"}}, "O'Brien betaalt"));
  wait_for_audit_rows(audit_rows + 1);  // also a row in a table that sorts before "companies"
  const fs::path source_file = database();
  SqliteFile source(source_file);
  ASSERT_NE(source.one("SELECT COUNT(*) FROM api_keys"), "0");  // the premise: rows before "companies"

  const HttpResponse reply = get("/api/v1/companies/backup-sql");
  ASSERT_EQ(reply.status, 200) << reply.body;

  SqliteFile replay(scratch.file("replay.db"));
  ASSERT_EQ(replay.exec("PRAGMA foreign_keys = OFF;"), std::nullopt);
  ASSERT_EQ(replay.exec(reply.body), std::nullopt);
  const std::string tables = "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name";
  const std::vector<std::string> names = source.column(tables);
  EXPECT_EQ(replay.column(tables), names);
  // The text indexes are rebuilt, so the blocks of their own tables may differ; what they find may not.
  const std::vector<std::string> index_tables =
      source.column("SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'shadow'");
  EXPECT_FALSE(index_tables.empty());
  for (const std::string& table : names) {
    if (std::find(index_tables.begin(), index_tables.end(), table) != index_tables.end()) continue;
    const std::string count = "SELECT COUNT(*) FROM \"" + table + "\"";
    EXPECT_EQ(replay.one(count), source.one(count)) << table;
  }
  EXPECT_EQ(replay.exec("INSERT INTO transaction_search (transaction_search) VALUES ('integrity-check');"
                        "INSERT INTO transaction_line_search (transaction_line_search) VALUES ('integrity-check');"),
            std::nullopt);
  // What a search finds, the index's candidates and the rows it has not taken in yet; the replay's
  // index holds every row.
  const std::string found_bookings =
      "SELECT COUNT(*) FROM transactions WHERE description LIKE '%brien bet%' AND rowid IN (SELECT rowid FROM "
      "transaction_search WHERE description LIKE '%brien bet%' UNION ALL " +
      std::string(storage::kBookingsNotIndexed) + ")";
  const std::string found_lines =
      "SELECT COUNT(*) FROM transaction_lines WHERE description LIKE '%brien bet%' AND rowid IN (SELECT rowid FROM "
      "transaction_line_search WHERE description LIKE '%brien bet%' UNION ALL " +
      std::string(storage::kLinesNotIndexed) + ")";
  for (const std::string& sql : {found_bookings, found_lines}) EXPECT_EQ(replay.one(sql), source.one(sql)) << sql;
  EXPECT_NE(replay.one(found_bookings), "0");
  EXPECT_EQ(replay.one("SELECT COUNT(*) FROM (" + std::string(storage::kBookingsNotIndexed) + ")"), "0");
  for (const std::string sql : {
           "SELECT group_concat(description || '=' || amount, ';') FROM transaction_lines WHERE company_id = 'acme'",
           "SELECT description FROM transactions WHERE company_id = 'acme'",
           "SELECT details FROM audit_log ORDER BY id DESC LIMIT 1",
           "SELECT group_concat(id || ':' || password_hash, ';') FROM (SELECT * FROM users ORDER BY id)",
           "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('index', 'trigger')",
       }) {
    EXPECT_EQ(replay.one(sql), source.one(sql)) << sql;
  }
  // The rebuilt triggers keep the account totals as the migrated ones do, also for a line that
  // another program writes without its booking's year and period (the posting triggers fill
  // those in).
  ASSERT_EQ(replay.exec("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                        "description, amount, debit_credit) SELECT company_id, transaction_id, 9, '4000', "
                        "effective_date, 'fooi', '2.25', 'Debit' "
                        "FROM transaction_lines WHERE company_id = 'acme' AND account_id = '4000'"),
            std::nullopt);
  EXPECT_EQ(replay.one("SELECT lines || ' ' || debit_cents FROM account_totals WHERE company_id = 'acme' "
                       "AND account_id = '4000' AND is_posted = 1"),
            "2 1275");
}

}  // namespace
}  // namespace brevanto::testing
