// The amount a copied budget cell gets: the product keeps its own decimals up to two; a stored
// text that is no amount is read as 0 (core::parse_decimal_or_zero, as the cells are).

#include <gtest/gtest.h>

#include "budgets/copy.h"
#include "core/error.h"
#include "core/money.h"

namespace brevanto::budgets {
namespace {

TEST(BudgetCopyAmount, IsTheProductInCents) {
  struct Case {
    const char* amount;
    const char* multiplier;
    const char* stored;
  };
  const Case cases[] = {
      {"100", "1", "100.00"},      {"100", "1.1", "110.00"},  {"100.00", "1.05", "105.00"},
      {"100.005", "1", "100.00"},  {"0.135", "1", "0.14"},    {"0.125", "1", "0.12"},
      {"1200", "1.1", "1320.00"},  {"12.34", "0", "0.00"},    {"12.34", "-2", "-24.68"},
      {"not a number", "3", "0.00"}, {"", "1.5", "0.00"},     {"33.33", "1.015", "33.83"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.amount) + " x " + c.multiplier);
    EXPECT_EQ(scaled_amount(core::parse_decimal_or_zero(c.amount), core::Decimal::parse(c.multiplier)).to_string(),
              c.stored);
  }
}

TEST(BudgetCopyAmount, AProductOutOfRangeIsRefused) {
  EXPECT_THROW(scaled_amount(core::Decimal::parse("79228162514264337593543950335"), core::Decimal::parse("10")),
               core::DomainError);
}

}  // namespace
}  // namespace brevanto::budgets
