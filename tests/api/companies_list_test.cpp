// The companies a caller sees: the list and one company.

#include <gtest/gtest.h>

#include "companies_stack.h"

namespace brevanto::testing {
namespace {

using Ids = std::vector<std::string>;

// Reads the list of companies and single companies over HTTP, and checks who sees what and in
// which order. Tests add companies and settings to the stack's own acme, beta and default, then
// compare ids or whole bodies. The list leaves out what a caller may not see and still answers
// 200, while reading one company answers with an error. start(true) switches to single-user mode,
// which lifts these limits, so it comes after the checks that need them.
class CompaniesList : public CompaniesStack {};

TEST_F(CompaniesList, WhoSeesWhichCompanies) {
  struct Case {
    const char* caller;
    HeaderList headers;
    Ids ids;
  };
  const std::vector<Case> cases = {
      {"administrator", as("boss"), {"acme", "beta", "default", "system-cased"}},
      // An Admin group of one company opens no other: without links, "default" alone.
      {"administrator of another company", as("otto"), {"default"}},
      {"user linked to two companies", as("bea"), {"acme", "beta"}},
      {"user without links", as("nora"), {"default"}},
      {"API key", kAcmeKey, {}},
  };
  // Added before the first request, so the administrator's row in the table above already counts
  // on it.
  add_company("system-cased", "System");  // only the exact id "system" is hidden
  for (const Case& c : cases) {
    // The list passes the company gate whatever company the query names.
    const HttpResponse reply = get("/api/v1/companies?company_id=acme", c.headers);
    ASSERT_EQ(reply.status, 200) << c.caller << ": " << reply.body;
    EXPECT_EQ(ids_of(reply), c.ids) << c.caller;
  }
  // A caller without companies gets an empty list, not an error and not a missing "items".
  EXPECT_EQ(get("/api/v1/companies?company_id=acme", kAcmeKey).body, R"({"items":[]})");

  // The same key that just saw nothing now gets all four companies.
  start(true);  // single-user mode: never narrowed
  EXPECT_EQ(ids_of(get("/api/v1/companies?company_id=acme", kAcmeKey)),
            (Ids{"acme", "beta", "default", "system-cased"}));
}

TEST_F(CompaniesList, RealCompaniesByNameThenScenarios) {
  add_company("b", "beta");
  add_company("a", "Alpha");
  add_company("s", "aaa", true);
  add_company("SYSTEM", "Hoofdletters");
  // Upper case before lower case; scenarios after every real company.
  const Json items = body_of(get("/api/v1/companies"))["items"];
  // Names are compared byte by byte: "beta" (id b) comes after "Mijn Administratie" (id default)
  // because lower case follows upper case. The scenario "aaa" would come before "beta" by name, so
  // its last place is due to the scenario rule. The id "SYSTEM" is listed, as only the lower-case
  // one is hidden.
  EXPECT_EQ(ids_of(get("/api/v1/companies")), (Ids{"acme", "a", "beta", "SYSTEM", "default", "b", "s"}));
  // Stops the test here if the size is wrong, as items[1] and items[6] are read below.
  ASSERT_EQ(items.size(), 7u);
  // A company created with only an id and a name.
  const Json& alpha = items[1];
  // created_at is copied from the reply, since its value is set when the row is made.
  EXPECT_EQ(alpha.dump(), Json({{"id", "a"},
                                {"name", "Alpha"},
                                {"created_at", alpha["created_at"]},
                                {"parent_company_id", nullptr},
                                {"is_scenario", false},
                                {"scenario_label", nullptr},
                                {"workflow_status", "active"},
                                {"workflow_status_at", nullptr},
                                {"workflow_note", nullptr}})
                              .dump());
  EXPECT_TRUE(items[6]["is_scenario"].get<bool>());
}

TEST_F(CompaniesList, ReadingOneCompany) {
  storage::execute(*db.storage.acquire(),
                   "UPDATE companies SET tax_ident = 'NL001B01', city = 'Delft' WHERE id = 'acme'");
  set_setting("acme", "company_kvk", "12345678");
  set_setting("beta", "company_kvk", "");
  // The number comes from the company_kvk setting and the rest from the companies row. Columns
  // without a value are written as null, not left out.
  EXPECT_EQ(get("/api/v1/companies/acme").body,
            R"({"id":"acme","name":"Acme BV","tax_ident":"NL001B01","tax_registration_country":"NL",)"
            R"("street":null,"city":"Delft","postal_code":null,"country":"NL","created_at":")" +
                *text("SELECT created_at FROM companies WHERE id = 'acme'") + R"(","kvk_number":"12345678"})");
  EXPECT_TRUE(body_of(get("/api/v1/companies/beta"))["kvk_number"].is_null()) << "an empty number reads as none";
  // Beta still has its empty setting, so a fall-back would show up as 99999999 instead of null.
  set_setting("default", "company_kvk", "99999999");
  EXPECT_TRUE(body_of(get("/api/v1/companies/beta"))["kvk_number"].is_null()) << "no fall-back to default";

