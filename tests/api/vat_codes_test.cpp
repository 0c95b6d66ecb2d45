/*
 * Drives the VAT code routes over HTTP: create, list, change and delete. The small builders at the
 * top make request bodies, the fixture supplies the accounts these may name, and each test
 * compares the answer with what the tables hold afterwards. Codes belong to a company, so several
 * tests put the same id in two companies to show that an action on one leaves the other alone.
 */
#include <gtest/gtest.h>

#include "ledger/store.h"
#include "ledger_relations_stack.h"

namespace brevanto::testing {
namespace {

// The rate is a Json value, so a test can send it as text, as a number or as something invalid.
Json code(const std::string& id, const Json& rate, const std::string& company = "acme") {
  return {{"company_id", company}, {"id", id}, {"description", "Code " + id}, {"rate", rate}};
}

// Works on its own copy, so the body passed in can be used again unchanged.
Json with_account(Json code, const std::string& field, const std::string& account) {
  code[field] = account;
  return code;
}

class VatCodes : public MasterDataStack {
 protected:
  // Both companies get the two accounts, because a code that names an account outside its
  // company's chart is refused.
  VatCodes() {
    for (const char* company : {"acme", "default"}) {
      for (const char* id : {"1510", "1520"}) {
        ledger::create_account(db.storage,
                               {company, id, "BTW", core::AccountType::Balance, std::nullopt, std::nullopt});
      }
    }
  }
  std::string codes(const std::string& company = "acme") const {
    return get("/api/v1/vat/codes?company_id=" + company).body;
  }
};

TEST_F(VatCodes, TheRateKeepsItsDigitsAsTextOrNumber) {
  Json high = code("H", "21.00");
  high["to_pay_account_id"] = "1510";
  high["to_claim_account_id"] = "1520";
  EXPECT_EQ(call("POST", "/api/v1/vat/codes?company_id=acme", high).body, R"({"status":"created","id":"H"})");
  EXPECT_EQ(call("POST", "/api/v1/vat/codes?company_id=acme", code("L", 9)).status, 200);
  // Parsing 10.0 gives a floating-point value, which is written to the request with its decimal;
  // an integer 10 would not show whether that digit is kept.
  EXPECT_EQ(call("POST", "/api/v1/vat/codes?company_id=acme", code("10", Json::parse("10.0"))).status, 200);

  // By id as text: "10" before "H" before "L".
  EXPECT_EQ(codes(),
            R"([{"company_id":"acme","id":"10","description":"Code 10","rate":"10.0","to_pay_account_id":null,)"
            R"("to_claim_account_id":null},)"
            R"({"company_id":"acme","id":"H","description":"Code H","rate":"21.00","to_pay_account_id":"1510",)"
            R"("to_claim_account_id":"1520"},)"
            R"({"company_id":"acme","id":"L","description":"Code L","rate":"9","to_pay_account_id":null,)"
            R"("to_claim_account_id":null}])");
  // Reads the column itself, so the digits are known to be kept in storage and not just in the
  // answer.
  EXPECT_EQ(text("SELECT group_concat(rate, ' ') FROM (SELECT rate FROM vat_codes ORDER BY id)"), "10.0 21.00 9");
  EXPECT_EQ(codes("default"), "[]");
}

TEST_F(VatCodes, RefusedCodesLeaveTheStoredOnesAlone) {
  ASSERT_EQ(call("POST", "/api/v1/vat/codes?company_id=acme", code("H", "21")).status, 200);
  Json without_rate = code("L", 9);
  without_rate.erase("rate");
  struct Case {
    Json body;
    int status;
    std::string text;  // the start of a plain-text refusal, or the JSON error
  };
  const Case cases[] = {
      {without_rate, 422, "Failed to deserialize the JSON body into the target type: missing field `rate`"},
      {code("L", true), 422, "Failed to deserialize the JSON body into the target type: rate: invalid type"},
      {code("H", "9"), 409, "error.already_exists / Record already exists"},
      // As a booking onto an account outside the chart is refused.
      {with_account(code("L", 9), "to_pay_account_id", "15020"), 400,
       "error.vat.account_missing|field=to_pay_account_id&account_id=15020"},
      {with_account(code("L", 9), "to_claim_account_id", "1510 "), 400,
       "error.vat.account_missing|field=to_claim_account_id&account_id=1510 "},
  };
  for (const Case& c : cases) {
    const HttpResponse r = call("POST", "/api/v1/vat/codes?company_id=acme", c.body);
    EXPECT_EQ(r.status, c.status) << c.body.dump();
    // Refusals come in three shapes: a 409 carries key and message, a 400 a JSON error with its
    // parameters, and a 422 plain text.
    const std::string seen = r.status == 409   ? error_of(r)
                             : r.status == 400 ? body_of(r)["error"].get<std::string>()
                                               : r.body;
    // Cut to the expected length, because the table gives only the start of the plain texts.
    EXPECT_EQ(seen.substr(0, c.text.size()), c.text) << r.body;
  }
  EXPECT_EQ(text("SELECT group_concat(id || '=' || rate) FROM vat_codes"), "H=21");

  // The same id in another company is another code.
  EXPECT_EQ(call("POST", "/api/v1/vat/codes?company_id=default", code("H", "20", "default")).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_codes WHERE id = 'H'"), 2);
}

TEST_F(VatCodes, ChangeReplacesEveryMemberAndCreatesNothing) {
  Json high = code("H", "21");
  high["to_pay_account_id"] = "1510";
  ASSERT_EQ(call("POST", "/api/v1/vat/codes?company_id=acme", high).status, 200);

  // Leaves out the account that was stored, so the NULL below shows that a missing member clears
  // the column and does not keep the old value.
  Json changed = code("H", "21.5");
  changed["description"] = "Hoog tarief";
  EXPECT_EQ(call("PUT", "/api/v1/vat/codes/update?company_id=acme", changed).body, R"({"status":"updated"})");
  EXPECT_EQ(text("SELECT description || '|' || rate || '|' || COALESCE(to_pay_account_id, 'NULL') FROM vat_codes"),
            "Hoog tarief|21.5|NULL");

  // An unknown id is answered like a real change, so only the row count shows that nothing was
  // created.
  EXPECT_EQ(call("PUT", "/api/v1/vat/codes/update?company_id=acme", code("X", 1)).body, R"({"status":"updated"})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_codes"), 1);

  const HttpResponse unknown =
      call("PUT", "/api/v1/vat/codes/update?company_id=acme", with_account(changed, "to_claim_account_id", "1599"));
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(body_of(unknown)["error"], "error.vat.account_missing|field=to_claim_account_id&account_id=1599");
  // The refused change did not reach the row.
  EXPECT_EQ(text("SELECT COALESCE(to_claim_account_id, 'NULL') FROM vat_codes"), "NULL");
}

TEST_F(VatCodes, DeleteTakesThePeriodsAlongAndOnlyOnce) {
  // The same code and period in both companies: a delete that looked at the id alone would also
  // remove those of default.
  for (const char* company : {"acme", "default"}) {
    const std::string query = std::string("?company_id=") + company;
    ASSERT_EQ(call("POST", "/api/v1/vat/codes" + query, code("H", "21", company)).status, 200);
    const Json period = {{"company_id", company}, {"vat_code_id", "H"}, {"rate", 19}, {"valid_from", "2012-10-01"}};
    ASSERT_EQ(call("POST", "/api/v1/vat/rates" + query, period).status, 200);
  }

  EXPECT_EQ(call("DELETE", "/api/v1/vat/codes/delete?company_id=acme&id=H").body, R"({"status":"deleted"})");
  EXPECT_EQ(get("/api/v1/vat/rates?company_id=acme").body, R"({"items":[]})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM vat_rate_periods WHERE company_id = 'default'"), 1);
  EXPECT_NE(codes("default").find(R"("id":"H")"), std::string::npos);

