/*
 * Pins the decimal money helpers: reading text, adding it up, cutting to two decimals and writing
 * amounts the Dutch way. Results are compared as printed text, not as numbers, so the scale counts
 * too and 12.5 would not pass for 12.50.
 */
#include "core/money.h"

#include <gtest/gtest.h>

namespace brevanto::core {
namespace {

TEST(MoneyParse, TrimsUnicodeWhiteSpaceAndCountsBadTextAsZero) {
  // A refused text gives "0" without decimals, while a readable "0.00" keeps its scale, so the two
  // stay apart. The last row is one above the largest decimal mantissa.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  12.50  ", "12.50"},
      {"\t12.50\r\n", "12.50"},
      {"\u00a012.50\u3000", "12.50"},  // no-break space, ideographic space
      {"\u2028-3.1\u0085", "-3.1"},
      {"-3.1", "-3.1"},
      {"0.00", "0.00"},
      {"12,50", "0"},
      {"", "0"},
      {"   ", "0"},
      {"abc", "0"},
      {"\xe2\x82\xac" "5", "0"},  // euro sign
      {"1e3", "0"},
      {"+5", "0"},
      {"1 000", "0"},
      {"79228162514264337593543950336", "0"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_decimal_or_zero(text).to_string(), expected) << '"' << text << '"';
  }
}

TEST(MoneySum, AddsInListOrderKeepingTheLargerScale) {
  // The larger scale wins even where the sum is zero: 10.00 and -10 give 0.00.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"1.50", "2", "x"}, "3.50"},
      {{"0.1", "0.25"}, "0.35"},
      {{}, "0"},
      {{"", " ", "n/a"}, "0"},
      {{"10.00", "-10"}, "0.00"},
  };
  for (const auto& [texts, expected] : cases) EXPECT_EQ(sum_decimal_texts(texts).to_string(), expected);
}

TEST(MoneySum, DebitAndCreditTotalsLeaveOtherSidesOut) {
  // Sides must match exactly, so 99, 7 and 1 are left out, but amounts are trimmed: 4 + 0.5 = 4.5.
  auto [debit, credit] =
      sum_debit_credit({{"Debit", "10.00"}, {"Credit", "4"}, {"debit", "99"}, {" Credit", "7"}, {"", "1"},
                        {"Debit", "bad"}, {"Credit", " 0.5 "}});
  EXPECT_EQ(debit.to_string(), "10.00");
  EXPECT_EQ(credit.to_string(), "4.5");

  auto [no_debit, no_credit] = sum_debit_credit({});
  EXPECT_EQ(no_debit.to_string(), "0");
  EXPECT_EQ(no_credit.to_string(), "0");
}

TEST(MoneyText, TwoDecimalsCutTowardZero) {
  // -0.001 loses its minus sign once it is cut to zero.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"12.345", "12.34"}, {"-7.999", "-7.99"}, {"5", "5.00"},   {"0", "0.00"},     {"-0.001", "0.00"},
      {"10.005", "10.00"}, {"70.10", "70.10"}, {"-120.5", "-120.50"}, {"0.999999999999", "0.99"},
      {"79228162514264337593543950.335", "79228162514264337593543950.33"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(truncated_amount_text(Decimal::parse(value)), expected) << value;
  }
}

TEST(MoneyMailAmount, CutsToTwoDecimalsAndGroupsTheDutchWay) {
  // Rounding would turn 999.999 into 1.000,00; cutting keeps 999,99.
  const std::pair<const char*, const char*> cases[] = {
      {"1234567.891", "1.234.567,89"}, {"1234.567", "1.234,56"}, {"0.5", "0,50"},     {"12", "12,00"},
      {"-1234.5", "-1.234,50"},        {"12.345", "12,34"},       {"-12.345", "-12,34"}, {"0", "0,00"},
      {"999.999", "999,99"},           {"1000", "1.000,00"},      {"-262.34", "-262,34"}, {"100000", "100.000,00"},
      {"-0.001", "0,00"},
  };
  for (const auto& [amount, text] : cases) EXPECT_EQ(format_mail_amount(Decimal::parse(amount)), text) << amount;
}

}  // namespace
}  // namespace brevanto::core
