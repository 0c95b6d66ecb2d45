// The Stripe provider's pure parts: amounts in minor units, the key's kind, the charge list
// and what a stored payout tells.

#include "integrations/providers/stripe/provider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "integrations/error.h"
#include "integrations/providers/stripe/charge_wire.h"

namespace brevanto::integrations::providers {
namespace {

using Json = nlohmann::ordered_json;

TEST(StripeMinorToDecimal, TwoDecimalsExceptTheZeroDecimalCurrencies) {
  struct Case {
    std::int64_t amount;
    std::string currency;
    std::string expected;
  };
  // 1050 is 10.50 in EUR but 1050 in JPY, and the case of the currency code does not matter. An
  // unlisted or empty code gets two decimals. The largest 64-bit amount must keep all 19 digits,
  // which a conversion through double would lose.
  const std::vector<Case> cases = {
      {1050, "EUR", "10.50"}, {1050, "eur", "10.50"},   {1234, "usd", "12.34"}, {-5, "EUR", "-0.05"},
      {1050, "JPY", "1050"},  {1050, "jpy", "1050"},    {500, "KRW", "500"},    {7, "xpf", "7"},
      {99, "VND", "99"},      {1999, "BIF", "1999"},    {1234, "KWD", "12.34"},  // three decimals read as two
      {0, "", "0.00"},
      {std::numeric_limits<std::int64_t>::max(), "EUR", "92233720368547758.07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stripe_minor_to_decimal(c.amount, c.currency).to_string(), c.expected) << c.amount << " " << c.currency;
  }
}

TEST(StripeKeyMode, KindsOfKeysAgainstTheSandboxFlag) {
  using Kind = IntegrationError::Kind;
  const std::string neither = "Stripe secret-key must start with 'sk_test_' or 'sk_live_'";
  const std::string sandbox = "sandbox-integratie verwacht sk_test_-key, kreeg sk_live_-key";
  const std::string live = "live-integratie verwacht sk_live_-key, kreeg sk_test_-key";
  // These lengths check the literals above, which the cases then compare with the error's detail
  // text.
  EXPECT_EQ(neither.size(), 58u);
  EXPECT_EQ(sandbox.size(), 60u);
  EXPECT_EQ(live.size(), 57u);
  struct Case {
    std::string key;
    bool sandbox;
    std::optional<Kind> kind;  // none: accepted
    std::string text;
  };
  // Restricted rk_ keys follow the same rule as sk_ keys, though the messages name only sk_. A
  // recognised key of the wrong mode is a Config error; an unrecognised prefix is
  // InvalidCredentials. The prefix is case-sensitive and includes its last underscore, so
  // "sk_test" fails.
  const std::vector<Case> cases = {
      {"sk_test_abc", true, std::nullopt, ""},      {"rk_test_abc", true, std::nullopt, ""},
      {"sk_live_abc", false, std::nullopt, ""},     {"rk_live_abc", false, std::nullopt, ""},
      {"sk_live_abc", true, Kind::Config, sandbox}, {"rk_live_abc", true, Kind::Config, sandbox},
      {"sk_test_abc", false, Kind::Config, live},   {"rk_test_abc", false, Kind::Config, live},
      {"sk_test", true, Kind::InvalidCredentials, neither},
      {"pk_live_abc", false, Kind::InvalidCredentials, neither},
      {"SK_LIVE_abc", false, Kind::InvalidCredentials, neither},
  };
  for (const Case& c : cases) {
    try {
      check_stripe_key_mode(c.key, c.sandbox);
      // This is reached only when nothing was thrown, so a case that expects an error fails here.
      EXPECT_FALSE(c.kind) << c.key;
    } catch (const IntegrationError& e) {
      // An unexpected error ends the test here, before the empty kind would be dereferenced below.
      ASSERT_TRUE(c.kind) << c.key << ": " << e.what();
      EXPECT_EQ(e.kind(), *c.kind) << c.key;
      EXPECT_EQ(e.detail(), c.text) << c.key;
    }
  }
}

TEST(StripeCharges, APageKeepsTheElementsWithATextId) {
  const auto page = stripe::read_stripe_charges_page(Json::parse(
      R"({"object":"list","data":[{"id":"ch_1","amount":1999,"status":"succeeded"},{"id":7},)"
      R"({"id":"ch_2","status":5},"ch_3"],"has_more":true})"));
  const std::vector<stripe::StripeCharge> expected = {
      {"ch_1", "succeeded", R"({"id":"ch_1","amount":1999,"status":"succeeded"})"},
      {"ch_2", "unknown", R"({"id":"ch_2","status":5})"},
  };
  EXPECT_EQ(page.charges, expected);
  // The cursor is the last charge kept; the bare text "ch_3" after it is no object and does not
  // count.
  EXPECT_EQ(page.next_cursor, "ch_2");
  // Although has_more is true, no charge was kept, so there is no id to continue from and the page
  // equals an empty one.
  EXPECT_EQ(stripe::read_stripe_charges_page(Json::parse(R"({"data":[{"status":"paid"}],"has_more":true})")),
            stripe::StripeChargePage{});
  EXPECT_EQ(stripe::read_stripe_charges_page(Json::parse(R"({"data":{},"has_more":"true"})")), stripe::StripeChargePage{});
}

TEST(StripePayoutFacts, DescriptorAmountAndArrival) {
  const SettlementFacts paid = stripe_payout_facts(Json::parse(
      R"({"id":"po_1","amount":25000,"currency":"eur","arrival_date":1709251200,"statement_descriptor":"BRV 1"})"));
  EXPECT_EQ(paid.reference, "BRV 1");
  EXPECT_EQ(paid.amount.to_string(), "250.00");
  EXPECT_EQ(paid.date_text, "2024-03-01T00:00:00+00:00");

  // One second before the epoch checks that negative instants are read as dates, and that yen
  // amounts are not divided.
  const SettlementFacts yen = stripe_payout_facts(Json::parse(R"({"amount":500,"currency":"JPY","arrival_date":-1})"));
  EXPECT_EQ(yen.amount.to_string(), "500");
  EXPECT_EQ(yen.date_text, "1969-12-31T23:59:59+00:00");

  // Members of the wrong type do not throw: a text amount counts as zero, and 1e3 is a
  // floating-point number in JSON, so it gives no date even though its value is whole.
  const SettlementFacts bare =
      stripe_payout_facts(Json::parse(R"({"amount":"25000","arrival_date":1e3,"statement_descriptor":null})"));
  EXPECT_EQ(bare.reference, "");
  EXPECT_EQ(bare.amount.to_string(), "0.00");
  EXPECT_EQ(bare.date_text, "");
  // An instant too far away for the calendar gives an empty date text.
  EXPECT_EQ(stripe_payout_facts(Json::parse(R"({"arrival_date":9223372036854775807})")).date_text, "");
  EXPECT_EQ(stripe_payout_facts(Json::parse(R"({"amount":12})")).amount.to_string(), "0.12");  // "eur" when absent
}

TEST(StripeUtcDate, TheCalendarDayOfAnInstant) {
  // This instant is 09:00 UTC on the 15th; the next one is the last second of the 14th.
  EXPECT_EQ(stripe_utc_date(1710493200), "2024-03-15");
  EXPECT_EQ(stripe_utc_date(1710460799), "2024-03-14");
  EXPECT_EQ(stripe_utc_date(0), "1970-01-01");
  // The day must be rounded down, not towards zero: -86401 seconds is just over one day before the
  // epoch, so it falls on the second day back, 30 December.
  EXPECT_EQ(stripe_utc_date(-86401), "1969-12-30");
  // Out of range gives no value here, where stripe_payout_facts gives an empty text.
  EXPECT_EQ(stripe_utc_date(std::numeric_limits<std::int64_t>::min()), std::nullopt);
}

}  // namespace
}  // namespace brevanto::integrations::providers