  struct Case {
    std::string target;
    HeaderList headers;
    std::string outcome;
  };
  add_company("System", "Hoofdletter");
  // The company in the path is the one read; the one in the query is separate. For an unknown id
  // the administrator gets 404 but kees gets the same 400 as for a company that exists, so the
  // answer does not tell him which ids are in use.
  const std::vector<Case> cases = {
      {"/api/v1/companies/system", as("boss"), "404 error.not_found"},
      {"/api/v1/companies/System", as("boss"), "200"},
      {"/api/v1/companies/nope", as("boss"), "404 error.not_found"},
      {"/api/v1/companies/beta?company_id=acme", as("bea"), "200"},
      {"/api/v1/companies/default?company_id=acme", as("bea"), "400 error.permission_denied"},
      {"/api/v1/companies/acme", as("nora"), "400 error.permission_denied"},
      {"/api/v1/companies/default", as("nora"), "200"},
      // An Admin group of one company opens that one, not another.
      {"/api/v1/companies/acme?company_id=acme", as("otto"), "200"},
      {"/api/v1/companies/beta?company_id=acme", as("otto"), "400 error.permission_denied"},
      // Refused before the row is looked for.
      {"/api/v1/companies/nope?company_id=acme", as("kees"), "400 error.permission_denied"},
      {"/api/v1/companies/acme?company_id=acme", kAcmeKey, "400 error.unauthorized"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = get(c.target, c.headers);
    // Success is the bare status; a refusal adds its error key, and a reply without that key gives
    // an empty one instead of throwing.
    const std::string outcome =
        reply.status == 200 ? "200" : std::to_string(reply.status) + " " + body_of(reply).value("error_key", "");
    EXPECT_EQ(outcome, c.outcome) << c.target;
  }
  start(true);
  EXPECT_EQ(get("/api/v1/companies/beta?company_id=acme", kAcmeKey).status, 200);
}

TEST_F(CompaniesList, FixedPathsBeforeACompanyId) {
  // Both ids equal a fixed path segment, so the routes compete for the same URL.
  add_company("dashboard", "Dashboard BV");
  add_company("purge", "Purge BV");
  const Json dashboard = body_of(get("/api/v1/companies/dashboard"));
  EXPECT_TRUE(dashboard.contains("as_of")) << dashboard.dump();
  // The fixed path wins even for a method it does not take: GET answers 405 and does not fall back
  // to the company with id "purge".
  EXPECT_EQ(get("/api/v1/companies/purge").status, 405);
  EXPECT_EQ(get("/api/v1/companies/dashboard", as("nora")).status, 200) << "the gate lets the dashboard through";
  EXPECT_EQ(send("DELETE", "/api/v1/companies/acme", Json::object()).status, 405);
}

}  // namespace
}  // namespace brevanto::testing
