/*
 * Covers how exchange rates are looked up, inverted, saved and listed. Rows come in two ways:
 * add_rate writes straight to the table, which allows texts and signs that save_exchange_rate
 * refuses, while the save tests go through the checked call. find_exchange_rate reads one
 * direction only, and usable_rate falls back to the inverse of the opposite pair. Rates are
 * compared as text, so their decimals count too.
 */
#include "currency/rates.h"

#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "currency_fixture.h"

namespace brevanto::currency {
namespace {

using core::Decimal;

// Gives the rate as text, so "0.90" and "0.9" differ, and nullopt when no row applies. The
// DomainError for an unreadable stored rate passes through to the caller.
std::optional<std::string> lookup(const storage::SqliteStorage& storage, const char* from, const char* to,
                                  const char* date) {
  auto conn = storage.acquire();
  const auto rate = find_exchange_rate(*conn, from, to, date);
  if (!rate) return std::nullopt;
  return rate->to_string();
}

TEST_F(CurrencyTest, LookupTakesTheLatestRateOnOrBeforeTheDate) {
  add_rate("USD", "EUR", "0.90", "2026-01-31");
  add_rate("USD", "EUR", "0.95", "2026-02-28");
  // This reverse row is older than both direct ones. The lookup for 2026-01-30 still finds
  // nothing, which shows that find_exchange_rate does not invert.
  add_rate("EUR", "USD", "1.2", "2026-01-01");
  EXPECT_EQ(lookup(storage(), "USD", "EUR", "2026-02-15"), "0.90");
  EXPECT_EQ(lookup(storage(), "USD", "EUR", "2026-02-28"), "0.95");
  EXPECT_EQ(lookup(storage(), "USD", "EUR", "2026-01-30"), std::nullopt);
  EXPECT_EQ(lookup(storage(), "usd", "EUR", "2026-02-15"), std::nullopt);  // codes compare exactly
}

// A row written behind the server's back: an amount converted at it would become zero.
TEST_F(CurrencyTest, LookupRefusesAStoredRateThatDoesNotReadNamingCurrencyAndDate) {
  add_rate("USD", "EUR", "0,92", "2026-01-31");
  add_rate("GBP", "EUR", "0.8", "2026-01-31");
  // The stored text contains the "|" and "=" that separate the parts of the error text. The
  // expected message holds only the pair and the date, so this text must not be copied into it.
  add_rate("EUR", "GBP", "x|y=z", "2026-01-15");
  // The return type is deduced and has to be the same in both returns, hence the explicit
  // std::string around the literal.
  const auto refusal = [&](auto&& look) {
    try {
      look();
    } catch (const core::DomainError& e) {
      EXPECT_EQ(e.kind(), core::DomainError::Kind::Validation);
      return e.text();
    }
    return std::string("no refusal");
  };
  EXPECT_EQ(refusal([&] { lookup(storage(), "USD", "EUR", "2026-02-01"); }),
            "error.currency.rate_unreadable|currency=USD&to=EUR&date=2026-01-31");
  // The direct row is unusable and the reverse does not stand in for it.
  EXPECT_EQ(refusal([&] { usable_rate(*storage().acquire(), "USD", "EUR", "2026-02-01"); }),
            "error.currency.rate_unreadable|currency=USD&to=EUR&date=2026-01-31");
  // No EUR to USD row exists, so the opposite row is read. The error names the pair as it is
  // stored, USD to EUR, not as it was asked for.
  EXPECT_EQ(refusal([&] { usable_rate(*storage().acquire(), "EUR", "USD", "2026-02-01"); }),
            "error.currency.rate_unreadable|currency=USD&to=EUR&date=2026-01-31");
  // A readable opposite row exists here, GBP to EUR at 0.8 with an inverse of 1.25, and the
  // unreadable direct row is still refused.
  EXPECT_EQ(refusal([&] { usable_rate(*storage().acquire(), "EUR", "GBP", "2026-02-01"); }),
            "error.currency.rate_unreadable|currency=EUR&to=GBP&date=2026-01-15");
  EXPECT_EQ(lookup(storage(), "USD", "EUR", "2026-01-30"), std::nullopt);  // before the row
}

TEST_F(CurrencyTest, UsableRateIsDirectElseTheRoundedInverseAndNeverZeroOrBelow) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> rows;  // (pair "FROM/TO", rate) dated 2026-01-31
    std::optional<std::string> rate;                         // of USD in EUR on 2026-02-01
  };
  // In the first case the direct 0.92 wins over the inverse of 2, which would be 0.50. 1 / 1.25
  // prints as 0.80, and 1 / 0.9 is rounded to eight decimals. A zero or negative rate gives no
  // rate in either direction, so no division by zero can arise.
  const Case cases[] = {
      {{{"USD/EUR", "0.92"}, {"EUR/USD", "2"}}, "0.92"},
      {{{"EUR/USD", "1.25"}}, "0.80"},
      {{{"EUR/USD", "0.9"}}, "1.11111111"},
      {{{"EUR/USD", "0"}}, std::nullopt},
      {{{"EUR/USD", "-2"}}, std::nullopt},
      {{{"USD/EUR", "-0.9"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The cases share one database, and a row left by an earlier case could be picked up as the
    // direct or the opposite rate.
    storage::execute(*storage().acquire(), "DELETE FROM exchange_rates");
    // Splitting at fixed positions needs a three-letter code and a single separator before the
    // second code.
    for (const auto& [pair, rate] : c.rows) add_rate(pair.substr(0, 3), pair.substr(4), rate, "2026-01-31");
    const auto rate = usable_rate(*storage().acquire(), "USD", "EUR", "2026-02-01");
    EXPECT_EQ(rate ? std::optional(rate->to_string()) : std::nullopt, c.rate) << ::testing::PrintToString(c.rows);
  }
}

TEST_F(CurrencyTest, SaveDefaultsToEuroAndReplacesTheSamePairAndDate) {
  save_exchange_rate(storage(), "USD", "EUR", "0.92", "2026-01-31");
  // The earlier date is saved last, so an order by id would put it first; the checks below expect
  // the later date there.
  save_exchange_rate(storage(), "USD", "EUR", "0.80", "2026-01-30");
  const auto first = list_exchange_rates(storage(), std::nullopt);
  ASSERT_EQ(first.size(), 2u);
  save_exchange_rate(storage(), "USD", "EUR", "0.93", "2026-01-31");
  const auto after = list_exchange_rates(storage(), std::nullopt);
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].rate, "0.93");
  // The replaced row gets a new, higher id, so an id read earlier no longer points to this rate
  // after a second save.
  EXPECT_GT(after[0].id, first[0].id);
  EXPECT_EQ(after[1], first[1]);  // other dates stay
}

TEST_F(CurrencyTest, SaveKeepsTheCodesAsSent) {
  // save_currency normalises its code, but here the leading space and the lower case are kept, so
  // such a row will not match a lookup for "USD".
  save_exchange_rate(storage(), " usd", "eur", "0.5", "2026-01-31");
  const auto rates = list_exchange_rates(storage(), std::nullopt);
  ASSERT_EQ(rates.size(), 1u);
  // The id is assigned by the database, so it is taken from the row itself and the comparison
  // covers the other fields.
  EXPECT_EQ(rates[0], (ExchangeRate{rates[0].id, " usd", "eur", "0.5", core::Date::from_ymd(2026, 1, 31)}));
}

TEST_F(CurrencyTest, SaveRefusesADateThatIsNoDayAndARateThatIsNoPositiveDecimal) {
  struct Case {
    const char* rate;
    const char* date;
    const char* refusal;
  };
  const char* const bad_date = "error.date.invalid|field=date";
  const char* const bad_rate = "error.currency.rate_invalid|field=rate";
  // Each case breaks one value only, so the refusal shows which check caught it. 2027-02-30 has
  // the right shape but is no day; 2027-1-5 is a day but lacks the zero padding.
  const Case cases[] = {
      {"1.10", "2027-02-30", bad_date}, {"1.10", "31-12-2027", bad_date}, {"1.10", "", bad_date},
      {"1.10", "2027-1-5", bad_date},   {"1.10", "2027-01-05 ", bad_date}, {"12,50", "2027-01-05", bad_rate},
      {"1e400", "2027-01-05", bad_rate}, {"-10.00", "2027-01-05", bad_rate}, {"0", "2027-01-05", bad_rate},
      {"0.000", "2027-01-05", bad_rate}, {"", "2027-01-05", bad_rate},       {" 1.10", "2027-01-05", bad_rate},
  };
  for (const Case& c : cases) {
    try {
      save_exchange_rate(storage(), "USD", "EUR", c.rate, c.date);
      ADD_FAILURE() << "saved " << c.rate << " on " << c.date;
    } catch (const core::DomainError& e) {
      EXPECT_EQ(e.text(), c.refusal) << c.rate << " on " << c.date;
    }
  }
  // None of the refused saves may have left a row behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM exchange_rates"), 0);
}

TEST_F(CurrencyTest, ListIsNewestFirstCappedAndFilteredByExactCode) {
  // 101 rows: days 1..101 of one year; the oldest falls off.
  for (int day = 0; day < 101; ++day) {
    // Offset 0 is 1 January and offset 100 is 11 April. Even offsets become USD and odd ones GBP,
    // which gives 51 and 50 rows.
    const core::Date date = core::Date::from_ymd(2025, 1, 1).add_days(day);
    add_rate(day % 2 == 0 ? "USD" : "GBP", "EUR", "1", date.to_string());
  }
  // Within the tied date CHF is expected first; it is both the later insert and the earlier code.
  add_rate("CHF", "EUR", "1", "2025-04-11");  // the newest date, tied with the USD row of day 100
  const auto all = list_exchange_rates(storage(), std::nullopt);
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all[0].from_currency, "CHF");
  EXPECT_EQ(all[1].from_currency, "USD");
  // There are 102 rows in all, so the cap of 100 drops 1 and 2 January.
  EXPECT_EQ(all.back().date.to_string(), "2025-01-03");

  const auto usd = list_exchange_rates(storage(), std::string("USD"));
  // These 51 rows include 1 January, which the unfiltered list dropped, so the filter must apply
  // before the cap.
  EXPECT_EQ(usd.size(), 51u);
  for (const auto& rate : usd) EXPECT_EQ(rate.from_currency, "USD");
  EXPECT_TRUE(list_exchange_rates(storage(), std::string("usd")).empty());
  // An empty string is a filter that matches no code, whereas nullopt means no filter at all.
  EXPECT_TRUE(list_exchange_rates(storage(), std::string()).empty());
}

}  // namespace
}  // namespace brevanto::currency
