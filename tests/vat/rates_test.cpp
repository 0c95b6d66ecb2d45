/*
 * Checks which VAT rate applies to a code on a given date, and how the dated periods behind that
 * answer are added, listed and deleted within one company. A period that covers the date overrides
 * the code's own rate, which serves as the fallback. The fixture seeds two companies that share a
 * code id, the tests add periods through one helper, and a second helper folds each lookup into a
 * short text that a table of cases can compare.
 */
#include "vat/rates.h"

#include <gtest/gtest.h>

#include "companies/store.h"
#include "core/error.h"
#include "support/test_db.h"
#include "vat/store.h"

namespace brevanto::vat {
namespace {

using core::Date;
using core::Decimal;
using core::VatRatePeriod;

// Codes of "acme": H (own rate 21.00) with the periods below, L (own rate 9) without any;
// "other" has a code H of its own with one open period.
class VatRatesTest : public ::testing::Test {
 protected:
  // The order matters: a code needs its company and a period needs its code. The open period of
  // "other" starts in 2000 at rate 30, so a lookup that ignored the company would find 30 for H on
  // 2019-12-31 instead of the fallback 21.00.
  VatRatesTest() {
    testing::add_test_companies(storage());
    companies::ensure_company(storage(), "other", "Other BV");
    create_code(storage(), {"acme", "H", "Hoog", Decimal::parse("21.00"), std::nullopt, std::nullopt});
    create_code(storage(), {"acme", "L", "Laag", Decimal::parse("9"), std::nullopt, std::nullopt});
    create_code(storage(), {"other", "H", "Hoog", Decimal::parse("20"), std::nullopt, std::nullopt});
    add("other", "H", "30", "2000-01-01", std::nullopt);
  }

  const storage::SqliteStorage& storage() const { return db.storage; }

  // The start date is required, as value() throws when there is none; nullopt as the end leaves
  // the period open.
  void add(const std::string& company, const std::string& code, const std::string& rate, const std::string& from,
           const std::optional<std::string>& to) const {
    add_rate_period(storage(), VatRatePeriod{std::nullopt, company, code, Decimal::parse(rate),
                                             core::parse_date(from).date.value(),
                                             to ? core::parse_date(*to).date : std::nullopt, std::nullopt});
  }

  // "rate from..to", "rate fallback" or "none".
  std::string on(const std::string& code, std::string_view date) const {
    const auto rate = effective_rate(storage(), "acme", code, date);
    if (!rate) return "none";
    if (!rate->period) return rate->rate + " fallback";
    const auto& period = *rate->period;
    return rate->rate + " " + period.valid_from.to_string() + ".." +
           (period.valid_to ? period.valid_to->to_string() : "");
  }

  testing::TestDb db;
};

// Both ends of a period count: 2023-06-30 still gives 9, and a day later the open period of 2020
// applies again. On 2026-06-01 the reversed period is skipped, so 22 remains. With two equal
// starts in 2027 the one added later, 7, wins over 6.00. The text "2024-9-1" misses the 2024
// period at its end and the 2025 one at its start, which leaves 19.
TEST_F(VatRatesTest, TheCoveringPeriodWithTheLatestStartWins) {
  add("acme", "H", "19", "2020-01-01", std::nullopt);
  add("acme", "H", "9", "2023-01-01", "2023-06-30");
  add("acme", "H", "21", "2024-01-01", "2024-12-31");
  add("acme", "H", "22", "2025-01-01", std::nullopt);
  add("acme", "H", "5", "2026-01-01", "2025-12-31");  // ends before it starts: covers nothing
  add("acme", "H", "6.00", "2027-01-01", std::nullopt);
  add("acme", "H", "7", "2027-01-01", std::nullopt);  // the same start, added later
  struct Case {
    std::string code;
    std::string date;
    std::string expected;
  };
  const Case cases[] = {
      {"H", "2019-12-31", "21.00 fallback"},
      {"H", "2020-01-01", "19 2020-01-01.."},
      {"H", "2023-01-01", "9 2023-01-01..2023-06-30"},
      {"H", "2023-03-01", "9 2023-01-01..2023-06-30"},
      {"H", "2023-06-30", "9 2023-01-01..2023-06-30"},
      {"H", "2023-07-01", "19 2020-01-01.."},
      {"H", "2024-12-31", "21 2024-01-01..2024-12-31"},
      {"H", "2025-01-01", "22 2025-01-01.."},
      {"H", "2026-06-01", "22 2025-01-01.."},
      {"H", "2027-01-01", "7 2027-01-01.."},
      // Compared as text: "2024-9-1" sorts after "2024-12-31".
      {"H", "2024-9-1", "19 2020-01-01.."},
      {"L", "2024-01-01", "9 fallback"},
      {"X", "2024-01-01", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(on(c.code, c.date), c.expected) << c.code << " " << c.date;
}

TEST_F(VatRatesTest, ListsAndDeletesWithinTheCompany) {
  add("acme", "H", "9.00", "2023-01-01", "2023-06-30");
  add("acme", "L", "6", "2010-01-01", std::nullopt);
  add("acme", "H", "19", "2020-01-01", std::nullopt);
  add("acme", "H", "20", "2023-01-01", std::nullopt);

  std::string listed;
  for (const RatePeriodRow& p : list_rate_periods(storage(), "acme", std::nullopt)) {
    listed += p.vat_code_id + ":" + p.rate + " ";
  }
  // Codes come in text order, and within a code the latest start comes first; on the shared start
  // 2023-01-01 the later addition, 20, precedes 9.00.
  EXPECT_EQ(listed, "H:20 H:9.00 H:19 L:6 ");
  EXPECT_EQ(list_rate_periods(storage(), "acme", "L").size(), 1u);
  // An empty code is a filter that matches nothing here, unlike nullopt, which lists every code of
  // the company.
  EXPECT_TRUE(list_rate_periods(storage(), "acme", "").empty());

  const std::int64_t others = list_rate_periods(storage(), "other", std::nullopt).at(0).id;
  // Caught by hand because the kind matters as well as the throw: the id exists, but for "acme" it
  // counts as not found. ADD_FAILURE covers the run in which nothing is thrown.
  try {
    delete_rate_period(storage(), "acme", others);
    ADD_FAILURE() << "another company's period deleted";
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.kind(), core::DomainError::Kind::NotFound);
  }
  EXPECT_EQ(list_rate_periods(storage(), "other", std::nullopt).size(), 1u);
  delete_rate_period(storage(), "acme", list_rate_periods(storage(), "acme", "L").at(0).id);
  EXPECT_TRUE(list_rate_periods(storage(), "acme", "L").empty());
}

// X exists nowhere, while O exists only under "other", so a check on the code id alone would let
// the second one through. The empty list at the end shows that neither refusal left a row behind.
TEST_F(VatRatesTest, APeriodNeedsACodeOfItsCompany) {
  EXPECT_THROW(add("acme", "X", "9", "2024-01-01", std::nullopt), core::DomainError);
  create_code(storage(), {"other", "O", "Ander", Decimal::parse("1"), std::nullopt, std::nullopt});
  EXPECT_THROW(add("acme", "O", "9", "2024-01-01", std::nullopt), core::DomainError);
  EXPECT_TRUE(list_rate_periods(storage(), "acme", std::nullopt).empty());
}

}  // namespace
}  // namespace brevanto::vat
