// The annual report of a company made at run time: its creator takes over another company's
// configuration, adds a section, registers a fixed asset and books its depreciation there at
// once. An asset that cost less than nothing is refused on every road into the register.

#include <gtest/gtest.h>

#include "annual_report_layout_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

// Sets up a company through the API during the test and works with its annual report. The
// constructor makes the company first and then gives it a journal and the two accounts that the
// depreciation needs. One test follows the normal path from a copied configuration to booked
// depreciation, the other sends negative purchase prices by creation, update and import. After a
// refusal the tables are read to see that nothing changed.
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
  // The exported document is passed on unchanged as data, and the query and the body both name the
  // receiving company.
  const HttpResponse imported =
      send("POST", path("config/import", "company_id=klant"), {{"company_id", "klant"}, {"mode", "replace"}, {"data", body_of(exported)}});
  EXPECT_EQ(imported.body, R"({"status":"imported","target_company_id":"klant","mode":"replace"})");
  section("balance_liabilities", "Eigen vermogen", "klant");
  // Counts the imported section and the one added afterwards, so a copied configuration can be
  // extended by hand.
  EXPECT_EQ(count("SELECT COUNT(*) FROM annual_report_sections WHERE company_id = 'klant' AND label IN "
                  "('Liquide middelen', 'Eigen vermogen')"),
            2);

  // 1000.00 over three years is 333.33 a year after rounding to cents. The purchase was in April
  // 2023, so 2024 is charged as a full year.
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
  // Both sides of the entry must carry the rounded amount, one line for each of the two accounts.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE company_id = 'klant' AND account_id IN ('0410', "
                  "'4410') AND amount = '333.33'"),
            2);
}

TEST_F(AnnualReportNewCompany, ANegativePurchasePriceIsRefusedNamingIt) {
  const std::string assets = "/api/v1/annual-report/fixed-assets";
  const Json camera = {{"company_id", "klant"}, {"description", "Camera"}, {"purchase_date", "2024-04-15"}};
  // Each call starts from a fresh copy of camera, so the prices of earlier requests do not carry
  // over.
  const auto priced = [&](const std::string& price) {
    Json body = camera;
    body["purchase_price"] = price;
    return body;
  };
  // The refusal has to name the field at fault. The import further down gives the same field with
  // its place in the document.
  const Json named = {{"field", "purchase_price"}};
  const HttpResponse negative = send("POST", assets + "?company_id=klant", priced("-1000.00"));
  EXPECT_EQ(negative.status, 422) << negative.body;
  EXPECT_EQ(body_of(negative)["error_params"], named);
  EXPECT_EQ(count("SELECT COUNT(*) FROM fixed_assets WHERE company_id = 'klant'"), 0);

  // Zero is the lowest price accepted. This also leaves a stored asset for the update below.
  const HttpResponse free = send("POST", assets + "?company_id=klant", priced("0"));
  ASSERT_EQ(free.status, 200) << free.body;
  const std::string id = body_of(free)["id"];
  // One cent below zero is enough for a refusal.
  const HttpResponse changed =
      send("PUT", assets + "/update?company_id=klant",
           {{"company_id", "klant"}, {"id", id}, {"purchase_price", "-0.01"}});
  EXPECT_EQ(changed.status, 422) << changed.body;
  EXPECT_EQ(body_of(changed)["error_params"], named);
  // The price sent as 0 is stored as 0.00, and the refused update has not touched it.
  EXPECT_EQ(text("SELECT purchase_price FROM fixed_assets WHERE id = '" + id + "'"), "0.00");

  // A configuration document carries assets too.
  Json cheap = priced("5.00"), negative_too = priced("-5.00");
  // Assets in a document carry their own ids, unlike those sent to the create route above.
  cheap["id"] = "fa-1";
  negative_too["id"] = "fa-2";
  const Json document = {{"fixed_assets", Json::array({cheap, negative_too})}};
  const HttpResponse imported =
      send("POST", path("config/import", "company_id=klant"), {{"company_id", "klant"}, {"mode", "merge"}, {"data", document}});
  EXPECT_EQ(imported.status, 422) << imported.body;
  // The index counts from zero, so [1] is the second asset, the one with the negative price.
  EXPECT_EQ(body_of(imported)["error_params"], Json({{"field", "fixed_assets[1].purchase_price"}}));
  // The one row is the free camera from before. The valid fa-1 was not stored either, so one bad
  // asset stops the import of both.
  EXPECT_EQ(count("SELECT COUNT(*) FROM fixed_assets WHERE company_id = 'klant'"), 1);
}

}  // namespace
}  // namespace brevanto::testing
