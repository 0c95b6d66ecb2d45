/*
 * Checks how a booking in a foreign currency gets its exchange rate and base amounts. Each table
 * row stores rates, builds a transaction and converts it in place; the result is either a rate
 * with base amounts, a booking stripped of its currency data, or a refusal with an exact text. A
 * rate sent with the booking is used without a lookup. Otherwise the stored direct pair is tried
 * first and then the reverse pair, inverted. Separate tests cover whose base currency setting
 * counts and amounts beyond the decimal range.
 */
#include "currency/base_currency.h"

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "currency_fixture.h"

namespace brevanto::currency {
namespace {

using core::Decimal;

// One stored rate. The rate stays text, so that a row can hold one that does not read, such as
// "1,08".
struct Rate {
  const char* from;
  const char* to;
  const char* rate;
  const char* date;
};

struct Line {
  const char* amount;
  // Unset means the conversion has to work it out; a value given here must survive unchanged.
  std::optional<const char*> base = std::nullopt;
};

// When error is set, rate and bases are not looked at. When both error and rate are absent, the
// row expects currency, rate and base amounts to be removed.
struct Case {
  const char* name;
  std::vector<Rate> rates;
  std::optional<std::string> currency;
  std::optional<const char*> sent_rate;
  std::vector<Line> lines;
  // Expected: the rate and base amounts (absent when stripped), or the error text.
  std::optional<const char*> rate;
  std::vector<const char*> bases;
  const char* error = nullptr;
};

// Builds the booking all tests convert, dated 2024-03-15, the day the stored rates are measured
// against. Sides are not set, since these tests look only at currency and amounts, not at balance.
core::Transaction booking(const std::optional<std::string>& currency, std::optional<const char*> sent_rate,
                          const std::vector<Line>& lines) {
  core::Transaction tx;
  tx.company_id = "acme";
  tx.journal_id = "MEMO";
  tx.description = "boeking";
  tx.fiscal_year = 2024;
  tx.period_number = 3;
  tx.date = core::Date::from_ymd(2024, 3, 15);
  tx.currency = currency;
  if (sent_rate) tx.exchange_rate = Decimal::parse(*sent_rate);
  std::int64_t nr = 0;
  for (const Line& wanted : lines) {
    core::TransactionLine line;
    // Line numbers start at 1, while the errors name lines from 0: the second line is lines[1].
    line.line_nr = ++nr;
    line.account_id = "4000";
    line.effective_date = tx.date;
    line.amount = Decimal::parse(wanted.amount);
    if (wanted.base) line.base_amount = Decimal::parse(*wanted.base);
    tx.lines.push_back(line);
  }
  return tx;
}

// EUR is the base currency in these rows. Of the direct rates, 0.91 of 1 March wins over the older
// 0.5 and over 0.93, which is dated after the booking. A reverse rate of 1.08 gives 1 / 1.08 =
// 0.92592593, and 100.00 times that is 92.59 in cents. Ties go to the even cent: 10.01 * 0.5 =
// 5.005 becomes 5.00, 10.03 * 0.5 = 5.015 becomes 5.02, and 10.05 * 0.9 = 9.045 becomes 9.04.
const Case kCases[] = {
    {"base currency strips rate and base amounts", {}, "EUR", "1.1", {{"100.00", "50"}}, std::nullopt, {}},
    {"no currency stays without", {}, std::nullopt, std::nullopt, {{"100.00"}}, std::nullopt, {}},
    {"empty currency is the base currency", {}, "", "2", {{"100.00", "7"}}, std::nullopt, {}},
    {"lower-case code is foreign",
     {},
     "eur",
     std::nullopt,
     {{"1"}},
     std::nullopt,
     {},
     "error.currency.rate_not_found|currency=eur&date=2024-03-15"},
    {"latest direct rate on or before the date",
     {{"USD", "EUR", "0.91", "2024-03-01"}, {"USD", "EUR", "0.93", "2024-03-20"}, {"USD", "EUR", "0.5", "2024-02-01"}},
     "USD",
     std::nullopt,
     {{"100.00"}},
     "0.91",
     {"91.00"}},
    {"a direct rate dated on the booking date counts",
     {{"USD", "EUR", "0.95", "2024-03-15"}},
     "USD",
     std::nullopt,
     {{"10"}},
     "0.95",
     {"9.50"}},
    {"reverse pair inverted to 8 places",
     {{"EUR", "USD", "1.08", "2024-03-01"}},
     "USD",
     std::nullopt,
     {{"100.00"}},
     "0.92592593",
     {"92.59"}},
    {"short quotient in cents", {{"EUR", "USD", "2", "2024-03-01"}}, "USD", std::nullopt, {{"3"}}, "0.5", {"1.50"}},
    {"reverse rate of zero is no rate",
     {{"EUR", "USD", "0", "2024-03-01"}},
     "USD",
     std::nullopt,
     {{"100.00"}},
     std::nullopt,
     {},
     "error.currency.rate_not_found|currency=USD&date=2024-03-15"},
    // A stored rate that does not read names its row, and is never taken for zero.
    {"unreadable reverse rate is named",
     {{"EUR", "USD", "1,08", "2024-03-01"}},
     "USD",
     std::nullopt,
     {{"100.00"}},
     std::nullopt,
     {},
     "error.currency.rate_unreadable|currency=EUR&to=USD&date=2024-03-01"},
    {"unreadable direct rate fails even beside a usable reverse one",
     {{"USD", "EUR", "abc", "2024-03-01"}, {"EUR", "USD", "1.08", "2024-03-01"}},
     "USD",
     std::nullopt,
     {{"100.00"}},
     std::nullopt,
     {},
     "error.currency.rate_unreadable|currency=USD&to=EUR&date=2024-03-01"},
    {"zero direct rate is no rate",
     {{"USD", "EUR", "0.00", "2024-03-01"}},
     "USD",
     std::nullopt,
     {{"100.00"}},
     std::nullopt,
     {},
     "error.currency.rate_not_found|currency=USD&date=2024-03-15"},
    {"rates only after the date",
     {{"USD", "EUR", "0.9", "2024-03-16"}, {"EUR", "USD", "1.1", "2024-03-16"}},
     "USD",
     std::nullopt,
     {{"1"}},
     std::nullopt,
     {},
     "error.currency.rate_not_found|currency=USD&date=2024-03-15"},
    {"a sent rate needs no lookup", {}, "USD", "0.9", {{"10.05"}}, "0.9", {"9.04"}},
    {"ties go to the even digit", {}, "USD", "0.5", {{"10.01"}, {"10.03"}}, "0.5", {"5.00", "5.02"}},
    // The books keep cents, and a currency without them keeps none.
    {"more decimals than the books keep",
     {},
     "USD",
     "1",
     {{"10.00"}, {"10.005"}},
     std::nullopt,
     {},
     "error.amount.too_many_decimals|field=lines[1].amount&max=2"},
    {"decimals a currency does not have", {}, "JPY", "0.0062", {{"100.5"}}, std::nullopt, {},
     "error.amount.too_many_decimals|field=lines[0].amount&max=0"},
    {"whole yen", {}, "JPY", "0.0062", {{"1000"}}, "0.0062", {"6.20"}},
    {"a product with fewer places in cents", {}, "USD", "2", {{"100"}}, "2", {"200.00"}},
    {"a sent base amount stays", {}, "USD", "0.5", {{"10", "99.99"}, {"10"}}, "0.5", {"99.99", "5.00"}},
    {"a sent rate of zero is refused",
     {},
     "USD",
     "0",
     {{"10"}},
     std::nullopt,
     {},
     "error.currency.invalid_rate|currency=USD"},
    {"a negative sent rate is refused",
     {},
     "USD",
     "-0.9",
     {{"10"}},
     std::nullopt,
     {},
     "error.currency.invalid_rate|currency=USD"},
};

class BaseCurrencyTest : public CurrencyTest, public ::testing::WithParamInterface<Case> {};

// GoogleTest makes a new fixture object for each row, and the row's rates are stored before the
// conversion looks for them.
TEST_P(BaseCurrencyTest, ConvertsOrRefuses) {
  const Case& c = GetParam();
  for (const Rate& r : c.rates) add_rate(r.from, r.to, r.rate, r.date);
  core::Transaction tx = booking(c.currency, c.sent_rate, c.lines);
  if (c.error) {
    try {
      convert_to_base_currency(storage(), tx);
      FAIL() << "converted without a usable rate";
    } catch (const core::DomainError& e) {
      EXPECT_EQ(e.kind(), core::DomainError::Kind::Validation);
      // The whole text is compared, because its parameters tell the reader which currency, pair,
      // date or line was refused.
      EXPECT_EQ(e.text(), c.error);
    }
    return;
  }
  convert_to_base_currency(storage(), tx);
  // No rate and no error means a booking in the base currency, so nothing of the sent currency
  // data may stay behind, not even a sent base amount.
  if (!c.rate) {
    EXPECT_FALSE(tx.currency.has_value());
    EXPECT_FALSE(tx.exchange_rate.has_value());
    for (const auto& line : tx.lines) EXPECT_FALSE(line.base_amount.has_value());
    return;
  }
  EXPECT_EQ(tx.currency, c.currency);
  ASSERT_TRUE(tx.exchange_rate.has_value());
  EXPECT_EQ(tx.exchange_rate->to_string(), *c.rate);
  // The sizes must match before the loop indexes both lists.
  ASSERT_EQ(tx.lines.size(), c.bases.size());
  for (std::size_t i = 0; i < c.bases.size(); ++i) {
    ASSERT_TRUE(tx.lines[i].base_amount.has_value());
    EXPECT_EQ(tx.lines[i].base_amount->to_string(), c.bases[i]) << "line " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BaseCurrencyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             // Test names may hold only letters, digits and underscores, so "whole
                             // yen" becomes "whole_yen". Two case names that differ only in
                             // punctuation would collide.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST_F(CurrencyTest, BaseCurrencyIsTheInstallationsNotTheCompanys) {
  // The two settings differ on purpose: the bookings belong to acme, yet the value under "default"
  // must decide.
  set_setting("default", "base_currency", "USD");
  set_setting("acme", "base_currency", "GBP");
  add_rate("EUR", "USD", "1.10", "2024-01-01");
  EXPECT_EQ(base_currency(storage()), "USD");

  // USD is the base here, so the sent rate of 3 and the base amount of 4 are both dropped.
  core::Transaction in_base = booking("USD", "3", {{"10", "4"}});
  convert_to_base_currency(storage(), in_base);
  EXPECT_FALSE(in_base.currency.has_value());
  EXPECT_FALSE(in_base.lines[0].base_amount.has_value());

  // EUR is now foreign and takes the stored rate: 100 * 1.10 = 110.00.
  core::Transaction in_euro = booking("EUR", std::nullopt, {{"100"}});
  convert_to_base_currency(storage(), in_euro);
  EXPECT_EQ(in_euro.exchange_rate, Decimal::parse("1.10"));
  EXPECT_EQ(in_euro.lines[0].base_amount->to_string(), "110.00");

  // acme's own setting does not make GBP the base, and no GBP rate is stored, so the conversion
  // has to refuse.
  core::Transaction in_pounds = booking("GBP", std::nullopt, {{"1"}});
  EXPECT_THROW(convert_to_base_currency(storage(), in_pounds), core::DomainError);
}

TEST_F(CurrencyTest, AnAmountTooLargeToConvertIsAClearRefusal) {
  // The rate is sent, so no lookup can fail first; it is the product, a thousand times the amount,
  // that no longer fits in a decimal with cents. This must surface as a validation error, not as
  // an arithmetic one.
  core::Transaction tx = booking("USD", "1000", {{"100000000000000000000000000"}});
  try {
    convert_to_base_currency(storage(), tx);
    FAIL() << "converted an amount beyond range";
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.kind(), core::DomainError::Kind::Validation);
    EXPECT_NE(e.text().find("too large to convert"), std::string::npos);
  }
}

}  // namespace
}  // namespace brevanto::currency
