// The annual report of a company made at run time: its creator takes over another company's
// configuration, adds a section, registers a fixed asset and books its depreciation there at
// once.

#include <gtest/gtest.h>

#include "annual_report_layout_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

class AnnualReportNewCompany : public AnnualReportLayoutStack {
 protected:
  AnnualReportNewCompany() {
    create_company_as_boss(client(), "klant", "Klant BV");
    add_journal_as_boss(client(), "klant", "MEMO");
    add_accounts_as_boss(client(), "klant", {"0410", "4410"});
  }
};

TEST_F(AnnualReportNewCompany, ItsCreatorConfiguresTheReportAndBooksDepreciationThere) {
  section("balance_assets", "Liquide middelen");  // of acme
  const HttpResponse exported = get(path("config/export"));
  ASSERT_EQ(exported.status, 200) << exported.body;
  const HttpResponse imported =
      send("POST", path("config/import"), {{"company_id", "klant"}, {"mode", "replace"}, {"data", body_of(exported)}});
  EXPECT_EQ(imported.body, R"({"status":"imported","target_company_id":"klant","mode":"replace"})");
  section("balance_liabilities", "Eigen vermogen", "klant");
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_sections WHERE company_id = 'klant' AND label IN "
                  "('Liquide middelen', 'Eigen vermogen')"),
            2);

  const HttpResponse asset = send("POST", "/api/v1/annual-report/fixed-assets?company_id=klant",
                                  {{"company_id", "klant"},
                                   {"description", "Camera"},
                                   {"purchase_date", "2023-04-15"},
                                   {"purchase_price", "1000.00"},
                                   {"depreciation_years", 3},
                                   {"expense_account_id", "4410"},
                                   {"accumulated_depreciation_account_id", "0410"}});
  ASSERT_EQ(asset.status, 200) << asset.body;
  const HttpResponse posted = client().send(
      "POST", "/api/v1/annual-report/fixed-assets/post-depreciation?company_id=klant&year=2024", as("boss"));
  ASSERT_EQ(posted.status, 200) << posted.body;
  EXPECT_EQ(body_of(posted).value("total_depreciation", ""), "333.33");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'klant' AND account_id IN ('0410', "
                  "'4410') AND amount = '333.33'"),
            2);
}

}  // namespace
}  // namespace brevanto::testing
