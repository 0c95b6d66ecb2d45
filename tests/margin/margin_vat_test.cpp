// The margin-scheme VAT rule: the margin keeps the scale of the subtraction, the VAT is the
// margin less the margin over 1.21, both rounded to cents half to even, and no VAT on a loss.

#include "margin/margin_vat.h"

#include <gtest/gtest.h>

#include <vector>

namespace brevanto::margin {
namespace {

using core::Decimal;

TEST(MarginVat, TheCasesOfTheRule) {
  struct Case {
    const char* purchase;
    const char* sale;
    const char* margin;
    const char* vat;
  };
  const std::vector<Case> cases = {
      {"100.00", "121.00", "21.00", "3.64"},
      {"100.00", "150.00", "50.00", "8.68"},
      {"100", "200", "100", "17.36"},
      {"0", "0.125", "0.125", "0.02"},  // 0.125 - 0.10 meets the tie 0.025: to the even 0.02
      {"100.00", "90.00", "-10.00", "0"},
      {"80.00", "80.00", "0.00", "0"},
      {"0", "0.01", "0.01", "0.00"},
  };
  for (const Case& c : cases) {
    const MarginVat result = margin_vat(Decimal::parse(c.purchase), Decimal::parse(c.sale));
    EXPECT_EQ(result.margin.to_string(), c.margin) << c.purchase << " -> " << c.sale;
    EXPECT_EQ(result.vat.to_string(), c.vat) << c.purchase << " -> " << c.sale;
  }
}

TEST(MarginVat, AMarginBeyondTheExactRangeIsAnOverflow) {
  const Decimal largest = Decimal::parse("79228162514264337593543950335");
  EXPECT_THROW(margin_vat(-largest, largest), core::DecimalOverflow);
}

}  // namespace
}  // namespace brevanto::margin
