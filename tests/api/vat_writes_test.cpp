// Every write of the VAT group changes the company's VAT set-up and needs "ledger.manage" in
// the company it touches; a company named in a body must be one the caller may use.

#include <gtest/gtest.h>

#include "ledger_relations_stack.h"

namespace brevanto::testing {
namespace {

class VatWrites : public MasterDataStack {
 protected:
  VatWrites() {
    const Json high = {{"company_id", "acme"}, {"id", "H"}, {"description", "Hoog"}, {"rate", "21"}};
    EXPECT_EQ(call("POST", "/api/v1/vat/codes?company_id=acme", high).status, 200);
    const Json period = {{"company_id", "acme"}, {"vat_code_id", "H"}, {"rate", "21"}, {"valid_from", "2019-01-01"}};
    EXPECT_EQ(call("POST", "/api/v1/vat/rates?company_id=acme", period).status, 200);
  }
  // What the VAT tables hold, to show that a refusal changed nothing.
  std::string state() const {
    return text("SELECT (SELECT group_concat(id || '=' || rate || '/' || description) FROM vat_codes) || ' ' || "
                "(SELECT COUNT(*) FROM vat_rate_periods) || ' ' || (SELECT COUNT(*) FROM ob_rubriek_mapping) || ' ' || "
                "(SELECT COUNT(*) FROM vat_return_status)")
        .value_or("");
  }
};

struct Write {
  const char* what;
  const char* method;
  std::string target;
  Json body;  // null: no body
};

std::vector<Write> writes(const std::string& company) {
  return {
      {"add a code", "POST", "/api/v1/vat/codes?company_id=acme",
       {{"company_id", company}, {"id", "L"}, {"description", "Laag"}, {"rate", 9}}},
      {"change a code", "PUT", "/api/v1/vat/codes/update?company_id=acme",
       {{"company_id", company}, {"id", "H"}, {"description", "Anders"}, {"rate", 20}}},
      {"add a period", "POST", "/api/v1/vat/rates?company_id=acme",
       {{"company_id", company}, {"vat_code_id", "H"}, {"rate", 22}, {"valid_from", "2025-01-01"}}},
      {"delete a period", "DELETE", "/api/v1/vat/rates/delete?company_id=acme&id=1", nullptr},
      {"delete a code with its periods", "DELETE", "/api/v1/vat/codes/delete?company_id=acme&id=H", nullptr},
      {"save a box", "POST", "/api/v1/vat/ob-mapping?company_id=acme",
       {{"company_id", company}, {"rubriek", "1a"}, {"account_ids", {"8000"}}}},
      {"mark a return filed", "POST", "/api/v1/vat/return-status?company_id=acme",
       {{"company_id", company}, {"fiscal_year", 2024}, {"period_type", "quarter"}, {"period_number", 1}}},
      {"withdraw a mark", "DELETE", "/api/v1/vat/return-status?company_id=acme&fiscal_year=2024&period_type=quarter&"
                                    "period_number=1",
       nullptr},
  };
}

TEST_F(VatWrites, OnlyCallersWithTheLedgerKeyChangeTheVatSetUp) {
  const std::string before = state();
  struct Caller {
    const char* who;
    HeaderList headers;
  };
  // kim is a client of the office (Klant); robot's key belongs to the Api group.
  for (const Caller& caller : {Caller{"kim", as("kim")}, Caller{"robot", with_key(kRobotKey)}}) {
    for (const Write& w : writes("acme")) {
      const HttpResponse r = call(w.method, w.target, w.body, caller.headers);
      EXPECT_EQ(r.status, 400) << caller.who << ": " << w.what;
      EXPECT_EQ(error_of(r), "error.permission_denied / error.permission_denied") << caller.who << ": " << w.what << " " << r.body;
    }
  }
  // A body naming a company bob may not use: refused before the key is asked.
  for (const Write& w : writes("beta")) {
    if (w.body.is_null()) continue;
    const HttpResponse r = call(w.method, w.target, w.body, as("bob"));
    EXPECT_EQ(r.status, 403) << w.what;
    EXPECT_EQ(error_of(r), "error.access_denied / error.access_denied.company") << w.what;
  }
  EXPECT_EQ(state(), before);

  for (const Write& w : writes("acme")) {
    const HttpResponse r = call(w.method, w.target, w.body, as("bob"));
    EXPECT_EQ(r.status, 200) << w.what << " " << r.body;
  }
  EXPECT_EQ(state(), "L=9/Laag 0 1 0");
}

}  // namespace
}  // namespace brevanto::testing
