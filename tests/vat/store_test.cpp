/*
 * Exercises the storage of VAT codes against a test database: creating, reading, listing, updating
 * and deleting. Codes are keyed by company and id together, so several tests give "other" the same
 * id H and check that work on "acme" leaves it alone or out. Reads go back through the store
 * itself, with direct SQL only for the rate periods that hang under a code.
 */
#include "vat/store.h"

#include <gtest/gtest.h>

#include "companies/store.h"
#include "core/error.h"
#include "support/test_db.h"

namespace brevanto::vat {
namespace {

using core::Decimal;
using core::DomainError;
using core::VatCode;
using storage::execute;
using storage::query_int;
using storage::SqliteStorage;

class VatStoreTest : public ::testing::Test {
 protected:
  VatStoreTest() {
    testing::add_test_companies(storage());
    companies::ensure_company(storage(), "other", "Other BV");
  }

  const SqliteStorage& storage() const { return db.storage; }

  testing::TestDb db;
};

TEST_F(VatStoreTest, CreateGetListKeepTheRateAsWritten) {
  const VatCode high{"acme", "H", "Hoog", Decimal::parse("21"), "1510", "1520"};
  const VatCode low{"acme", "L", "Laag", Decimal::parse("9.0"), std::nullopt, std::nullopt};
  const VatCode ten{"acme", "10", "Tien", Decimal::parse("10.00"), std::nullopt, "1520"};
  // Stored as H, L, 10 but expected back as 10, H, L: digits sort before letters, so the order
  // comes from the listing and not from insertion.
  for (const VatCode& code : {high, low, ten}) create_code(storage(), code);
  create_code(storage(), {"other", "H", "Elders", Decimal::parse("20"), std::nullopt, std::nullopt});

  const auto read = get_code(storage(), "acme", "L");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, low);
  // The text is compared as well, to pin the trailing zero: "9.0" must not come back as "9".
  EXPECT_EQ(read->rate.to_string(), "9.0");
  EXPECT_FALSE(get_code(storage(), "acme", "X").has_value());
  EXPECT_EQ(list_codes(storage(), "acme"), (std::vector<VatCode>{ten, high, low}));  // text order
}

TEST_F(VatStoreTest, UpdateSetsEveryFieldAndClearsAbsentAccounts) {
  create_code(storage(), {"acme", "H", "Hoog", Decimal::parse("21"), "1510", "1520"});
  // The second account goes from "1520" to nullopt, which must clear the stored value and not mean
  // "leave as it is".
  const VatCode changed{"acme", "H", "Hoog tarief", Decimal::parse("21.5"), "1511", std::nullopt};
  update_code(storage(), changed);
  EXPECT_EQ(get_code(storage(), "acme", "H"), changed);
  // Updating an unknown code is silent and does not create it.
  EXPECT_NO_THROW(update_code(storage(), {"acme", "X", "x", Decimal::parse("1"), std::nullopt, std::nullopt}));
  EXPECT_FALSE(get_code(storage(), "acme", "X").has_value());
}

TEST_F(VatStoreTest, CreateRefusesADuplicateAndAnUnknownCompany) {
  create_code(storage(), {"acme", "H", "Hoog", Decimal::parse("21"), std::nullopt, std::nullopt});
  // One duplicate within the company and one code for a company that does not exist; both must
  // surface as the Storage kind.
  for (const VatCode& code : {VatCode{"acme", "H", "Dubbel", Decimal::parse("21"), std::nullopt, std::nullopt},
                              VatCode{"ghost", "H", "Hoog", Decimal::parse("21"), std::nullopt, std::nullopt}}) {
    try {
      create_code(storage(), code);
      ADD_FAILURE() << code.company_id;
    } catch (const DomainError& e) {
      EXPECT_EQ(e.kind(), DomainError::Kind::Storage) << e.what();
    }
  }
  // The refused duplicate must not overwrite the first row, so "Dubbel" may not appear.
  EXPECT_EQ(get_code(storage(), "acme", "H")->description, "Hoog");
}

TEST_F(VatStoreTest, DeleteTakesTheRatePeriodsAlong) {
  create_code(storage(), {"acme", "H", "Hoog", Decimal::parse("21"), std::nullopt, std::nullopt});
  create_code(storage(), {"other", "H", "Hoog", Decimal::parse("21"), std::nullopt, std::nullopt});
  // Both companies get a period under the same code id, so a delete that matched on the code alone
  // would also empty the count for "other".
  execute(*storage().acquire(),
          "INSERT INTO vat_rate_periods (company_id, vat_code_id, rate, valid_from) VALUES "
          "('acme', 'H', '19', '2012-01-01'), ('other', 'H', '19', '2012-01-01')");
  delete_code(storage(), "acme", "H");
  EXPECT_FALSE(get_code(storage(), "acme", "H").has_value());
  EXPECT_TRUE(get_code(storage(), "other", "H").has_value());
  EXPECT_EQ(query_int(*storage().acquire(), "SELECT COUNT(*) FROM vat_rate_periods WHERE company_id = 'acme'"), 0);
  EXPECT_EQ(query_int(*storage().acquire(), "SELECT COUNT(*) FROM vat_rate_periods WHERE company_id = 'other'"), 1);
  // A second delete finds nothing and still does not throw, so deleting a code can be repeated.
  EXPECT_NO_THROW(delete_code(storage(), "acme", "H"));
}

}  // namespace
}  // namespace brevanto::vat
