/*
 * Checks how VAT codes are created, read, changed and deleted, each test on a database of its own.
 * A code is known by its company and id together, so "H" of one company stands beside "H" of
 * another, and the second company shows whether lists and deletes stay within the first. Creating
 * a code that cannot be stored throws, while updating or deleting one that is not there passes
 * quietly.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "storage/sqlite_storage.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

using core::Decimal;
using core::DomainError;
using core::VatCode;

class VatRepoTest : public ::testing::Test {
 protected:
  VatRepoTest() {
    testing::add_test_companies(storage());
    ensure_company(storage(), "other", "Other BV");
  }

  const SqliteStorage& storage() const { return db.storage; }

  testing::TestDb db;
};

TEST_F(VatRepoTest, CreateGetListKeepTheRateAsWritten) {
  const VatCode high{"acme", "H", "Hoog", Decimal::parse("21"), "1510", "1520"};
  const VatCode low{"acme", "L", "Laag", Decimal::parse("9.0"), std::nullopt, std::nullopt};
  const VatCode ten{"acme", "10", "Tien", Decimal::parse("10.00"), std::nullopt, "1520"};
  for (const VatCode& code : {high, low, ten}) storage().create_vat_code(code);
  storage().create_vat_code({"other", "H", "Elders", Decimal::parse("20"), std::nullopt, std::nullopt});

  const auto read = storage().get_vat_code("acme", "L");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, low);
  // The text shows that the trailing zero came back too.
  EXPECT_EQ(read->rate.to_string(), "9.0");
  EXPECT_FALSE(storage().get_vat_code("acme", "X").has_value());
  // Created as H, L, 10, so the list has to be sorted; as text "10" comes before the letters. The
  // other company's H stays out.
  EXPECT_EQ(storage().list_vat_codes("acme"), (std::vector<VatCode>{ten, high, low}));  // text order
}

TEST_F(VatRepoTest, UpdateSetsEveryFieldAndClearsAbsentAccounts) {
  storage().create_vat_code({"acme", "H", "Hoog", Decimal::parse("21"), "1510", "1520"});
  const VatCode changed{"acme", "H", "Hoog tarief", Decimal::parse("21.5"), "1511", std::nullopt};
  storage().update_vat_code(changed);
  EXPECT_EQ(storage().get_vat_code("acme", "H"), changed);
  // A code that does not exist is neither an error nor a reason to create one.
  EXPECT_NO_THROW(storage().update_vat_code({"acme", "X", "x", Decimal::parse("1"), std::nullopt, std::nullopt}));
  EXPECT_FALSE(storage().get_vat_code("acme", "X").has_value());
}

TEST_F(VatRepoTest, CreateRefusesADuplicateAndAnUnknownCompany) {
  storage().create_vat_code({"acme", "H", "Hoog", Decimal::parse("21"), std::nullopt, std::nullopt});
  // The first repeats a key, the second names a company that does not exist.
  for (const VatCode& code : {VatCode{"acme", "H", "Dubbel", Decimal::parse("21"), std::nullopt, std::nullopt},
                              VatCode{"ghost", "H", "Hoog", Decimal::parse("21"), std::nullopt, std::nullopt}}) {
    try {
      storage().create_vat_code(code);
      // Reached only when nothing was thrown; the company tells the two cases apart.
      ADD_FAILURE() << code.company_id;
    } catch (const DomainError& e) {
      EXPECT_EQ(e.kind(), DomainError::Kind::Storage) << e.what();
    }
  }
  EXPECT_EQ(storage().get_vat_code("acme", "H")->description, "Hoog");
}

TEST_F(VatRepoTest, DeleteTakesTheRatePeriodsAlong) {
  storage().create_vat_code({"acme", "H", "Hoog", Decimal::parse("21"), std::nullopt, std::nullopt});
  storage().create_vat_code({"other", "H", "Hoog", Decimal::parse("21"), std::nullopt, std::nullopt});
  // Both companies have a period for the same code id, so a delete that went by the id alone would
  // take the other's along.
  execute(*storage().acquire(),
          "INSERT INTO vat_rate_periods (company_id, vat_code_id, rate, valid_from) VALUES "
          "('acme', 'H', '19', '2012-01-01'), ('other', 'H', '19', '2012-01-01')");
  storage().delete_vat_code("acme", "H");
  EXPECT_FALSE(storage().get_vat_code("acme", "H").has_value());
  EXPECT_TRUE(storage().get_vat_code("other", "H").has_value());
  EXPECT_EQ(query_int(*storage().acquire(), "SELECT COUNT(*) FROM vat_rate_periods WHERE company_id = 'acme'"), 0);
  EXPECT_EQ(query_int(*storage().acquire(), "SELECT COUNT(*) FROM vat_rate_periods WHERE company_id = 'other'"), 1);
  EXPECT_NO_THROW(storage().delete_vat_code("acme", "H"));
}

}  // namespace
}  // namespace brevanto::storage
