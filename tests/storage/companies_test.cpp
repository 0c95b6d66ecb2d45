#include <gtest/gtest.h>

#include <regex>

#include "core/error.h"
#include "storage/log_capture.h"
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

}  // namespace companies_test
}  // namespace
}  // namespace brevanto::storage
