// compute_depreciation against the rule worked year by year, as it reads: the same amounts
// with the same decimals for every combination of purchase, disposal and year asked, and an
// answer without the walk for the years far away.

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "annual_report/depreciation.h"
#include "core/error.h"

namespace brevanto::annual_report {
namespace {

using core::Date;
using core::Decimal;

// The rule year by year from the purchase year to the year asked (or the disposal year).
DepreciationResult year_by_year(const Decimal& price, const Decimal& residual, Date purchase,
                                std::optional<Date> disposal, const std::string& method, std::int64_t years,
                                std::int32_t year) {
  // The check on years comes before the division below, so a life of zero can't divide by zero. In
  // these cases nothing is taken and the book value stays at the full price.
  if (method != "linear" || years < 1 || year < purchase.year()) return {{}, {}, price, 0, false};
  const Decimal base = price - residual;
  // With nothing to write off, the asset counts as fully depreciated from the purchase year on, as
  // with 5000 less a residual of 5000. The earlier return still answers false for years before the
  // purchase.
  if (!base.is_positive()) return {{}, {}, price, 0, true};
  // The order of rounding is part of the rule. For 1000.00 over 3 years, the yearly amount is
  // 333.33 and the monthly one 27.7775, and the months of each year are then rounded to cents
  // again.
  const Decimal yearly = (base / Decimal(years)).round_dp(2);
  const Decimal monthly = (yearly / Decimal(12)).round_dp(4);
  // A disposal in an earlier year ends the walk there, so the amount and months for the year asked
  // stay zero while the accumulated total is kept.
  const std::int64_t last = disposal && disposal->year() < year ? disposal->year() : year;
  DepreciationResult r;
  Decimal accumulated;
  for (std::int64_t u = purchase.year(); u <= last; ++u) {
    const unsigned first_month = u == purchase.year() ? purchase.month() : 1;
    const unsigned last_month = disposal && disposal->year() == u ? disposal->month() : 12;
    // A disposal in March of an asset bought in July of the same year has no months. Skipping it
    // also keeps the unsigned subtraction below from wrapping.
    if (last_month < first_month) continue;
    // The first and last months both count in full: July to September is 9 - 7 + 1 = 3.
    const unsigned months = last_month - first_month + 1;
    const Decimal amount = (monthly * Decimal(months)).round_dp(2);
    const Decimal remaining = base - accumulated;
    // The cap leaves rounding remainders to a later year. Three full years of 333.33 make 999.99,
    // so a fourth takes only 0.01.
    const Decimal taken = amount <= remaining ? amount : remaining;
    accumulated += taken;
    if (u == year) {
      r.depreciation_this_year = taken;
      r.months_in_year = months;
    }
  }
  r.accumulated_depreciation = accumulated;
  r.book_value_end_of_year = price - accumulated;
  r.fully_depreciated = accumulated >= base;
  return r;
}

// Every member, decimals as their texts: equal texts mean equal value and scale.
std::string shown(const DepreciationResult& r) {
  return r.depreciation_this_year.to_string() + " " + r.accumulated_depreciation.to_string() + " " +
         r.book_value_end_of_year.to_string() + " " + std::to_string(r.months_in_year) +
         (r.fully_depreciated ? " written off" : "");
}

// The text must be a valid date, because the optional is dereferenced without a check.
Date day(const std::string& text) { return *core::try_parse_date(text); }

TEST(CompareDepreciation, EveryCombinationGivesWhatTheYearByYearRuleGives) {
  struct Asset {
    std::string price, residual;
    std::int64_t years;
  };
  // The bases include zero, a negative residual that makes the base exceed the price (250 + 50.5 =
  // 300.5), and 0.05 over 40 years, whose yearly amount rounds to 0.00.
  const std::vector<Asset> assets = {
      {"1000.00", "0", 3},     {"100.005", "0", 1},  {"1200", "200", 5},  {"1200", "0", 1},
      {"999.99", "0.01", 7},   {"0.05", "0", 40},    {"5000", "5000", 4}, {"10", "0", 1000},
      {"12345.6789", "45", 2}, {"250", "-50.5", 6},
  };
  const std::vector<std::string> purchases = {"2019-01-01", "2019-07-31", "2019-12-15"};
  // The dates cover no disposal, one before every purchase, some within the purchase year on
  // either side of the purchase month, and some in later years.
  const std::vector<std::optional<std::string>> disposals = {std::nullopt,  "2018-05-01", "2019-03-10", "2019-09-01",
                                                             "2019-12-31", "2021-02-28", "2030-06-30", "2060-01-01"};
  int compared = 0;
  for (const Asset& a : assets) {
    const Decimal price = Decimal::parse(a.price);
    const Decimal residual = Decimal::parse(a.residual);
    for (const std::string& bought : purchases) {
      for (const auto& disposed : disposals) {
        const std::optional<Date> disposal = disposed ? std::optional(day(*disposed)) : std::nullopt;
        for (std::int32_t year = 2017; year <= 2070; ++year) {
          for (const char* method : {"linear", "none"}) {
            SCOPED_TRACE(a.price + " - " + a.residual + " over " + std::to_string(a.years) + " bought " + bought +
                         " disposed " + disposed.value_or("never") + " in " + std::to_string(year) + " " + method);
            ASSERT_EQ(shown(compute_depreciation(price, residual, day(bought), disposal, method, a.years, year)),
                      shown(year_by_year(price, residual, day(bought), disposal, method, a.years, year)));
            ++compared;
          }
        }
      }
    }
  }
  // The count shows that no loop was cut short: 10 assets, 3 purchases, 8 disposals, the 54 years
  // from 2017 through 2070, and 2 methods make 25920. Adding a row to a list means changing its
  // factor here.
  EXPECT_EQ(compared, 10 * 3 * 8 * 54 * 2);
}

// The expected texts are written out because the year-by-year walk would need about two billion
// steps to reach INT_MAX.
TEST(CompareDepreciation, TheFarthestYearsAnswerWithoutTheWalk) {
  struct Case {
    std::string price, residual;
    std::int64_t years;
    std::string bought;
    std::optional<std::string> disposed;
    std::int32_t year;
    std::string expected;
  };
  // The decimals follow from the path taken. After the disposal in 262142 the year's amount is an
  // untouched "0", while the first row subtracts down to "0.00" and still counts 12 months because
  // nothing was disposed. 1200 over LLONG_MAX years rounds to 0.00 a year, so the book value stays
  // at 1200.00.
  const std::vector<Case> cases = {
      {"1000.00", "0", 3, "2023-04-15", std::nullopt, INT_MAX, "0.00 1000.00 0.00 12 written off"},
      // A base too small for any month: every year takes 0.00 and it is never written off.
      {"0.01", "0", 5, "-262143-01-01", std::nullopt, INT_MAX, "0.00 0.00 0.01 12"},
      {"1200", "0", 1, "-262143-06-01", "262142-03-31", INT_MAX, "0 1200 0 0 written off"},
      {"1200", "0", 1, "2024-06-01", std::nullopt, INT_MIN, "0 0 1200 0"},
      {"1200", "0", LLONG_MAX, "2024-01-01", std::nullopt, INT_MAX, "0.00 0.00 1200.00 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bought + " " + std::to_string(c.year));
    const std::optional<Date> disposal = c.disposed ? std::optional(day(*c.disposed)) : std::nullopt;
    EXPECT_EQ(shown(compute_depreciation(Decimal::parse(c.price), Decimal::parse(c.residual), day(c.bought), disposal,
                                         "linear", c.years, c.year)),
              c.expected);
  }
}

// Each pair already exceeds the range when the residual is subtracted: 1 less -huge is one more
// than the largest mantissa.
TEST(CompareDepreciation, AmountsBeyondTheDecimalRangeFailInsteadOfWrapping) {
  const Decimal huge = Decimal::parse("79228162514264337593543950335");  // the largest mantissa
  for (const auto& [price, residual] : std::vector<std::pair<Decimal, Decimal>>{
           {huge, -huge}, {huge, Decimal::parse("-0.5")}, {1, -huge}}) {
    try {
      const DepreciationResult r = compute_depreciation(price, residual, day("2020-01-01"), std::nullopt, "linear", 3, 2024);
      // ADD_FAILURE records the answer and lets the remaining pairs run, where FAIL would leave
      // the test.
      ADD_FAILURE() << "answered " << shown(r);
    } catch (const core::DomainError& e) {
      EXPECT_EQ(e.kind(), core::DomainError::Kind::Internal);
    }
  }
}

}  // namespace
}  // namespace brevanto::annual_report
