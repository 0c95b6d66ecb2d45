#pragma once
// A fresh database with the companies "default" and "acme" and the accounts the checks
// look at: 1300 debtors, 1600 VAT payable (the to-pay account of VAT code "H"), 4000 costs,
// 8000 revenue, 8100 a revenue account that is also VAT payable (VAT code "X").

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookings.h"
#include "checks/check.h"
#include "checks/wire.h"
#include "support/test_db.h"
#include "vat/store.h"

namespace brevanto::checks {

class ChecksTest : public ::testing::Test {
 protected:
  ChecksTest() {
    testing::add_test_companies(storage());
    testing::add_account(storage(), "acme", "1300", "Debiteuren", core::AccountType::Balance);
    testing::add_account(storage(), "acme", "1600", "Te betalen btw", core::AccountType::Balance);
    testing::add_account(storage(), "acme", "4000", "Kosten", core::AccountType::ProfitLoss);
    testing::add_account(storage(), "acme", "8000", "Omzet", core::AccountType::ProfitLoss);
    testing::add_account(storage(), "acme", "8100", "Omzet en btw", core::AccountType::ProfitLoss);
    vat::create_code(storage(), {"acme", "H", "Hoog", core::Decimal::parse("21"), "1600", std::nullopt});
    vat::create_code(storage(), {"acme", "X", "Vreemd", core::Decimal::parse("9"), "8100", std::nullopt});
  }

  const storage::SqliteStorage& storage() const { return db.storage; }

  std::int64_t store(const core::Transaction& tx) { return testing::store_booking(storage(), tx); }

  // Stores the booking, then runs the check on it as the booking road does.
  std::vector<Warning> post_and_run(const Check& check, const core::Transaction& tx) {
    const std::int64_t id = store(tx);
    return check.run(CheckContext{id, storage(), tx.company_id, tx});
  }

  testing::TestDb db;
};

inline std::string key_of(const Warning& w) { return w.message_key; }

inline std::vector<std::string> keys_of(const std::vector<Warning>& warnings) {
  std::vector<std::string> keys;
  for (const Warning& w : warnings) keys.push_back(w.message_key);
  return keys;
}

// The warnings as the reply carries them.
inline std::string json_of(const std::vector<Warning>& warnings) { return json::to_json(warnings); }

}  // namespace brevanto::checks
