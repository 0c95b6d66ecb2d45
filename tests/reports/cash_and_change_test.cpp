// The two small writers behind the comparison and the forecast: the percentage text of a
// change, and a booking template's effect on cash and bank.

#include <gtest/gtest.h>

#include "core/decimal.h"
#include "reports/comparison.h"
#include "reports/liquidity.h"

namespace brevanto::reports {
namespace {

using core::Decimal;

TEST(PercentageChangeText, OneDecimalCutOffKeepingTheSign) {
  struct Case {
    const char* difference;
    const char* base;
    const char* text;
  };
  const Case cases[] = {
      {"2.00", "3.00", "66.6"},        // 66.666... is cut, not rounded
      {"-1.00", "3.00", "-33.3"},      //
      {"500", "1000", "50.0"},         //
      {"-0.04", "100.00", "-0.0"},     // a negative quotient keeps its sign
      {"0.04", "100.00", "0.0"},       //
      {"-500.00", "-1000.00", "50.0"}, // the base keeps its sign: a credit balance grew
      {"-500.00", "1000.00", "-50.0"}, //
      {"5.00", "0", "0.0"},            // no base
      {"0", "7.00", "0.0"},            //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percentage_change_text(Decimal::parse(c.difference), Decimal::parse(c.base)), c.text)
        << c.difference << " / " << c.base;
  }
}

TEST(TemplateCashEffect, OnlyStringAmountsOnCashAndBankCount) {
  struct Case {
    const char* lines;
    const char* effect;
  };
  const Case cases[] = {
      {R"([{"account_id":"4000","amount":"500.00","debit_credit":"Debit"},
           {"account_id":"1100","amount":"500.00","debit_credit":"Credit"}])", "-500.00"},
      {R"([{"account_id":"1000","amount":"75.25"}])", "75.25"},                                  // no side: a debit
      {R"([{"account_id":"1000","amount":75.25,"debit_credit":"Debit"}])", "0"},                 // a number amount
      {R"([{"account_id":"1000","amount":"12","debit_credit":"credit"}])", "-12"},              // any other side
      {R"([{"account_id":"1","amount":"12"},{"account_id":"1300","amount":"12"}])", "0"},        // no cash account
      {R"([{"account_id":"1000","amount":"10"},{"account_id":"1190","amount":"10","debit_credit":"Credit"}])", "0"},
      {R"({"account_id":"1000","amount":"10"})", "0"},                                          // no array
      {"not json", "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(template_cash_effect(c.lines).to_string(), c.effect) << c.lines;
  }
}

}  // namespace
}  // namespace brevanto::reports
