// The margin report (goods sold in a year or quarter, each taxed by itself) and the monthly
// totals (each month's purchases against its sales, taxed as a whole) over HTTP.

#include <gtest/gtest.h>

#include "margin_stack.h"

namespace brevanto::testing {
namespace {

class MarginReportTest : public MarginStack {
 protected:
  HttpResponse report(const std::string& query) const { return get(acme("/report") + "&" + query); }
  Json totals(int year) const {
    const HttpResponse reply = get(acme("/period-totals") + "&fiscal_year=" + std::to_string(year));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  void sold(const std::string& bought_on, const std::string& cost, const std::string& sold_on,
            const std::string& price) {
    const HttpResponse reply = sell(bought(bought_on, cost), sold_on, price);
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

TEST_F(MarginReportTest, EachMonthSetsItsPurchasesAgainstItsSales) {
  sold("2024-03-10", "100.00", "2024-04-20", "150.00");
  ASSERT_EQ(write_off(bought("2024-05-02", "50.00")).status, 200);

  // The sale wrote April's row already.
  EXPECT_EQ(text("SELECT total_sales || ' ' || vat_on_margin FROM margin_period_totals WHERE period_number = 4"),
            "150.00 26.03");
  const Json rows = totals(2024);
  ASSERT_EQ(rows.size(), 12u);
  const auto row = [&](int month) {
    const Json& r = rows[month - 1];
    return r["total_purchases"].get<std::string>() + " " + r["total_sales"].get<std::string>() + " " +
           r["margin"].get<std::string>() + " " + r["vat_on_margin"].get<std::string>();
  };
  EXPECT_EQ(row(3), "100.00 0 -100.00 0");
  EXPECT_EQ(row(4), "0 150.00 150.00 26.03");
  EXPECT_EQ(row(5), "50.00 0 -50.00 0");  // written off: bought all the same, never in the report
  EXPECT_EQ(body_of(report("fiscal_year=2024"))["goods_sold"], 1);
}

}  // namespace
}  // namespace brevanto::testing
