// Every group of write routes asks for the catalogue key of its area: a client of the office
// (system group Klant) is refused by the permission guard, while the accountant (Boekhouder)
// passes, or an administrator where the key is installation-wide or withheld from accountants.
// (Approval decisions are no area of keys: the request's group decides, see tests/approvals.)

#include <gtest/gtest.h>

#include "fixtures.h"
#include "journals_stack.h"

namespace brevanto::testing {
namespace {

// kees: Klant of "acme" and "default", linked to both, so that the authentication layer lets
// him through to the routes and only the permission decides.
class WritePermissions : public JournalsStack {
 protected:
  WritePermissions() {
    const auto& s = db.storage;
    testing::add_user(s, "kees");
    add_session(s, "s-kees", "kees");
    // Both companies are needed because some targets below, such as those for currencies and
    // users, name no company, and a guard may then judge the session in "default".
    for (const char* company : {"acme", "default"}) {
      join_group(s, "kees", company, "Klant");
      link_company(s, "kees", company);
    }
    // 4010 is there for the changed booking to move to. 8000 is left out on purpose, since the
    // case for accounts creates it.
    add_accounts({"1300", "4000", "4010"});
    // Bookings 1 to 3, to change, reverse and delete.
    for (const char* date : {"2024-03-10", "2024-03-11", "2024-03-12"}) {
      // The cases address these bookings by number, so the order of the dates matters: 1 is
      // changed, 2 reversed and 3 deleted. With a booking for each, no case works on what another
      // has altered.
      book_created(booking(date, {{"4000", "Debit", "10"}, {"1300", "Credit", "10"}}));
    }
  }
  HttpResponse call(const std::string& method, const std::string& target, const Json& body,
                    const HeaderList& headers) const {
    // A null body sends the request without one, whereas an empty object, as in the purge, is
    // still sent as a body. The cases write nullptr where a route takes all it needs from the
    // target.
    if (body.is_null()) return client().send(method, target, headers);
    return send(method, target, body, headers);
  }
};

std::string error_key(const HttpResponse& reply) {
  const Json body = body_of(reply);
  // A reply that is no object, or has no error_key, gives an empty string, which
  // refused_by_guard() doesn't take for a refusal.
  return body.is_object() ? body.value("error_key", "") : "";
}

// What the permission guards answer: "error.permission_denied", or the 403 of the guards that
// judge a session in company "default".
bool refused_by_guard(const HttpResponse& reply) {
  // Status and key must both fit. A 400 with another key comes from behind the guard, which is why
  // the rate download and the test e-mail may answer their passer with 400 and still count as let
  // through.
  const std::string key = error_key(reply);
  return (reply.status == 400 && key == "error.permission_denied") ||
         (reply.status == 403 && key == "error.access_denied");
}

TEST_F(WritePermissions, AClientIsRefusedAndTheRightColleaguePasses) {
  // Both sides go from 10 to 12 so that the booking stays in balance, and the debit moves from
  // 4000 to 4010.
  Json changed = booking("2024-03-10", {{"4010", "Debit", "12"}, {"1300", "Credit", "12"}}, "gewijzigd");
  changed["id"] = 1;
  // The approver is given by the id of the group, looked up within acme, as the name Boekhouder
  // alone doesn't say which company's group is meant.
  const Json rule = {{"name", "Grote bedragen"},
                     {"trigger", {{"type", "amount_over"}, {"amount", "1000"}, {"side", "debit"}}},
                     {"approver_group_id", group_of("acme", "Boekhouder")},
                     {"mode", "soft"}};
  struct Case {
    const char* area;
    const char* method;
    std::string target;
    Json body;  // null: no body
    const char* passer;
    int status;  // the passer's answer; a failure after the guard is fine, a refusal is not
  };
  // The cases share one database, so their order counts. The change, reversal and deletion of
  // March bookings stand before the close of period 3, and the purge stands last because nearly
  // all others address acme. The deletions of "none", "p9" and 999 aim at things that were never
  // made: their 404 shows that the passer got beyond the guard without anything having to be set
  // up first.
  const Case cases[] = {
      {"postings", "POST", "/api/v1/journals/book?company_id=acme",
       booking("2024-04-01", {{"4000", "Debit", "5"}, {"1300", "Credit", "5"}}), "bea", 200},
      {"changes", "PUT", "/api/v1/transactions/update?company_id=acme", changed, "bea", 200},
      {"reversals", "POST", "/api/v1/transactions/reverse?company_id=acme", {{"company_id", "acme"}, {"id", 2}}, "bea",
       200},
      {"deletions (withheld from accountants)", "DELETE", "/api/v1/transactions/delete?company_id=acme&id=3", nullptr,
       "boss", 200},
      {"journals", "POST", "/api/v1/journals?company_id=acme",
       {{"company_id", "acme"}, {"id", "KAS"}, {"description", "Kas"}, {"journal_type", "Cash"}}, "bea", 200},
      {"fiscal periods", "POST", "/api/v1/periods?company_id=acme&year=2024", nullptr, "bea", 200},
      {"period closes", "POST", "/api/v1/periods/close?company_id=acme&year=2024&period=3", nullptr, "bea", 200},
      {"accounts", "POST", "/api/v1/ledger?company_id=acme",
       {{"company_id", "acme"}, {"id", "8000"}, {"description", "Omzet"}, {"account_type", "ProfitLoss"}}, "bea", 200},
      {"relations", "POST", "/api/v1/relations?company_id=acme",
       {{"company_id", "acme"},
        {"id", "R1"},
        {"name", "Bakkerij De Zon"},
        {"tax_registration_country", "NL"},
        {"street_address", {{"street", "Markt 1"}, {"city", "Delft"}, {"postal_code", "2611 GS"}, {"country", "NL"}}},
        {"bank_accounts", Json::array()}},
       "bea", 200},
      {"approval rules", "POST", "/api/v1/approvals/rules/create?company_id=acme", rule, "bea", 200},
      {"currencies", "POST", "/api/v1/currency/currencies", {{"code", "CHF"}, {"name", "Zwitserse frank"}}, "boss",
       200},
      {"exchange rates", "POST", "/api/v1/currency/rates",
       {{"from_currency", "USD"}, {"rate", "0.9"}, {"date", "2024-01-01"}}, "boss", 200},
      {"rate downloads (refused after the guard: no request leaves)", "POST", "/api/v1/currency/fetch?provider=ecb",
       nullptr, "boss", 400},
      {"booking templates", "POST", "/api/v1/templates?company_id=acme",
       {{"company_id", "acme"}, {"name", "Huur"}, {"journal_id", "MEMO"}, {"lines", Json::array()}}, "bea", 200},
      {"template runs", "POST", "/api/v1/templates/run-recurring?company_id=acme", {{"company_id", "acme"}}, "bea",
       200},
      {"template deletions", "DELETE", "/api/v1/templates/delete?company_id=acme&id=none", nullptr, "bea", 404},
      {"document deletions", "DELETE", "/api/v1/documents/delete?company_id=acme&id=none", nullptr, "bea", 404},
      {"revaluations", "POST", "/api/v1/currency/revalue/apply?company_id=acme&year=2024&period=3", nullptr, "bea",
       200},
      {"server operations", "POST", "/api/v1/settings/send-test-email", {{"to", "jan@example.nl"}}, "boss", 400},
      {"groups", "POST", "/api/v1/groups/create?company_id=acme", {{"name", "Team"}, {"permissions", {"report.view"}}},
       "boss", 200},
      {"users", "POST", "/api/v1/auth/users",
       {{"username", "nieuw"},
        {"password", "geheim-1"},
        {"display_name", "Nieuw"},
        {"companies", {"acme"}},
        {"groups", {group_of("acme", "Boekhouder")}}},
       "boss", 200},
      {"sign-in providers", "DELETE", "/api/v1/oauth/providers/delete?id=p9", nullptr, "boss", 404},
      {"workflow status", "PUT", "/api/v1/companies/acme/workflow?company_id=acme", {{"status", "intake"}}, "bea", 200},
      {"companies", "POST", "/api/v1/companies?company_id=acme", {{"id", "nieuw"}, {"name", "Nieuw BV"}}, "boss",
       200},
      {"company changes", "PUT", "/api/v1/companies/acme?company_id=acme", {{"city", "Delft"}}, "boss", 200},
      {"demo seeding", "POST", "/api/v1/demo/seed?company_id=acme", {{"company_id", "acme"}}, "boss", 200},
      {"scenarios", "POST", "/api/v1/scenarios?company_id=acme", {{"company_id", "acme"}, {"label", "Investering"}},
       "bea", 200},
      {"year-end checklist steps", "PUT", "/api/v1/yearend/2024/checklist/bank_imported?company_id=acme",
       {{"company_id", "acme"}, {"completed", true}}, "bea", 200},
      {"time entries", "POST", "/api/v1/time-entries?company_id=acme",
       {{"company_id", "acme"}, {"action", "controle"}, {"minutes", 30}}, "bea", 200},
      {"time entry deletions", "DELETE", "/api/v1/time-entries/999?company_id=acme", nullptr, "bea", 404},
      {"company purges (last: acme goes)", "POST", "/api/v1/companies/purge?company_id=acme&confirm=YES",
       Json::object(), "boss", 200},
  };
  // The client goes first with the very request that the passer then repeats. In the other order
  // the passer would already have deleted the booking or purged the company, and the client's
  // refusal would be measured against different data.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area);
    const HttpResponse client_reply = call(c.method, c.target, c.body, as("kees"));
    EXPECT_TRUE(refused_by_guard(client_reply)) << client_reply.status << " " << client_reply.body;
    const HttpResponse passed = call(c.method, c.target, c.body, as(c.passer));
    // Not covered by the status check below: a guard can refuse with 400, and two cases expect 400
    // from their passer, so there the status alone couldn't tell a refusal from a later failure.
    EXPECT_FALSE(refused_by_guard(passed)) << passed.body;
    EXPECT_EQ(passed.status, c.status) << passed.body;
  }
}

// Stands apart from the table above because the target contains an id that is known only once the
// scenario has been created.
TEST_F(WritePermissions, AClientRemovesNoScenarioAndTheAccountantDoes) {
  const HttpResponse made = send("POST", "/api/v1/scenarios?company_id=acme",
                                 {{"company_id", "acme"}, {"label", "Lening"}}, as("bea"));
  // ASSERT, because the next line takes scenario_id from the reply and the rest of the test is
  // pointless without it.
  ASSERT_EQ(made.status, 200) << made.body;
  const std::string scenario = body_of(made)["scenario_id"];
  // The path names the scenario while the query keeps naming acme, the company in which the client
  // has his group.
  const std::string target = "/api/v1/scenarios/" + scenario + "?company_id=acme";
  EXPECT_TRUE(refused_by_guard(client().send("DELETE", target, as("kees"))));
  // A scenario is stored as a row in companies, so it can be counted there. The 1 shows that the
  // refusal came before anything was removed; the 0 at the end shows that the accountant's call
  // did remove it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = '" + scenario + "'"), 1);
  EXPECT_EQ(client().send("DELETE", target, as("bea")).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies WHERE id = '" + scenario + "'"), 0);
}

TEST_F(WritePermissions, AnApiKeyIsJudgedByTheGroupsOfItsUser) {
  add_api_key(db.storage, "key-ada", "adakey-0123456789", "ada", "acme");    // Api: books
  add_api_key(db.storage, "key-kees", "keeskey-0123456789", "kees", "acme");  // Klant: does not
  // Both keys send this same body to the same company, so the user behind the key is the only
  // thing that differs. The date lies in April and 4000 and 1300 exist, so the booking itself
  // gives no ground for refusal.
  const Json body = booking("2024-04-02", {{"4000", "Debit", "7"}, {"1300", "Credit", "7"}});
  const HttpResponse machine = book(body, "company_id=acme", with_key("adakey-0123456789"));
  EXPECT_EQ(machine.status, 200) << machine.body;
  const HttpResponse client_key = book(body, "company_id=acme", with_key("keeskey-0123456789"));
  // Asks for this one key where refused_by_guard() would also accept error.access_denied: a key
  // must fail on the missing permission, not on access to the company.
  EXPECT_EQ(error_key(client_key), "error.permission_denied") << client_key.body;
}

}  // namespace
}  // namespace brevanto::testing
