// How the annual report prints an amount.

#include <gtest/gtest.h>

#include <string>

#include "annual_report/report_pdf.h"

namespace brevanto::annual_report {
namespace {

// Parses amounts as Decimal, formats them with format_amount_nl and compares the printed text. The
// dash depends on the value, not on the printed digits: -0.000 equals zero and gives a dash, while
// -0.009 is cut to (0,00) and 0.005 to 0,00.
TEST(FormatAmountNl, ZeroIsADashNegativesStandInParenthesesAndDecimalsAreCut) {
  const struct {
    std::string amount, printed;
  } cases[] = {
      {"0", "-"},           {"0.00", "-"},           {"-0.000", "-"},        {"1234.5", "1.234,50"},
      {"-1234.5", "(1.234,50)"}, {"0.05", "0,05"},   {"-0.4", "(0,40)"},     {"1000000", "1.000.000,00"},
      {"0.005", "0,00"},    {"-0.009", "(0,00)"},    {"-12.3", "(12,30)"},   {"999.999", "999,99"},
      {"123456.789", "123.456,78"}, {"-100", "(100,00)"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_amount_nl(core::Decimal::parse(c.amount)), c.printed) << c.amount;
}

}  // namespace
}  // namespace brevanto::annual_report
