#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <regex>

#include "companies/store.h"
#include "core/error.h"
#include "storage/log_capture.h"
#include "storage/migrate.h"
#include "storage/sqlite_storage.h"
#include "support/company_rows.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {
namespace companies_test {

using core::DomainError;
using testing::TestDb;

std::int64_t count(const SqliteStorage& storage, const std::string& sql) { return query_int(*storage.acquire(), sql); }

TEST(CheckCompanyIntegrity, LogsRowsOfMissingCompanies) {
  TestDb db;
  testing::add_test_companies(db.storage);
  {
    testing::LogCapture log;
    EXPECT_EQ(db.storage.check_company_integrity(), 0u);
    EXPECT_EQ(log.lines().size(), 0u);
  }
  testing::fill_company_rows(db.storage, "acme", 1);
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

// Such rows can only be left by a company row that went, so the check looks under the ids of
// those alone: with none gone it runs one statement, whatever the books hold. A purged company
// leaves no id behind; an id a company has again holds that company's rows; and rows left
// before the companies' triggers kept the ids are found under the ids that their script gathers.
TEST(CheckCompanyIntegrity, LooksOnlyUnderTheIdsOfCompaniesThatWent) {
  TestDb db;
  testing::add_test_companies(db.storage);
  int uid = 0;
  for (const char* company : {"beta", "gamma", "delta"}) {
    execute(*db.storage.acquire(), "INSERT INTO companies (id, name) VALUES (?1, ?1)", company);
    testing::fill_company_rows(db.storage, company, ++uid);
  }
  const auto statements_run = [&] {
    const ConnectionScope scope(db.storage);
    auto conn = db.storage.acquire();
    int statements = 0;
    sqlite3_trace_v2(
        conn->handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* counter, void*, void*) {
          ++*static_cast<int*>(counter);
          return 0;
        },
        &statements);
    EXPECT_EQ(db.storage.check_company_integrity(), 0u);
    sqlite3_trace_v2(conn->handle(), 0, nullptr, nullptr);
    return statements;
  };
  EXPECT_EQ(statements_run(), 1);

  companies::purge_company(db.storage, "beta");
  execute(*db.storage.acquire(), "DELETE FROM companies WHERE id = 'gamma'");
  execute(*db.storage.acquire(), "INSERT INTO companies (id, name) VALUES ('gamma', 'Gamma again')");
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM removed_companies WHERE id = 'beta'"), 0);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM removed_companies WHERE id = 'gamma'"), 1);
  EXPECT_EQ(statements_run(), 1);

  // Gone before the triggers kept the ids.
  db.storage.acquire()->exec("DROP TRIGGER trg_companies_removed; DELETE FROM companies WHERE id = 'delta'");
  const auto& scripts = migration_scripts();
  const auto script = std::find_if(scripts.begin(), scripts.end(), [](const auto& s) { return s.number == 245; });
  ASSERT_NE(script, scripts.end());
  for (const std::string& statement : split_migration_statements(script->sql)) db.storage.acquire()->exec(statement);
  EXPECT_GT(db.storage.check_company_integrity(), 0u);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM removed_companies WHERE id = 'delta'"), 1);
}

}  // namespace companies_test
}  // namespace
}  // namespace brevanto::storage
