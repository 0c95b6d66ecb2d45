/*
 * Stores one account directly through the storage and reads it back through LedgerService, which
 * must hand it on field for field, and give nothing for another number or for the same number
 * under another company.
 */
#include "ledger/service.h"

#include <gtest/gtest.h>

#include "support/test_db.h"

namespace brevanto::ledger {
namespace {

TEST(LedgerServiceTest, GetAccountHandsOnTheStoredAccountOrNothing) {
  testing::TestDb db;
  testing::add_test_companies(db.storage);
  const core::LedgerAccount cash{"acme", "1000", "Kas", core::AccountType::Balance, "liquide", std::nullopt};
  db.storage.create_ledger_account(cash);
  const LedgerService service(db.storage);
  EXPECT_EQ(service.get_account("acme", "1000"), cash);
  EXPECT_FALSE(service.get_account("acme", "2000").has_value());
  EXPECT_FALSE(service.get_account("default", "1000").has_value());
}

}  // namespace
}  // namespace brevanto::ledger
