// The year close as a new user meets it: a company made through the route, a built-in chart
// applied, one sale and one cost booked, the year closed. On every built-in chart the next
// year opens with the balance accounts and the equity account holding the earlier equity
// plus the result, nothing else; the statements and the annual report show the year's
// result in equity once, before and after the close, in both of the report's columns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart_companies_stack.h"
#include "core/decimal.h"

namespace brevanto::testing {
namespace {

class YearEndCharts : public ChartCompaniesStack {
 protected:
  // The year's sale (121.00 in cash), cost (21.00 in cash) and, when given, equity brought in.
  void year_of_trade(const std::string& company, const std::string& year, const std::string& equity = "") {
    if (!equity.empty()) book_in(company, "MEMO", year + "-01-02", {{"10000", "Debit", equity}, {"99997", "Credit", equity}});
    book_in(company, "VERKOOP", year + "-03-01",
            {{"10000", "Debit", "121.00"}, {first_account(company, "Omzet"), "Credit", "121.00"}});
    book_in(company, "INKOOP", year + "-04-01",
            {{first_account(company, "Kosten%"), "Debit", "21.00"}, {"10000", "Credit", "21.00"}});
  }
  // Our oracle: the balance sheet's assets less its liabilities are the year's result.
  void expect_sheet_shows_result(const std::string& company, int year, const std::string& result) const {
    const Json sheet = report(company, "balance-sheet", year);
    const Json pl = report(company, "profit-loss", year);
    EXPECT_EQ(amount(pl["net_result"]), core::Decimal::parse(result)) << company << " " << year;
    EXPECT_EQ(amount(sheet["total_assets"]) - amount(sheet["total_liabilities"]), amount(pl["net_result"]))
        << company << " " << year << ": " << sheet.dump();
  }
};

TEST_F(YearEndCharts, EveryBuiltInChartClosesAndOpensTheNextYearWithTheResultInEquity) {
  for (const std::string chart : {"algemeen", "bouw", "creatief", "detailhandel", "groothandel", "horeca",
                                  "transport", "verhuur", "zorg", "zzp-dienst"}) {
    SCOPED_TRACE(chart);
    const std::string company = "c-" + chart;
    new_company(company);
    apply_chart(company, chart);
    year_of_trade(company, "2024", "500.00");
    expect_sheet_shows_result(company, 2024, "100.00");

    const HttpResponse closed = close_in(company, 2024);
    ASSERT_EQ(closed.status, 200) << closed.body;
    EXPECT_EQ(body_of(closed)["net_result"], "100.00");
    expect_sheet_shows_result(company, 2024, "100.00");

    // Cash and equity (500.00 brought in, 100.00 earned), nothing else: the result account
    // opens at zero.
    const Json next = report(company, "trial-balance", 2025);
    std::string lines;
    for (const Json& line : next["lines"]) {
      lines += line["account_id"].get<std::string>() + " " + line["debit"].get<std::string>() + "/" +
               line["credit"].get<std::string>() + "; ";
    }
    EXPECT_EQ(lines, "10000 600.00/0; 99997 0/600.00; ");
    expect_sheet_shows_result(company, 2025, "0");
  }
}

TEST_F(YearEndCharts, TheAnnualReportCountsAClosedYearsResultOnceInBothColumns) {
  struct Layout {
    std::string name;
    bool result_account_in_equity;
  };
  for (const Layout& layout : {Layout{"result account in equity", true}, Layout{"result account unmapped", false}}) {
    SCOPED_TRACE(layout.name);
    const std::string company = layout.result_account_in_equity ? "r-mapped" : "r-unmapped";
    new_company(company);
    apply_chart(company, "algemeen");
    const auto section_with = [&](const std::string& parent, const std::string& label,
                                  const std::vector<std::string>& accounts) {
      const std::int64_t id = section(parent, label, company);
      for (const std::string& account : accounts) {
        const HttpResponse mapped = map(id, account, {{"company_id", company}});
        ASSERT_EQ(mapped.status, 200) << mapped.body;
      }
    };
    section_with("balance_assets", "Liquide middelen", {"10000"});
    section_with("balance_liabilities", "Eigen vermogen",
                 layout.result_account_in_equity ? std::vector<std::string>{"99997", "99998"}
                                                  : std::vector<std::string>{"99997"});
    section_with("pl_revenue", "Netto-omzet", {first_account(company, "Omzet")});
    section_with("pl_expenses", "Kosten", {first_account(company, "Kosten%")});
    year_of_trade(company, "2023", "500.00");
    year_of_trade(company, "2024");

    const auto check = [&](const std::string& when, const std::string& liabilities_current,
                           const std::string& liabilities_previous) {
      SCOPED_TRACE(when);
      const HttpResponse reply = get("/api/v1/annual-report/generate?company_id=" + company +
                                     "&fiscal_year=2024&post_result_destination=true");
      ASSERT_EQ(reply.status, 200) << reply.body;
      const Json data = body_of(reply);
      EXPECT_EQ(data["profit_loss"]["result_before_tax"], Json({{"current", "100.00"}, {"previous", "100.00"}}));
      const Json& check = data["balance"]["check"];
      EXPECT_EQ(check["liabilities_current"], liabilities_current) << check.dump();
      EXPECT_EQ(check["liabilities_previous"], liabilities_previous) << check.dump();
      EXPECT_EQ(check["balanced_current"], true) << check.dump();
      EXPECT_EQ(check["balanced_previous"], true) << check.dump();
    };
    // 2024 opens with nothing yet: its own trade only. 2023: 500.00 brought in and 100.00 earned.
    check("before the close of 2023", "100.00", "600.00");
    ASSERT_EQ(close_in(company, 2023).status, 200);
    // 2024 opens with 600.00 of equity; 2023's result now stands in equity once.
    check("after the close of 2023", "700.00", "600.00");
    expect_sheet_shows_result(company, 2023, "100.00");
    expect_sheet_shows_result(company, 2024, "100.00");
  }
}

}  // namespace
}  // namespace brevanto::testing
