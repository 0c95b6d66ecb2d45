// The multi-year overview over HTTP: three booked years over the six parents worked out by
// hand, the clamped number of years, the last year from the clock, extreme years, and zeros
// for sections without lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "annual_report_layout_stack.h"
#include "core/clock.h"

namespace brevanto::testing {
namespace {

// Books entries in several years and compares the multi-year reply with figures worked out by
// hand. Sections are made and filled with accounts first, the entries follow, and overview() then
// asks for the report and parses it. The clock is fixed half an hour before the end of 2024 in
// UTC, so a query without fiscal_year has to end at 2024, although zones further east are already
// in 2025. The free functions parent() and section_values() build the expected JSON in the shape
// of the reply.
class AnnualReportMultiYearTest : public AnnualReportLayoutStack {
 protected:
  AnnualReportMultiYearTest() : clock(*core::parse_rfc3339("2024-12-31T23:30:00Z")) {}

  Json overview(const std::string& query = "", const std::string& company = "acme") const {
    // A failed status is recorded with EXPECT_EQ because the fatal ASSERT macros cannot be used in
    // a function that returns a value.
    const HttpResponse reply = get(path("multi-year", "company_id=" + company + (query.empty() ? "" : "&" + query)));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }

  core::FixedClock clock;
};

// One parent as {"parent","label",[{"label",[values]}...],[totals]}.
Json parent(const std::string& key, const std::string& label, Json sections, Json totals) {
  return {{"parent", key}, {"label", label}, {"sections", std::move(sections)}, {"totals_per_year", std::move(totals)}};
}
Json section_values(const std::string& label, Json values) { return {{"label", label}, {"values", std::move(values)}}; }

TEST_F(AnnualReportMultiYearTest, ThreeYearsOverTheSixParentsAsWorkedOutByHand) {
  add_accounts({"0600", "1100", "4300", "4500", "4600", "7000", "8000", "9400", "9500"});
  // Makes a section and maps the given accounts into it. The last argument carries optional fields
  // such as sort_order or calculated.
  const auto mapped = [&](const std::string& parent, const std::string& label, const std::vector<std::string>& accounts,
                          Json more = Json::object()) {
    more["parent"] = parent;
    more["label"] = label;
    const HttpResponse made = write("POST", "sections", more);
    // A reply without an id gives 0 here instead of throwing.
    const std::int64_t id = body_of(made).value("id", std::int64_t{0});
    for (const std::string& a : accounts) EXPECT_EQ(map(id, a).status, 200) << a;
  };
  mapped("balance_assets", "Liquide middelen", {"1100"});
  mapped("balance_liabilities", "Eigen vermogen", {"0600"});
  mapped("pl_revenue", "Omzet", {"8000"});
  mapped("pl_cost_of_sales", "Inkoop", {"7000"});
  // Made before the other expense sections but listed after them because of its sort order. Having
  // no accounts, it still reports a zero for each year.
  mapped("pl_expenses", "Leeg", {}, {{"sort_order", 1}});
  mapped("pl_expenses", "Huisvesting", {"4300"});
  // A calculated section does not appear in the expected reply. The 70 booked on 4600 also stays
  // out of the expense total of 2024, which is 99.99 and not 169.99.
  mapped("pl_expenses", "Brutomarge", {"4600"}, {{"calculated", true}});
  mapped("pl_expenses", "Kantoor", {"4500"});  // same sort order as Huisvesting: by id
  mapped("pl_financial", "Rente", {"9400"});
  // pl_tax is not one of the six parents reported, so the 30 booked on 9500 shows only as a
  // decrease of 1100.
  mapped("pl_tax", "Belasting", {"9500"});

  book_created(booking("2022-02-01", {{"1100", "Debit", "1000"}, {"8000", "Credit", "1000"}}));
  // A debit on cost of sales is reported as -400.00, while the debit of 250 on an expense account
  // below is reported as a positive 250.00.
  book_created(booking("2022-03-01", {{"7000", "Debit", "400"}, {"1100", "Credit", "400"}}));
  // Balance sections show the movement within a year, not a running balance: 1100 gives 1250.50
  // for 2023, without the 600 left from 2022.
  book_created(booking("2023-02-01", {{"1100", "Debit", "1500.50"}, {"8000", "Credit", "1500.50"}}));
  book_created(booking("2023-03-01", {{"4300", "Debit", "250"}, {"1100", "Credit", "250"}}));
  book_created(booking("2024-01-10", {{"1100", "Debit", "5000"}, {"0600", "Credit", "5000"}}));
  book_created(booking("2024-02-01", {{"4500", "Debit", "99.99"}, {"1100", "Credit", "99.99"}}));
  book_created(booking("2024-03-01", {{"1100", "Debit", "20"}, {"9400", "Credit", "20"}}));
  book_created(booking("2024-04-01", {{"4600", "Debit", "70"}, {"1100", "Credit", "70"}}));
  book_created(booking("2024-05-01", {{"9500", "Debit", "30"}, {"1100", "Credit", "30"}}));
  // If this entry counted, 1100 would reach 5597.01 in 2024 and revenue would be 777.00 instead of
  // 0.
  const std::int64_t held = book_created(booking("2024-06-01", {{"1100", "Debit", "777"}, {"8000", "Credit", "777"}}));
  // The posted flag is cleared directly in storage, so the lines stay in place and the flag alone
  // has to keep them out of the report.
  storage::execute(*db.storage.acquire(), "UPDATE transactions SET is_posted = 0 WHERE company_id = 'acme' AND id = ?1",
                   held);
  book_created(booking("2021-06-01", {{"1100", "Debit", "1"}, {"8000", "Credit", "1"}}));  // before the years asked

  // 1100: 1000 - 400 = 600; 1500.50 - 250 = 1250.50; 5000 - 99.99 + 20 - 70 - 30 = 4820.01. The
  // amounts are booked in cents, so every figure with a booking behind it has two decimals.
  const Json expected = {
      {"fiscal_years", {2022, 2023, 2024}},
      {"parents",
       {parent("balance_assets", "Activa",
               Json::array({section_values("Liquide middelen", {"600.00", "1250.50", "4820.01"})}),
               {"600.00", "1250.50", "4820.01"}),
        parent("balance_liabilities", "Passiva", Json::array({section_values("Eigen vermogen", {"0", "0", "5000.00"})}),
               {"0", "0", "5000.00"}),
        parent("pl_revenue", "Netto-omzet", Json::array({section_values("Omzet", {"1000.00", "1500.50", "0"})}),
               {"1000.00", "1500.50", "0"}),
        parent("pl_cost_of_sales", "Kostprijs van de omzet",
               Json::array({section_values("Inkoop", {"-400.00", "0", "0"})}),
               {"-400.00", "0", "0"}),
        parent("pl_expenses", "Bedrijfskosten",
               {section_values("Huisvesting", {"0", "250.00", "0"}), section_values("Kantoor", {"0", "0", "99.99"}),
                section_values("Leeg", {"0", "0", "0"})},
               {"0", "250.00", "99.99"}),
        parent("pl_financial", "Financiele baten en lasten",
               Json::array({section_values("Rente", {"0", "0", "20.00"})}),
               {"0", "0", "20.00"})}},
  };
  // The dumped texts are compared, so the key order and the difference between "0" and "0.00"
  // count too.
  EXPECT_EQ(overview("years=3").dump(), expected.dump());  // the last year from the clock
  EXPECT_EQ(overview("fiscal_year=2024&years=3").dump(), expected.dump());
}

TEST_F(AnnualReportMultiYearTest, TheYearsAreClampedAndCountedIn64Bits) {
  section("pl_revenue", "Omzet");
  // Both ends are included. The counter has 64 bits because the last case ends at 2147483647,
  // where the final increment would overflow a 32-bit int.
  const auto years = [](std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> out;
    for (std::int64_t y = first; y <= last; ++y) out.push_back(y);
    return out;
  };
  struct Case {
    std::string query;
    std::vector<std::int64_t> years;
  };
  // No count means five years, 1 and -7 are raised to two, and 11 is lowered to ten, which gives
  // 2015 to 2024. Ten years ending at -2147483648 start at -2147483648 - 9 = -2147483657, below
  // the 32-bit range.
  const std::vector<Case> cases = {
      {"", years(2020, 2024)},
      {"years=1", years(2023, 2024)},
      {"years=-7", years(2023, 2024)},
      {"fiscal_year=2020&years=2", years(2019, 2020)},
      {"fiscal_year=2024&years=5", years(2020, 2024)},
      {"fiscal_year=2024&years=11", years(2015, 2024)},
      {"fiscal_year=-2147483648&years=10", years(-2147483657LL, -2147483648LL)},
      {"fiscal_year=2147483647&years=2", years(2147483646LL, 2147483647LL)},
  };
  for (const Case& c : cases) {
    const Json reply = overview(c.query);
    EXPECT_EQ(reply["fiscal_years"].get<std::vector<std::int64_t>>(), c.years) << c.query;
    // One zero for each year expected, so a list of values of the wrong length fails as well.
    const Json zeros(std::vector<std::string>(c.years.size(), "0"));
    // Index 2 is pl_revenue in the fixed order of the parents, and its first section is the one
    // made above.
    EXPECT_EQ(reply["parents"][2]["sections"][0]["values"], zeros) << c.query;
    EXPECT_EQ(reply["parents"][2]["totals_per_year"], zeros) << c.query;
  }
}

TEST_F(AnnualReportMultiYearTest, ACompanyWithoutSectionsGetsTheSixParentsWithZeros) {
  const Json zeros = {"0", "0"};
  // Without sections a parent keeps its place and label, its section list is an empty array, and
  // its totals still hold one zero per year.
  const Json expected = {{"fiscal_years", {2023, 2024}},
                         {"parents",
                          {parent("balance_assets", "Activa", Json::array(), zeros),
                           parent("balance_liabilities", "Passiva", Json::array(), zeros),
                           parent("pl_revenue", "Netto-omzet", Json::array(), zeros),
                           parent("pl_cost_of_sales", "Kostprijs van de omzet", Json::array(), zeros),
                           parent("pl_expenses", "Bedrijfskosten", Json::array(), zeros),
                           parent("pl_financial", "Financiele baten en lasten", Json::array(), zeros)}}};
  EXPECT_EQ(overview("years=2", "beta").dump(), expected.dump());
  // Text that is not a number is refused, whereas a number out of range is clamped.
  EXPECT_EQ(get(path("multi-year", "years=x")).status, 400);
}

}  // namespace
}  // namespace brevanto::testing
