// A bank booking tries the fingerprints of the statement accounts that staged lines of its date
// came from: those of that date alone, read by the date's index, however many lines the company
// staged on other days.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bank/store.h"
#include "support/test_db.h"

namespace brevanto::bank {
namespace {

StagingInsert staged(const char* date, const char* account, const char* hash) {
  StagingInsert line;
  line.statement_date = date;
  line.amount = "10.00";
  line.debit_credit = "Credit";
  line.description = "betaling";
  line.bank_account_iban = account;
  line.dedup_hash = hash;
  return line;
}

TEST(StagedAccounts, AreThoseOfTheBookingsDateReadByItsIndex) {
  const brevanto::testing::TestDb db;
  brevanto::testing::add_test_companies(db.storage);
  auto conn = db.storage.acquire();
  for (const char* company : {"acme", "default"}) {
    ASSERT_TRUE(insert_staging_line(*conn, company, staged("2024-01-05", "NL01BANK0000000001", "h1")));
    ASSERT_TRUE(insert_staging_line(*conn, company, staged("2024-01-05", "NL02BANK0000000002", "h2")));
    ASSERT_TRUE(insert_staging_line(*conn, company, staged("2024-01-05", "NL02BANK0000000002", "h3")));
    ASSERT_TRUE(insert_staging_line(*conn, company, staged("2024-01-06", "NL03BANK0000000003", "h4")));
  }
  const struct {
    const char* date;
    std::vector<std::string> accounts;
  } cases[] = {
      {"2024-01-05", {"NL01BANK0000000001", "NL02BANK0000000002"}},
      {"2024-01-06", {"NL03BANK0000000003"}},
      {"2024-01-07", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> accounts = staged_account_ibans(*conn, "acme", c.date);
    std::sort(accounts.begin(), accounts.end());
    EXPECT_EQ(accounts, c.accounts) << c.date;
  }

  std::string plan;
  storage::query(*conn, "EXPLAIN QUERY PLAN " + std::string(bank_store_statements().at("kStagedAccounts")),
                 [&](const storage::Row& row) { plan += row.text("detail") + "\n"; }, "acme", "2024-01-05");
  EXPECT_NE(plan.find("USING INDEX idx_bank_staging_date (company_id=? AND statement_date=?)"), std::string::npos)
      << plan;
}

}  // namespace
}  // namespace brevanto::bank