  // Deleting again and leaving out the id give the same 404, so a missing id is treated as a code
  // that does not exist.
  for (const char* target : {"/api/v1/vat/codes/delete?company_id=acme&id=H", "/api/v1/vat/codes/delete?company_id=acme"}) {
    const HttpResponse again = call("DELETE", target);
    EXPECT_EQ(again.status, 404) << target;
    EXPECT_EQ(body_of(again)["error_key"], "error.not_found") << target;
    EXPECT_EQ(body_of(again)["error_params"]["entity"], "VatCode") << target;
  }
}

TEST_F(VatCodes, ABlankCompanyIsTheCallersOwn) {
  add_api_key(db.storage, "key-bob", "bobkey-0123456789", "bob", "acme");
  // The body holds only a space and the query names no company, so the code lands in default, the
  // company of the caller that call uses when no key is given.
  EXPECT_EQ(call("POST", "/api/v1/vat/codes", code("D", "21", " ")).status, 200);
  // Here the body's company is empty, and the code lands in acme, the company of bob's key.
  EXPECT_EQ(call("POST", "/api/v1/vat/codes?company_id=acme", code("K", "21", ""), with_key("bobkey-0123456789")).status,
            200);
  EXPECT_EQ(text("SELECT group_concat(company_id || ':' || id) FROM (SELECT * FROM vat_codes ORDER BY id)"),
            "default:D,acme:K");
}

}  // namespace
}  // namespace brevanto::testing
