#pragma once
// A fresh migrated database with the companies "default" and "acme", and helpers to lay down
// exchange rates and settings as they would stand in the tables.

#include <gtest/gtest.h>

#include <string>

#include "storage/sqlite_storage.h"
#include "support/test_db.h"

namespace brevanto::currency {

class CurrencyTest : public ::testing::Test {
 protected:
  CurrencyTest() { testing::add_test_companies(db.storage); }

  const storage::SqliteStorage& storage() const { return db.storage; }

  void add_rate(const std::string& from, const std::string& to, const std::string& rate, const std::string& date) {
    storage::execute(*storage().acquire(),
                     "INSERT INTO exchange_rates (from_currency, to_currency, rate, date) VALUES (?1, ?2, ?3, ?4)", from,
                     to, rate, date);
  }
  void set_setting(const std::string& company, const std::string& key, const std::string& value) {
    storage::execute(*storage().acquire(),
                     "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)", company, key,
                     value);
  }
  std::int64_t count(const std::string& sql) const { return storage::query_int(*storage().acquire(), sql); }

  testing::TestDb db;
};

}  // namespace brevanto::currency
