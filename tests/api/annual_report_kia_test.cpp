// The small-business investment deduction over HTTP: the bounds of the 2026 table, which
// assets count, and the disposals within five years.

#include <gtest/gtest.h>

#include "annual_report_stack.h"

namespace brevanto::testing {
namespace {

// Checks the investment deduction answer by storing purchases for "acme", requesting a year and
// comparing the returned JSON. The first test prices one asset at a time and empties the table
// between cases, so each total falls in a known row. The second builds up a single set of assets
// and reads it for 2026, 2027 and 2025, so an asset added for one year must stay out of the totals
// of the others.
class AnnualReportKiaTest : public AnnualReportStack {
 protected:
  // A wrong status is recorded without stopping the test, so the body is still parsed and the
  // later comparisons run.
  Json kia(std::int32_t year) const {
    const HttpResponse reply = get(assets("/kia", "year=" + std::to_string(year)));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
};

TEST_F(AnnualReportKiaTest, The2026TableAtItsBounds) {
  struct Case {
    std::string total;  // one asset bought in 2026 at this price, in cents
    std::string amount;
    // Counts from 1, so the expected description is rows[row - 1].
    int row;
  };
  const std::vector<std::string> rows = {
      "geen aftrek (investering t/m \u20ac2.900)", "28% van het investeringsbedrag", "vast bedrag \u20ac20.072",
      "\u20ac20.072 minus 7,56% van het deel boven \u20ac132.746", "geen aftrek (investering boven \u20ac398.236)"};
  // Amounts are whole euros, with halves going to the even neighbour. For 136496.00 the part above
  // 132746 is 3750, 7.56% of it is 283.5, which becomes 284, and 20072 - 284 = 19788.
  const std::vector<Case> cases = {
      {"2900.00", "0", 1},        {"2900.01", "812", 2},
      {"2912.50", "816", 2},      // 815.5 to even
      {"2937.50", "822", 2},      // 822.5 to even
      {"10000.00", "2800", 2},    {"71683.00", "20071", 2},
      {"71683.01", "20072", 3},   {"132746.00", "20072", 3},
      {"132747.00", "20072", 4},  // the reduction rounds to 0
      {"133996.00", "19978", 4},  // a reduction of 94.5 to even
      {"136496.00", "19788", 4},  // and of 283.5
      {"398236.00", "1", 4},      {"398236.01", "0", 5},
  };
  for (const Case& c : cases) {
    asset("Machine", "2026-05-01", c.total);
    const Json answer = kia(2026);
    EXPECT_EQ(answer["total_investment"], c.total);
    EXPECT_EQ(answer["kia"],
              Json({{"rates_year", 2026},
                    {"total_investment", c.total},
                    {"kia_amount", c.amount},
                    {"rate_description", rows[c.row - 1]},
                    {"source", "Belastingdienst \u2014 Kleinschaligheidsinvesteringsaftrek 2026 (overgenomen 2026-05-22)"}}))
        << c.total;
    // Without this the next case would add to the previous one: 2900.00 + 2900.01 would give
    // 5800.01.
    storage::execute(*db.storage.acquire(), "DELETE FROM fixed_assets");
  }
}

TEST_F(AnnualReportKiaTest, OnlyPurchasesOfTheYearAbove450CountAndDisposalsWithinFiveYearsAreListed) {
  const std::string a = asset("Bureau", "2026-02-01", "1000.00");
  // Bought and disposed of in 2026, so it is expected in both the qualifying assets and the
  // disposal candidates.
  const std::string b = asset("Kast", "2026-03-01", "2500", {{"disposed_date", "2026-11-30"}});  // kept in cents
  // The threshold is exclusive: exactly 450 does not count, however the price is written.
  asset("Stoel", "2026-04-01", "450");
  asset("Lamp", "2026-04-02", "450.00");
  asset("Oud", "2025-12-31", "5000");
  // The five years go by calendar year of purchase: 2022 is listed for a 2026 disposal, while
  // 2021-12-31 is not, though under five years earlier.
  const std::string c = asset("Auto", "2022-01-01", "20000", {{"disposed_date", "2026-06-01"}});
  asset("Busje", "2021-12-31", "20000", {{"disposed_date", "2026-06-01"}});

  const Json answer = kia(2026);
  EXPECT_EQ(answer["year"], 2026);
  EXPECT_EQ(answer["company_id"], "acme");
  EXPECT_EQ(answer["total_investment"], "3500.00");
  EXPECT_EQ(answer["qualifying_count"], 2);
  EXPECT_EQ(answer["qualifying_assets"],
            Json::parse(R"([{"id":")" + a + R"(","description":"Bureau","purchase_date":"2026-02-01",)"
                        R"("purchase_price":"1000.00"},{"id":")" + b + R"(","description":"Kast",)"
                        R"("purchase_date":"2026-03-01","purchase_price":"2500.00"}])"));
  // 28% of 3500.00.
  EXPECT_EQ(answer["kia"]["kia_amount"], "980");
  EXPECT_EQ(answer["kia_available"], true);
  EXPECT_EQ(answer["disposal_candidates"],
            Json::parse(R"([{"id":")" + c + R"(","description":"Auto","purchase_date":"2022-01-01",)"
                        R"("purchase_price":"20000.00","disposed_date":"2026-06-01"},{"id":")" + b +
                        R"(","description":"Kast","purchase_date":"2026-03-01","purchase_price":"2500.00",)"
                        R"("disposed_date":"2026-11-30"}])"));
  EXPECT_EQ(answer["min_investment_per_asset"], 450);

  // One cent above the threshold is enough to count.
  asset("Plank", "2027-01-01", "450.01");
  asset("Rek", "2027-01-01", "450");
  EXPECT_EQ(kia(2027)["total_investment"], "450.01");

  // With no table for the year the deduction is null, yet the total is still added up, here from
  // "Oud" alone.
  const Json other_year = kia(2025);
  EXPECT_TRUE(other_year["kia"].is_null());
  EXPECT_EQ(other_year["kia_available"], false);
  EXPECT_EQ(other_year["total_investment"], "5000.00");

  // A company without assets: nothing counts, and the first row of the table applies.
  EXPECT_EQ(body_of(get("/api/v1/annual-report/fixed-assets/kia?year=2026&company_id=beta")),
            Json::parse(R"j({"year":2026,"company_id":"beta","total_investment":"0","qualifying_count":0,)j"
                        R"j("qualifying_assets":[],"kia":{"rates_year":2026,"total_investment":"0","kia_amount":"0",)j"
                        R"j("rate_description":"geen aftrek (investering t/m \u20ac2.900)","source":"Belastingdienst )j"
                        R"j(\u2014 Kleinschaligheidsinvesteringsaftrek 2026 (overgenomen 2026-05-22)"},)j"
                        R"j("kia_available":true,"disposal_candidates":[],"min_investment_per_asset":450})j"));
}

}  // namespace
}  // namespace brevanto::testing
