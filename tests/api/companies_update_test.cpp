// An administrator changes a company's master data and its chamber-of-commerce number.

#include <gtest/gtest.h>

#include "companies_stack.h"

namespace brevanto::testing {
namespace {

// Changes companies through the update route and reads the result back as one line of text that
// holds all the columns plus the chamber-of-commerce number. The constructor puts acme into a
// known state, and a test that sends several updates calls reset() again before each. The first
// test covers what each member does when it is blank, null, padded or absent. The others check
// that a refused or held update leaves that line as it was and writes no audit row of the
// handler's own.
class CompanyUpdate : public CompaniesStack {
 protected:
  CompanyUpdate() { reset(); }

  // acme with every column filled and chamber-of-commerce number 111.
  void reset() {
    storage::execute(*db.storage.acquire(),
                     "UPDATE companies SET name = 'Acme BV', tax_ident = 'NL1', street = 'Markt 1', city = 'Delft', "
                     "postal_code = '2611 AA', tax_registration_country = 'NL', country = 'NL' WHERE id = 'acme'");
    // The number is a setting and no column of companies, so the UPDATE above cannot restore it.
    set_setting("acme", "company_kvk", "111");
  }
  HttpResponse update(const std::string& id, const Json& body, const HeaderList& headers = as("boss")) const {
    return send("PUT", "/api/v1/companies/" + id, body, headers);
  }
  // name|tax_ident|street|city|postal_code|tax_registration_country|country|kvk, NULL as "-".
  std::string acme() const {
    // Columns that may be NULL are wrapped, as a single NULL would turn the whole joined text into
    // NULL. The number can end the line in three ways: digits, "-" when there is no setting, and
    // nothing at all when the setting is an empty text.
    return *text(
        "SELECT name || '|' || IFNULL(tax_ident, '-') || '|' || IFNULL(street, '-') || '|' || IFNULL(city, '-') || "
        "'|' || IFNULL(postal_code, '-') || '|' || tax_registration_country || '|' || country || '|' || "
        "IFNULL((SELECT value FROM settings WHERE company_id = 'acme' AND key = 'company_kvk'), '-') "
        "FROM companies WHERE id = 'acme'");
  }
};

TEST_F(CompanyUpdate, TrimmingAndTheRulesOfEachMember) {
  struct Case {
    Json body;
    std::string row;
    std::string audit_details;  // of the route's own audit row
  };
  const std::string unchanged = "Acme BV|NL1|Markt 1|Delft|2611 AA|NL|NL|111";
  // Null or absent keeps the old value for every member tried here. A blank text differs by
  // member: it keeps name and both countries, clears tax_ident, city and postal_code to NULL, and
  // stores the number as an empty text. Other values are trimmed, so " 87654321 " becomes
  // 87654321. "Name" with a capital is an unknown member and is ignored, even with a number as its
  // value. The audit details hold the new name, or NULL when none was set.
  const std::vector<Case> cases = {
      {Json::object(), unchanged, "NULL"},
      {{{"name", "   "}}, unchanged, "NULL"},
      {{{"name", "  Acme Holding "}}, "Acme Holding|NL1|Markt 1|Delft|2611 AA|NL|NL|111", "Acme Holding"},
      {{{"tax_ident", ""}}, "Acme BV|-|Markt 1|Delft|2611 AA|NL|NL|111", "NULL"},
      {{{"tax_ident", "  "}, {"street", nullptr}}, "Acme BV|-|Markt 1|Delft|2611 AA|NL|NL|111", "NULL"},
      {{{"tax_ident", nullptr}}, unchanged, "NULL"},
      {{{"street", " Kerkstraat 2 "}, {"city", ""}, {"postal_code", " "}},
       "Acme BV|NL1|Kerkstraat 2|-|-|NL|NL|111", "NULL"},
      {{{"country", ""}, {"tax_registration_country", " "}}, unchanged, "NULL"},
      {{{"country", " BE "}, {"tax_registration_country", "DE"}}, "Acme BV|NL1|Markt 1|Delft|2611 AA|DE|BE|111",
       "NULL"},
      {{{"kvk_number", ""}}, "Acme BV|NL1|Markt 1|Delft|2611 AA|NL|NL|", "NULL"},
      {{{"kvk_number", " 87654321 "}, {"Name", 5}}, "Acme BV|NL1|Markt 1|Delft|2611 AA|NL|NL|87654321", "NULL"},
  };
  for (const Case& c : cases) {
    // Without this a case would start from what the one before it left behind.
    reset();
    // The check below expects exactly one row, so those of earlier cases have to go.
    storage::execute(*db.storage.acquire(), "DELETE FROM audit_log");
    const HttpResponse reply = update("acme", c.body);
    EXPECT_EQ(reply.body, R"({"status":"updated","id":"acme"})") << c.body.dump();
    EXPECT_EQ(acme(), c.row) << c.body.dump();
    EXPECT_EQ(handler_audit_rows(), std::vector<std::string>{"acme|update|acme|" + c.audit_details}) << c.body.dump();
  }
  // A company without the setting gets one only when a number is sent.
  update("beta", {{"city", "Ede"}});
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE company_id = 'beta' AND key = 'company_kvk'"), 0);
}

TEST_F(CompanyUpdate, Refusals) {
  struct Case {
    std::string id;
    Json body;
    HeaderList headers;
    int status;
    std::string key;
  };
  // The reserved id is matched in any case, as "SyStEm" shows. The last case has a number for the
  // name and gets 422 without an error_key, hence the empty key.
  const std::vector<Case> cases = {
      {"system", {{"name", "X"}}, as("boss"), 400, "error.company.reserved_system"},
      {"SyStEm", {{"name", "X"}}, as("boss"), 400, "error.company.reserved_system"},
      {"nope", {{"name", "X"}}, as("boss"), 404, "error.not_found"},
      {"acme", {{"name", "X"}}, as("bea"), 403, "error.access_denied"},
      {"acme", {{"name", "X"}}, kAcmeKey, 401, "error.auth.invalid_session"},
      {"acme", {{"name", 5}}, as("boss"), 422, ""},
  };
  for (const Case& c : cases) {
    // The query says acme even when the path says system or nope, so the id in the path is what
    // decides those cases.
    const HttpResponse reply = send("PUT", "/api/v1/companies/" + c.id + "?company_id=acme", c.body, c.headers);
    const Json body = body_of(reply);
    EXPECT_EQ(reply.status, c.status) << c.id << " " << reply.body;
    EXPECT_EQ(body.is_object() ? body.value("error_key", "") : "", c.key) << c.id;
  }
  // Still the state the constructor made, after all the refusals.
  EXPECT_EQ(acme(), "Acme BV|NL1|Markt 1|Delft|2611 AA|NL|NL|111");
  EXPECT_TRUE(handler_audit_rows().empty());
}

TEST_F(CompanyUpdate, AHeldUpdateChangesNothing) {
  add_company_rule("update", "hard");
  const Json reply = body_of(update("acme", {{"name", " Nieuw "}, {"tax_ident", "  NL9 "}, {"kvk_number", "222"}}));
  // The checks below need the pending_change_id of this reply, so the test stops here if the
  // update was not held.
  ASSERT_EQ(reply.value("status", ""), "pending_approval") << reply.dump();
  EXPECT_EQ(acme(), "Acme BV|NL1|Markt 1|Delft|2611 AA|NL|NL|111");
  EXPECT_TRUE(handler_audit_rows().empty());
  // The stored change has the name already trimmed, while tax_ident keeps its blanks. Members that
  // were not sent are written as null, which the update rules read as "leave unchanged".
  EXPECT_EQ(text("SELECT entity_id || ' ' || payload_json FROM pending_changes WHERE id = '" +
                 reply["pending_change_id"].get<std::string>() + "'"),
            R"(acme {"id":"acme","name":"Nieuw","tax_ident":"  NL9 ","tax_registration_country":null,"street":null,)"
            R"("city":null,"postal_code":null,"country":null,"kvk_number":"222"})");
}

}  // namespace
}  // namespace brevanto::testing
