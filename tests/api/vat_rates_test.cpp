#include <gtest/gtest.h>

#include "ledger_relations_stack.h"

namespace brevanto::testing {
namespace {

// Codes H (own rate 21.00) and L (own rate 9) of "acme".
class VatRates : public MasterDataStack {
 protected:
  VatRates() {
    for (const auto& [id, rate] : {std::pair{"H", "21.00"}, std::pair{"L", "9"}}) {
      const Json body = {{"company_id", "acme"}, {"id", id}, {"description", id}, {"rate", rate}};
      EXPECT_EQ(call("POST", "/api/v1/vat/codes?company_id=acme", body).status, 200);
    }
  }

  HttpResponse add(const std::string& code, const Json& rate, const std::string& from, const Json& to = nullptr,
                   const std::string& company = "acme") const {
    Json body = {{"company_id", company}, {"vat_code_id", code}, {"rate", rate}, {"valid_from", from}};
    if (!to.is_null()) body["valid_to"] = to;
    return call("POST", "/api/v1/vat/rates?company_id=" + company, body);  // the company the body writes
  }
  std::string effective(const std::string& code, const std::string& date) const {
    const HttpResponse r = get("/api/v1/vat/rates/effective?company_id=acme&vat_code_id=" + code + "&date=" + date);
    return r.status == 200 ? r.body : std::to_string(r.status) + " " + error_of(r);
  }
};

TEST_F(VatRates, TheRateInForceOnADate) {
  for (const HttpResponse& r : {add("H", "21", "2024-01-01", "2024-12-31"), add("H", 22, "2025-01-01"),
                                add("L", 19, "2020-01-01"), add("L", "9", "2023-01-01", "2023-06-30")}) {
    EXPECT_EQ(r.body, R"({"status":"saved"})");
  }
  struct Case {
    std::string code;
    std::string date;
    std::string reply;
  };
  const Case cases[] = {
      {"H", "2024-12-31",
       R"({"vat_code_id":"H","date":"2024-12-31","rate":"21","valid_from":"2024-01-01","valid_to":"2024-12-31"})"},
      {"H", "2025-01-01", R"({"vat_code_id":"H","date":"2025-01-01","rate":"22","valid_from":"2025-01-01","valid_to":null})"},
      {"L", "2023-03-01",
       R"({"vat_code_id":"L","date":"2023-03-01","rate":"9","valid_from":"2023-01-01","valid_to":"2023-06-30"})"},
      {"L", "2023-07-01", R"({"vat_code_id":"L","date":"2023-07-01","rate":"19","valid_from":"2020-01-01","valid_to":null})"},
      // Before every period: the code's own rate, and no valid_to member.
      {"H", "2023-12-31", R"({"vat_code_id":"H","date":"2023-12-31","rate":"21.00","valid_from":"fallback"})"},
      {"X", "2024-06-01", "404 error.not_found / VatCode 'X' not found"},
  };
  for (const Case& c : cases) EXPECT_EQ(effective(c.code, c.date), c.reply) << c.code << " " << c.date;

  EXPECT_EQ(get("/api/v1/vat/rates/effective?company_id=acme&vat_code_id=H").status, 400);
}

TEST_F(VatRates, ListedByCodeNewestFirstWithTheirTextsAsStored) {
  add("L", "9.00", "2019-01-01", "2023-12-31");
  add("H", 21.0, "2019-01-01");
  add("L", 9, "2024-01-01");
  EXPECT_EQ(get("/api/v1/vat/rates?company_id=acme").body,
            R"({"items":[{"id":2,"company_id":"acme","vat_code_id":"H","rate":"21.0","valid_from":"2019-01-01",)"
            R"("valid_to":null,"description":null},)"
            R"({"id":3,"company_id":"acme","vat_code_id":"L","rate":"9","valid_from":"2024-01-01","valid_to":null,)"
            R"("description":null},)"
            R"({"id":1,"company_id":"acme","vat_code_id":"L","rate":"9.00","valid_from":"2019-01-01",)"
            R"("valid_to":"2023-12-31","description":null}]})");
  EXPECT_EQ(body_of(get("/api/v1/vat/rates?company_id=acme&vat_code_id=L"))["items"].size(), 2u);
  EXPECT_EQ(get("/api/v1/vat/rates?company_id=acme&vat_code_id=").body, R"({"items":[]})");
}

TEST_F(VatRates, RefusedPeriodsStoreNothing) {
  struct Case {
    HttpResponse reply;
    int status;
    std::string text;  // the start of a plain-text refusal, or the JSON error
  };
  const Case cases[] = {
      {add("H", "21", "2024-02-30"), 422, "Failed to deserialize the JSON body into the target type: valid_from: "},
      {add("H", "21", "2024-01-01", "2024-13-01"), 422,
       "Failed to deserialize the JSON body into the target type: valid_to: "},
      {add("X", "21", "2024-01-01"), 400, "error.invalid_reference / "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reply.status, c.status) << c.reply.body;
    const std::string seen = c.reply.status == 400 ? error_of(c.reply) : c.reply.body;
    EXPECT_EQ(seen.substr(0, c.text.size()), c.text) << c.reply.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_rate_periods"), 0);
}

TEST_F(VatRates, ADeleteTouchesOnlyThePeriodsOfItsCompany) {
  const Json code = {{"company_id", "default"}, {"id", "H"}, {"description", "H"}, {"rate", "20"}};
  ASSERT_EQ(call("POST", "/api/v1/vat/codes", code).status, 200);
  add("H", "19", "2012-10-01", nullptr, "default");  // id 1, of "default"
  add("H", "21", "2019-01-01");                      // id 2, of "acme"

  // Another company's period, no id and an unknown id: not found.
  for (const char* target : {"/api/v1/vat/rates/delete?company_id=acme&id=1", "/api/v1/vat/rates/delete?company_id=acme",
                             "/api/v1/vat/rates/delete?company_id=acme&id=99"}) {
    const HttpResponse missing = call("DELETE", target);
    EXPECT_EQ(missing.status, 404) << target;
    EXPECT_EQ(body_of(missing).value("error_key", ""), "error.not_found") << target;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_rate_periods"), 2);
  EXPECT_EQ(call("DELETE", "/api/v1/vat/rates/delete?company_id=acme&id=%2B2").body, R"({"status":"deleted"})");
  EXPECT_EQ(text("SELECT group_concat(company_id) FROM vat_rate_periods"), "default");
  EXPECT_EQ(call("DELETE", "/api/v1/vat/rates/delete?company_id=acme&id=x").status, 400);
}

}  // namespace
}  // namespace brevanto::testing
