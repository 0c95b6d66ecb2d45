// The margin report (goods sold in a year or quarter, each taxed by itself) and the monthly
// totals (each month's purchases against its sales, a month's loss set off against the
// following months of the year) over HTTP.

#include <gtest/gtest.h>

#include "core/decimal.h"
#include "margin_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

class MarginReportTest : public MarginStack {
 protected:
  HttpResponse report(const std::string& query) const { return get(acme("/report") + "&" + query); }
  Json totals(int year, const std::string& company = "acme") const {
    const HttpResponse reply = get(at(company, "/period-totals") + "&fiscal_year=" + std::to_string(year));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  // "purchases sales margin vat" of the month's row of 2024 in "acme".
  std::string month_of_2024(int month) const {
    const Json rows = totals(2024);
    const Json& r = rows.at(static_cast<std::size_t>(month - 1));
    return r["total_purchases"].get<std::string>() + " " + r["total_sales"].get<std::string>() + " " +
           r["margin"].get<std::string>() + " " + r["vat_on_margin"].get<std::string>();
  }
  void sold(const std::string& bought_on, const std::string& cost, const std::string& sold_on,
            const std::string& price, const std::string& company = "acme") {
    const HttpResponse reply =
        sell(bought(bought_on, cost, "Kast", company), sold_on, price, {{"company_id", company}});
    ASSERT_EQ(reply.status, 200) << reply.body;
  }
};

TEST_F(MarginReportTest, EachGoodIsTaxedByItself) {
  sold("2024-01-10", "100.00", "2024-03-15", "121.00");
  sold("2024-02-10", "100.00", "2024-05-10", "90.00");
  bought("2024-06-01", "40.00");  // in stock
  sold("2023-06-01", "10.00", "2023-07-01", "20.00");  // another year

  const Json answer = body_of(report("fiscal_year=2024"));
  EXPECT_EQ(answer["period"], "2024");
  EXPECT_EQ(answer["method"], "per_article");
  EXPECT_EQ(answer["total_purchases"], "200.00");
  EXPECT_EQ(answer["total_sales"], "211.00");
  EXPECT_EQ(answer["total_margin"], "11.00");
  EXPECT_EQ(answer["total_vat"], "3.64");  // not the 1.91 of a margin of 11.00
  EXPECT_EQ(answer["goods_in_stock"], 1);
  EXPECT_EQ(answer["goods_sold"], 2);
  ASSERT_EQ(answer["items"].size(), 2u);
  EXPECT_EQ(answer["items"][0]["sale_date"], "2024-03-15");
  EXPECT_EQ(answer["items"][1]["margin"], "-10.00");
  EXPECT_EQ(answer["items"][1]["vat_on_margin"], "0");

  set_setting("acme", "margin_scheme_method", "globalization");
  Json again = body_of(report("fiscal_year=2024"));
  EXPECT_EQ(again["method"], "globalization");
  again["method"] = answer["method"];
  EXPECT_EQ(again, answer);

  const Json empty = body_of(report("fiscal_year=2022"));
  EXPECT_EQ(empty, Json::parse(R"({"period":"2022","method":"globalization","total_purchases":"0","total_sales":"0",)"
                               R"("total_margin":"0","total_vat":"0","goods_in_stock":1,"goods_sold":0,"items":[]})"));
}

TEST_F(MarginReportTest, AQuarterCoversItsThreeMonths) {
  for (const char* day : {"2024-03-31", "2024-04-01", "2024-06-30", "2024-07-01", "2024-12-31"}) {
    sold("2024-01-01", "1.00", day, "2.00");
  }
  struct Case {
    std::string quarter, label;
    std::vector<std::string> days;
  };
  const std::vector<Case> cases = {
      {"", "2024", {"2024-03-31", "2024-04-01", "2024-06-30", "2024-07-01", "2024-12-31"}},
      {"&quarter=1", "Q1 2024", {"2024-03-31"}},
      {"&quarter=2", "Q2 2024", {"2024-04-01", "2024-06-30"}},
      {"&quarter=3", "Q3 2024", {"2024-07-01"}},
      {"&quarter=4", "Q4 2024", {"2024-12-31"}},
      {"&quarter=9", "Q9 2024", {"2024-12-31"}},
      {"&quarter=0", "Q0 2024", {"2024-12-31"}},
  };
  for (const Case& c : cases) {
    const Json answer = body_of(report("fiscal_year=2024" + c.quarter));
    EXPECT_EQ(answer["period"], c.label);
    std::vector<std::string> days;
    for (const Json& item : answer["items"]) days.push_back(item["sale_date"]);
    EXPECT_EQ(days, c.days) << c.quarter;
  }
}

TEST_F(MarginReportTest, QueriesThatDoNotReadAreRefused) {
  for (const char* query : {"quarter=-1&fiscal_year=2024", "fiscal_year=2024&quarter=300", "quarter=1",
                            "fiscal_year=2024&fiscal_year=2025"}) {
    const HttpResponse reply = report(query);
    EXPECT_EQ(reply.status, 400) << query;
    EXPECT_EQ(reply.body.rfind("Failed to deserialize query string: ", 0), 0u) << query << " " << reply.body;
  }
  const HttpResponse far = report("fiscal_year=300000");
  EXPECT_EQ(far.status, 400);
  const Json error = body_of(far);
  EXPECT_EQ(error["error_key"], "error.invalid_date");
  EXPECT_EQ(error["error_params"], Json({{"year", "300000"}, {"month", "1"}, {"day", "1"}}));
}

TEST_F(MarginReportTest, AYearWithoutGoodsHasTwelveZeroMonths) {
  const Json rows = totals(2024);
  ASSERT_EQ(rows.size(), 12u);
  for (int month = 1; month <= 12; ++month) {
    EXPECT_EQ(rows[month - 1], Json({{"fiscal_year", 2024},
                                     {"period_number", month},
                                     {"total_purchases", "0"},
                                     {"total_sales", "0"},
                                     {"margin", "0"},
                                     {"vat_on_margin", "0"}}));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM margin_period_totals WHERE company_id = 'acme' AND fiscal_year = 2024"), 12);
  EXPECT_EQ(totals(300000), Json::array());
  EXPECT_EQ(count("SELECT COUNT(*) FROM margin_period_totals WHERE fiscal_year = 300000"), 0);
}

TEST_F(MarginReportTest, AMonthsLossIsSetOffAgainstTheFollowingMonths) {
  sold("2024-03-10", "100.00", "2024-04-20", "150.00");
  ASSERT_EQ(write_off(bought("2024-05-02", "50.00")).status, 200);

  // The sale wrote April's row already: March's purchase is set off against its sale.
  EXPECT_EQ(text("SELECT total_sales || ' ' || vat_on_margin FROM margin_period_totals WHERE period_number = 4"),
            "150.00 8.68");
  ASSERT_EQ(totals(2024).size(), 12u);
  EXPECT_EQ(month_of_2024(3), "100.00 0 -100.00 0");
  EXPECT_EQ(month_of_2024(4), "0 150.00 150.00 8.68");  // VAT on 150.00 - 100.00
  EXPECT_EQ(month_of_2024(5), "50.00 0 -50.00 0");  // written off: bought all the same, never in the report
  EXPECT_EQ(body_of(report("fiscal_year=2024"))["goods_sold"], 1);

  // May's loss is carried on: June is taxed only on what its margin adds beyond it.
  sold("2024-06-03", "10.00", "2024-06-28", "70.50");
  EXPECT_EQ(month_of_2024(6), "10.00 70.50 60.50 1.82");  // VAT on 60.50 - 50.00
  EXPECT_EQ(month_of_2024(7), "0 0 0 0");
}

// A shop's year: everything bought in January and sold in the months after it for 121.00 more
// than it cost, so the year's margin VAT is 21.00, as each good's own VAT adds up to. Taxed
// month by month without carrying the losses, the same year would give 107.78.
TEST_F(MarginReportTest, WithEveryGoodSoldTheYearsVatIsTheVatOfItsMargin) {
  create_company_as_boss(client(), "winkel", "Winkel BV");
  add_journal_as_boss(client(), "winkel", "VERKAE", "Sales");
  for (const auto& [account, type] : {std::pair{"13000", "Balance"}, std::pair{"15030", "Balance"},
                                      std::pair{"30000", "Balance"}, std::pair{"30100", "ProfitLoss"},
                                      std::pair{"80000", "ProfitLoss"}}) {
    add_account_as_boss(client(), "winkel", account, type);
  }
  const struct {
    const char* cost;
    const char* sold_on;
    const char* price;
  } goods[] = {{"200.00", "2024-02-12", "250.00"}, {"150.00", "2024-04-03", "190.00"},
               {"150.00", "2024-07-22", "181.00"}};
  for (const std::string company : {"acme", "winkel"}) {
    SCOPED_TRACE(company);
    for (const auto& g : goods) sold("2024-01-08", g.cost, g.sold_on, g.price, company);

    core::Decimal year_vat;
    std::vector<std::string> vat_by_month;
    for (const Json& row : totals(2024, company)) {
      vat_by_month.push_back(row["vat_on_margin"]);
      year_vat = year_vat + core::Decimal::parse(row["vat_on_margin"].get<std::string>());
    }
    EXPECT_EQ(vat_by_month, (std::vector<std::string>{"0", "0", "0", "0", "0", "0", "21.00", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(year_vat.to_string(), "21.00");
    EXPECT_EQ(body_of(get(at(company, "/report") + "&fiscal_year=2024"))["total_vat"], "21.00");
  }
}

}  // namespace
}  // namespace brevanto::testing
