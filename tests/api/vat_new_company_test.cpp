// VAT in a company made at run time: its creator keeps the codes, their rate periods and the
// return's box mapping there at once.

#include <gtest/gtest.h>

#include "journals_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

// The company and its accounts are made first, since the code in the test refers to 1510 and 1520
// and the box to 8000.
class VatNewCompany : public JournalsStack {
 protected:
  VatNewCompany() {
    create_company_as_boss(client(), "klant", "Klant BV");
    add_accounts_as_boss(client(), "klant", {"1510", "1520", "8000"});
  }
};

TEST_F(VatNewCompany, ItsCreatorKeepsCodesRatesAndTheBoxMappingThere) {
  const HttpResponse code = send("POST", "/api/v1/vat/codes?company_id=klant",
                                 {{"company_id", "klant"},
                                  {"id", "H"},
                                  {"description", "Hoog"},
                                  {"rate", "21"},
                                  {"to_pay_account_id", "1510"},
                                  {"to_claim_account_id", "1520"}});
  ASSERT_EQ(code.status, 200) << code.body;
  // A rate period that differs from the code's own 21, so the lookup below can tell them apart:
  // 2025-02-01 falls after valid_from and must give 22. An answer of 21 would mean the period was
  // ignored.
  const HttpResponse rate =
      send("POST", "/api/v1/vat/rates?company_id=klant",
           {{"company_id", "klant"}, {"vat_code_id", "H"}, {"rate", "22"}, {"valid_from", "2025-01-01"}});
  EXPECT_EQ(rate.body, R"({"status":"saved"})");
  EXPECT_EQ(
      body_of(get("/api/v1/vat/rates/effective?company_id=klant&vat_code_id=H&date=2025-02-01")).value("rate", ""),
      "22");
  const HttpResponse box = send("POST", "/api/v1/vat/ob-mapping?company_id=klant",
                                {{"company_id", "klant"}, {"rubriek", "1a"}, {"account_ids", {"8000"}}});
  EXPECT_EQ(box.body, R"({"status":"saved","rubriek":"1a","accounts":1})");
  // The box was saved without a description, which is listed as an empty string rather than null
  // or a missing key.
  EXPECT_EQ(get("/api/v1/vat/ob-mapping?company_id=klant").body,
            R"({"items":[{"rubriek":"1a","account_ids":["8000"],"description":""}]})");
  // Saving for "klant" must leave no code in "acme"; a handler that ignored the company in the
  // request could still pass the replies above.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_codes WHERE company_id = 'acme'"), 0);
}

}  // namespace
}  // namespace brevanto::testing
