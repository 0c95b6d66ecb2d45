/*
 * Runs convert_amount against a table of cases and checks either the three decimals it returns or
 * the DomainError it throws. Each case brings its own exchange-rate rows, which the test body lays
 * into the database before it converts. A case with an error kind set takes the refusal path and
 * returns early; the others compare amount, rate and converted amount as text. The printed form
 * counts, so the number of decimals is tested along with the value.
 */
#include "currency/convert.h"

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "currency_fixture.h"

namespace brevanto::currency {
namespace {

// Either error is set and result stays empty, or error is absent and result holds exactly three
// strings, which the test indexes without a size check.
struct ConvertCase {
  const char* name;
  std::vector<std::vector<const char*>> rates;  // from, to, rate, date
  const char* amount;
  const char* from;
  std::optional<std::string> to;
  std::optional<std::string> date;
  // Expected amount, rate and converted, or the failure.
  std::vector<const char*> result;
  std::optional<core::DomainError::Kind> error = std::nullopt;
  // For NotFound this is the whole id of the error; for another kind it is only the start of the
  // text, so "Invalid amount: " leaves the rest open.
  const char* message = "";
};

// In full scale 100.50 * 0.9234 gives 92.801700, two plus four decimals. The inverse of 0.9 is
// returned as 1.111111, yet the converted amount is 111.111111 and not 100 * 1.111111 =
// 111.111100, so it must not be computed from the rate already rounded to six places.
const ConvertCase kConvertCases[] = {
    {"same code needs no table", {}, "100", "EUR", std::nullopt, std::nullopt, {"100", "1", "100"}},
    {"lower case is another code", {}, "1", "eur", "EUR", std::nullopt, {}, core::DomainError::Kind::NotFound,
     "eur -> EUR"},
    {"direct rate exactly",
     {{"USD", "EUR", "0.92", "2026-01-01"}},
     "100",
     "USD",
     std::nullopt,
     std::nullopt,
     {"100", "0.92", "92.00"}},
    {"direct product in full scale",
     {{"USD", "EUR", "0.9234", "2026-01-01"}},
     "100.50",
     "USD",
     "EUR",
     "2026-06-01",
     {"100.50", "0.9234", "92.801700"}},
    {"amount written anew", {}, "0100.50", "EUR", "EUR", std::nullopt, {"100.50", "1", "100.50"}},
    {"reverse rate", {{"USD", "EUR", "0.8", "2026-01-01"}}, "100", "EUR", "USD", std::nullopt, {"100", "1.25", "125.00"}},
    {"reverse rate rounded to 6 places",
     {{"USD", "EUR", "0.9", "2026-01-01"}},
     "100",
     "EUR",
     "USD",
     std::nullopt,
     {"100", "1.111111", "111.111111"}},
    {"negative amount", {{"USD", "EUR", "0.5", "2026-01-01"}}, "-10", "USD", "EUR", std::nullopt, {"-10", "0.5", "-5.0"}},
    {"unreadable direct rate is named, never zero",
     {{"USD", "EUR", "x", "2026-01-01"}},
     "10",
     "USD",
     std::nullopt,
     std::nullopt,
     {},
     core::DomainError::Kind::Validation,
     "error.currency.rate_unreadable|currency=USD&to=EUR&date=2026-01-01"},
    {"reverse rate of zero is none",
     {{"USD", "EUR", "0", "2026-01-01"}},
     "10",
     "EUR",
     "USD",
     std::nullopt,
     {},
     core::DomainError::Kind::NotFound,
     "EUR -> USD"},
    {"date before every rate",
     {{"USD", "EUR", "0.9", "2026-01-01"}},
     "10",
     "USD",
     "EUR",
     "2025-12-31",
     {},
     core::DomainError::Kind::NotFound,
     "USD -> EUR"},
    {"decimal comma", {}, "1,50", "USD", std::nullopt, std::nullopt, {}, core::DomainError::Kind::Validation,
     "Invalid amount: "},
    {"surrounding spaces", {}, " 1.50", "USD", std::nullopt, std::nullopt, {}, core::DomainError::Kind::Validation,
     "Invalid amount: "},
};

class ConvertTest : public CurrencyTest, public ::testing::WithParamInterface<ConvertCase> {};

TEST_P(ConvertTest, ConvertsOrRefuses) {
  const ConvertCase& c = GetParam();
  for (const auto& r : c.rates) add_rate(r[0], r[1], r[2], r[3]);
  if (c.error) {
    try {
      convert_amount(storage(), c.amount, c.from, c.to, c.date);
      // FAIL leaves the test body at once, so a conversion that succeeds cannot pass for a
      // refusal.
      FAIL() << "converted";
    } catch (const core::DomainError& e) {
      EXPECT_EQ(e.kind(), *c.error);
      if (*c.error == core::DomainError::Kind::NotFound) {
        EXPECT_EQ(e.entity(), "Exchange rate");
        EXPECT_EQ(e.id(), c.message);
      } else {
        // rfind from position 0 can only match at the very start, which makes this a prefix test.
        EXPECT_EQ(e.text().rfind(c.message, 0), 0u) << e.text();
      }
    }
    // Returning here keeps failure cases away from the comparisons below, which would index their
    // empty result.
    return;
  }
  const Conversion result = convert_amount(storage(), c.amount, c.from, c.to, c.date);
  EXPECT_EQ(result.amount.to_string(), c.result[0]);
  EXPECT_EQ(result.rate.to_string(), c.result[1]);
  EXPECT_EQ(result.converted.to_string(), c.result[2]);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvertTest, ::testing::ValuesIn(kConvertCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    // GoogleTest takes only ASCII letters, digits and underscores in these names, and they must be
    // unique, so two case names may not differ in punctuation alone. The cast is needed because
    // isalnum is undefined for negative char values.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

}  // namespace
}  // namespace brevanto::currency
