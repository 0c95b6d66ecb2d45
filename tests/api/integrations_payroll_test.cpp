// The payroll providers (Loket, Employes, Nmbrs) against local stand-ins of their services,
// through the integration routes, with today fixed at 2026-01-15.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

#include "api/api_router.h"
#include "api/rate_limiter.h"
#include "core/clock.h"
#include "fixtures.h"
#include "integrations/providers/employes/provider.h"
#include "integrations/providers/loket/provider.h"
#include "integrations/providers/nmbrs/provider.h"
#include "provider_stub_stack.h"
#include "support/http_stub.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;
using integrations::IntegrationError;
using Kind = IntegrationError::Kind;

// Runs three payroll providers against one HTTP stub and checks what they ask for, what gets
// stored, what a confirmed draft books and which errors they raise. The fixture's set of available
// months decides whether the stub has totals for a request, so a test can make a new month appear
// between two syncs. PayrollSync runs the same tests for each service through the routes, while
// PayrollClient calls the providers directly to see their error kind and text. The fixed clock
// makes December 2025 the first month asked for when there is no cursor.
const std::vector<std::string> kPayrollAccounts = {"4100", "4110", "4120", "4130", "1820",
                                                   "1821", "1830", "1840", "1850", "1860"};

// One month's totals in each service's own form: 4250.75 + 812.43 + 310.21 + 340.06 on the
// debit side, 1020.18 + 465.31 + 3075.47 + 340.06 + 812.43 on the credit side (5713.45 each).
// Loket's amounts are JSON numbers, Employes's texts.
const std::string kLoketTotals =
    R"({"grossSalary":4250.75,"employerSocialContributions":812.43,"employerPensionContribution":310.21,)"
    R"("holidayAllowanceAccrual":340.06,"wageTax":1020.18,"totalPensionContribution":465.31,"netSalary":3075.47,)"
    R"("employeeCount":12})";
// Carries the same amounts as kLoketTotals under other member names, so one set of expected
// booking lines serves every service.
const std::string kEmployesTotals =
    R"({"grossWages":"4250.75","employerContributions":"812.43","employerPension":"310.21",)"
    R"("holidayPayReservation":"340.06","payrollTax":"1020.18","pensionTotal":"465.31","netPayable":"3075.47",)"
    R"("employeeCount":12})";
// The extra text lands inside JournalEntry, after the known elements. The Latin-1 test uses this
// to add a remark and then changes the encoding named in the declaration.
std::string nmbrs_totals(const std::string& extra = "") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
         "<Journal_GetByYearMonthResponse xmlns=\"https://api.nmbrs.nl\"><Journal_GetByYearMonthResult>"
         "<JournalEntry><GrossWages>4250.75</GrossWages><EmployerSocSec>812.43</EmployerSocSec>"
         "<EmployerPension>310.21</EmployerPension><HolidayAllowance>340.06</HolidayAllowance>"
         "<WageTax>1020.18</WageTax><PensionTotal>465.31</PensionTotal><NetWages>3075.47</NetWages>"
         "<EmployeeCount>12</EmployeeCount>" + extra + "</JournalEntry>"
         "</Journal_GetByYearMonthResult></Journal_GetByYearMonthResponse></soap:Body></soap:Envelope>";
}
// Nmbrs reports a month without a journal as a successful answer with an empty result element, so
// the provider has to recognise it from the body and not from the status.
const std::string kNmbrsEmpty =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soap:Body><Journal_GetByYearMonthResponse xmlns=\"https://api.nmbrs.nl\"><Journal_GetByYearMonthResult/>"
    "</Journal_GetByYearMonthResponse></soap:Body></soap:Envelope>";

// The text between <tag> and </tag> in a request body.
std::string element(const std::string& body, const std::string& tag) {
  // Matches a bare opening tag only; one with attributes is not found and gives "". For
  // "<Month>12</Month>" start is 0, from is 0 + 5 + 2 = 7, the closing tag is at 9, and the two
  // characters from 7 are "12".
  const std::size_t start = body.find("<" + tag + ">");
  if (start == std::string::npos) return "";
  const std::size_t from = start + tag.size() + 2;
  return body.substr(from, body.find("</" + tag + ">", from) - from);
}

// What each service is called with and how its stand-in is laid out.
struct Service {
  std::string provider;
  std::string administration;  // with a space (and a slash), to see it encoded in paths only
  // The key in the integration's config under which the administration is passed; config_of
  // combines the two.
  std::string config_member;
  // Added to the stub's address to form mock_base_url, so the paths served below start with it.
  std::string base_path;
  Json credentials;
  // Also compared with the stored payload, which must equal it byte for byte.
  std::string totals;  // the answer for a month it has
};
// Built from the totals strings above, which must stay defined earlier: namespace-scope objects in
// one file are initialised in order of definition.
const Service kLoket{"loket", "ab c/1", "salary_administration_id", "/v2", {{"api_key", "loket-key"}}, kLoketTotals};
const Service kEmployes{"employes", "my co", "company_id", "/v4", {{"api_key", "employes-key"}}, kEmployesTotals};
// The identifier and the username contain & and <, so they reach the SOAP body correctly only if
// they are escaped there.
const Service kNmbrs{"nmbrs", "c&1", "company_id", "/soap/v3", {{"username", "a&b<c"}, {"token", "nmbrs-token"}},
                     nmbrs_totals()};

class PayrollRoutes : public ProviderStubRoutes {
 protected:
  // The accounts are those the drafts book on, including 1821, which only the test with a
  // configured account uses.
  PayrollRoutes() {
    add_accounts(kPayrollAccounts);
    serve_months();
  }

  // The stand-ins answer the months in `months` and 404 (Nmbrs: no journal) for the others.
  void serve_months() {
    // The path is the encoded form of "ab c/1": the space becomes %20 and the slash %2F, so the
    // identifier stays one path segment. The key is joined without padding, so January must be
    // asked for as "01"; a bare "1" would give "2026-1" and a 404.
    stub.serve("/v2/salaryadministrations/ab%20c%2F1/monthly-totals", [this](const StubRequest& r) {
      return month_answer(r.param("year").value_or("") + "-" + r.param("month").value_or(""), kLoket.totals);
    });
    // Employes has the month in the path, so each month needs its own route. Only these four are
    // laid out; a test that moves to another month must add it here as well as to the set.
    for (const char* month : {"2025-11", "2025-12", "2026-01", "2026-02"}) {
      stub.serve(std::string("/v4/companies/my%20co/payruns/") + month + "/totals",
                 [this, month](const StubRequest&) { return month_answer(month, kEmployes.totals); });
    }
    // Every Nmbrs operation goes to this one address, so the month is read from the body. It
    // arrives without a leading zero: 2026 and "1" become "2026-01", the form used in the set. A
    // body without Year and Month gives the key "-" and so the empty journal.
    stub.serve("/soap/v3/CompanyService.asmx", [this](const StubRequest& r) {
      const std::string month = element(r.body, "Month");
      const std::string key = element(r.body, "Year") + "-" + (month.size() == 1 ? "0" : "") + month;
      const bool has = months.contains(key);
      return StubAnswer{200, has ? kNmbrs.totals : kNmbrsEmpty, "text/xml; charset=utf-8"};
    });
  }
  // Looks at the set when the request comes in, not when the route is laid out, so a month
  // inserted later is answered from then on.
  StubAnswer month_answer(const std::string& month, const std::string& body) const {
    if (!months.contains(month)) return {404, R"({"error":"not found"})"};
    return {200, body};
  }

  // The months the service was asked for, in order.
  std::vector<std::string> asked(const Service& service) const {
    // Reads the month from where each service carries it: the query, the path or the body.
    // Requests for anything else, such as a connection test, are left out. The values are kept as
    // sent, so Nmbrs gives "2026-1" where the others give "2026-01".
    std::vector<std::string> out;
    for (const StubRequest& r : stub.requests()) {
      if (service.provider == "loket" && r.path.ends_with("/monthly-totals")) {
        out.push_back(r.param("year").value_or("") + "-" + r.param("month").value_or(""));
      } else if (service.provider == "employes" && r.path.ends_with("/totals")) {
        // "2025-12/totals" is 14 characters, 7 for the month and 7 for "/totals", so the 7
        // characters starting 14 from the end are the month.
        out.push_back(r.path.substr(r.path.size() - 14, 7));
      } else if (service.provider == "nmbrs" && r.body.find("Journal_GetByYearMonth") != std::string::npos) {
        out.push_back(element(r.body, "Year") + "-" + element(r.body, "Month"));
      }
    }
    return out;
  }

  // The extra members are applied last and replace those with the same name, so a test can blank
  // the identifier or spoil the address. A null in them is stored as null and does not remove the
  // member.
  std::string config_of(const Service& service, const std::string& extra = "") const {
    Json config = {{"mock_base_url", stub.url(service.base_path)}, {service.config_member, service.administration}};
    if (!extra.empty()) config.update(Json::parse(extra));
    return config.dump();
  }
  // The id is fixed at p1, which call() puts in its query, so this must run before call() or
  // synced().
  void add_payroll(const Service& service, const std::string& extra_config = "") {
    add_provider_integration("p1", service.provider, Json::parse(config_of(service, extra_config)),
                             service.credentials);
  }
  HttpResponse call(const std::string& action) {
    return send("POST", "/api/v1/integrations/" + action + "?company_id=acme&id=p1", Json::object());
  }
  // A failed status is recorded but does not stop the test; the body is still returned, so the
  // comparisons after it may fail as well.
  Json synced() {
    const HttpResponse reply = call("sync");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  // "provider external_id event_type status" per event row, oldest first.
  std::vector<std::string> events() const {
    // An event without a match status shows as "-". Without IFNULL the whole joined text would be
    // NULL, and the row would come out empty.
    std::vector<std::string> rows;
    storage::query(*db.storage.acquire(),
                   "SELECT provider || ' ' || external_id || ' ' || event_type || ' ' || IFNULL(match_status, '-') "
                   "FROM integration_events ORDER BY rowid",
                   [&](const storage::Row& row) { rows.push_back(row.text_at(0).value_or("")); });
    return rows;
  }

  // Ten in the morning on 15 January 2026, well inside the month, so the month before is 2025-12.
  core::FixedClock clock{core::Timestamp(std::chrono::sys_days(std::chrono::year{2026} / 1 / 15) + 10h)};
  // Before the stub, which answers from it until the stub has stopped.
  std::set<std::string> months = {"2025-12"};
  HttpStub stub;
};

// Adds the service parameter to the fixture, so the tests below are written once and must hold for
// all three providers.
class PayrollSync : public PayrollRoutes, public ::testing::WithParamInterface<Service> {};

// Follows the cursor over three syncs: December is stored and becomes the cursor, January is
// missing and leaves it in place, and once January exists the next sync stores it and moves on.
TEST_P(PayrollSync, OneMonthPerSyncFromTheMonthBeforeToday) {
  const Service& service = GetParam();
  add_payroll(service);
  const Json first = synced();
  EXPECT_EQ(first, Json::parse(R"({"events_processed":1,"events_skipped":0,"new_cursor":"2025-12","note":null})"));
  EXPECT_EQ(events(),
            std::vector<std::string>{service.provider + " " + service.administration + "-2025-12 payroll.monthly pending_review"});
  const Json suggestion = Json::parse(text("SELECT suggested_lines_json FROM integration_events").value_or("null"));
  // The draft is dated on the last day of the payroll month, not on the day of the sync.
  EXPECT_EQ(suggestion["date"], "2025-12-31");
  EXPECT_EQ(suggestion["description"], "Loonjournaal " + service.provider + " 12/2025 (12 werknemers)");
  // Four debit lines and five credit lines. The seven amounts in the totals give nine lines
  // because the holiday allowance and the employer contributions are each booked on both sides.
  EXPECT_EQ(suggestion["lines"].size(), 9u);
  EXPECT_EQ(text("SELECT last_cursor FROM integrations WHERE id = 'p1'"), "2025-12");
  EXPECT_EQ(text("SELECT payload_json FROM integration_events"), service.totals);  // as answered

  // January is not there yet: nothing stored, the cursor stays, and it is asked again.
  const Json second = synced();
  // A month that is not there yet is a normal outcome: the reply is still a 200, with a note in
  // place of an error, so a later sync can simply try again.
  EXPECT_EQ(second, Json::parse(R"({"events_processed":0,"events_skipped":0,"new_cursor":"2025-12",)"
                                R"("note":"integrations.payroll.period_not_available"})"));
  EXPECT_EQ(text("SELECT last_cursor FROM integrations WHERE id = 'p1'"), "2025-12");
  months.insert("2026-01");
  EXPECT_EQ(synced()["new_cursor"], "2026-01");
  EXPECT_EQ(events().size(), 2u);
  const std::string january = service.provider == "nmbrs" ? "2026-1" : "2026-01";  // Nmbrs sends the month bare
  // December is asked for once only, since the cursor has passed it. January appears twice, for
  // the sync that found nothing and the one that stored it.
  EXPECT_EQ(asked(service), (std::vector<std::string>{"2025-12", january, january}));
}

TEST_P(PayrollSync, TheSameMonthAgainIsCountedSkipped) {
  const Service& service = GetParam();
  add_payroll(service);
  synced();
  // With the cursor cleared the next sync starts over at December. The month it fetches again must
  // be counted as skipped and must not add a second draft, while the cursor still returns to
  // 2025-12.
  storage::execute(*db.storage.acquire(), "UPDATE integrations SET last_cursor = NULL");
  EXPECT_EQ(synced(), Json::parse(R"({"events_processed":0,"events_skipped":1,"new_cursor":"2025-12","note":null})"));
  EXPECT_EQ(events().size(), 1u);
}

TEST_P(PayrollSync, ConfirmingTheDraftBooksTheLoonjournaalOnTheConfiguredAccounts) {
  const Service& service = GetParam();
  // Replaces the account for the wage tax alone. The 1020.18 must move to 1821 while the other
  // eight lines keep the accounts they have without configuration.
  add_payroll(service, R"({"loonheffing_account_id":"1821"})");
  synced();
  const std::string draft = text("SELECT id FROM integration_events").value();
  const HttpResponse confirmed =
      send("POST", "/api/v1/integrations/drafts/confirm?company_id=acme&id=" + draft, Json::object());
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  // The inner query sorts by line number so that the joined text has a fixed order. The debits and
  // the credits each add up to 5713.45, and 340.06 and 812.43 return on 1850 and 1860 as the
  // counterparts of 4130 and 4110.
  EXPECT_EQ(text("SELECT group_concat(account_id || ' ' || debit_credit || ' ' || amount, '; ') FROM "
                 "(SELECT * FROM transaction_lines WHERE company_id = 'acme' ORDER BY transaction_id, line_nr)"),
            "4100 Debit 4250.75; 4110 Debit 812.43; 4120 Debit 310.21; 4130 Debit 340.06; 1821 Credit 1020.18; "
            "1830 Credit 465.31; 1840 Credit 3075.47; 1850 Credit 340.06; 1860 Credit 812.43");
  // Neither the config nor the confirm request names a journal, yet the booking goes to MEMO.
  EXPECT_EQ(text("SELECT date || ' ' || journal_id FROM transactions WHERE company_id = 'acme'"), "2025-12-31 MEMO");
  EXPECT_EQ(text("SELECT match_status FROM integration_events"), "confirmed");
}

// Checks the refusal twice: through the route, which gives the general error key, and then on the
// provider itself, whose detail holds the text naming the service.
TEST_P(PayrollSync, ARefusedTestGivesTheServicesOwnText) {
  const Service& service = GetParam();
  add_payroll(service);
  stub.answer(401, "{}");
  // serve_months already gave the SOAP address its own handler, so the 401 has to be set on that
  // path too.
  stub.serve("/soap/v3/CompanyService.asmx", [](const StubRequest&) { return StubAnswer{401, "", "text/plain"}; });
  const HttpResponse reply = call("test");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(body_of(reply)["error_key"], "error.integrations.invalid_credentials");

  const std::string id = "p1";
  const std::string company = "acme";
  const Json config = Json::parse(config_of(service));
  const std::optional<std::string> cursor;
  const integrations::SyncContext sync_context{db.storage, id,    company, config, service.credentials, cursor,
                                               false,      nullptr, integrations::outbound_address_check(db.storage)};
  const auto provider = integrations::registry_get(*context->registry, service.provider);
  try {
    provider->test(sync_context);
    // Reached only when the call returns normally; without it a provider that accepted the 401
    // would pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const IntegrationError& e) {
    EXPECT_EQ(e.kind(), Kind::InvalidCredentials);
    const std::map<std::string, std::string> texts = {{"loket", "Loket API-key afgewezen (401)"},
                                                      {"employes", "Employes API-key afgewezen (401)"},
                                                      {"nmbrs", "Nmbrs username/token afgewezen (401)"}};
    EXPECT_EQ(e.detail(), texts.at(service.provider));
  }
}

// Names each run after its provider. GoogleTest requires such names to be unique and to consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Providers, PayrollSync, ::testing::Values(kLoket, kEmployes, kNmbrs),
                         [](const ::testing::TestParamInfo<Service>& info) { return info.param.provider; });

// Compares the complete body, so a change in whitespace or element order fails as well. It also
// shows the escaping: "a&b<c" is sent as a&amp;b&lt;c and "c&1" as c&amp;1.
TEST_F(PayrollRoutes, TheNmbrsEnvelopeIsSentByteForByteWithItsSoapAction) {
  add_payroll(kNmbrs);
  synced();
  const std::vector<StubRequest> requests = stub.requests("/soap/v3/CompanyService.asmx");
  ASSERT_EQ(requests.size(), 1u);
  const StubRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\n"
            "  <soap:Header>\n"
            "    <AuthHeader xmlns=\"https://api.nmbrs.nl\">\n"
            "      <Username>a&amp;b&lt;c</Username>\n"
            "      <Token>nmbrs-token</Token>\n"
            "    </AuthHeader>\n"
            "  </soap:Header>\n"
            "  <soap:Body>\n"
            "    <Journal_GetByYearMonth xmlns=\"https://api.nmbrs.nl\"><CompanyId>c&amp;1</CompanyId><Year>2025</Year>"
            "<Month>12</Month></Journal_GetByYearMonth>\n"
            "  </soap:Body>\n"
            "</soap:Envelope>");
  // The quotes are part of the header's value.
  EXPECT_EQ(request.header_values("SOAPAction"), std::vector<std::string>{"\"https://api.nmbrs.nl/Journal_GetByYearMonth\""});
  EXPECT_EQ(request.header_values("Content-Type"), std::vector<std::string>{"text/xml; charset=utf-8"});
  // The username and token travel in the AuthHeader element of the envelope, not in an HTTP
  // header.
  EXPECT_TRUE(request.header_values("Authorization").empty());
  // The event's identifier has the plain "c&1": the escaping belongs to the XML and must not reach
  // the database.
  EXPECT_EQ(events(), std::vector<std::string>{"nmbrs c&1-2025-12 payroll.monthly pending_review"});
}

TEST_F(PayrollRoutes, AnIsoLatinNmbrsAnswerIsStoredAsUtf8) {
  add_payroll(kNmbrs);
  // \xE9 and \xE8 are single Latin-1 bytes and not valid UTF-8 here. A hex escape takes in all hex
  // digits that follow, so new text directly after one must not start with a digit or a letter
  // from a to f.
  std::string latin = nmbrs_totals("<Remark>Caf\xE9 b\xE8ta</Remark>");
  // Replaces the first "utf-8", the one in the XML declaration, so that it agrees with the charset
  // in the Content-Type below.
  latin.replace(latin.find("utf-8"), 5, "ISO-8859-1");
  stub.answer("/soap/v3/CompanyService.asmx", {200, latin, "text/xml; charset=ISO-8859-1"});
  EXPECT_EQ(synced()["events_processed"], 1);
  const std::string payload = text("SELECT payload_json FROM integration_events").value_or("");
  // The single byte E9 must have become the two bytes C3 A9, and the amounts must still be
  // readable from the converted text.
  EXPECT_NE(payload.find("<Remark>Caf\u00e9 b\u00e8ta</Remark>"), std::string::npos) << payload;
  EXPECT_EQ(Json::parse(text("SELECT suggested_lines_json FROM integration_events").value())["lines"][0]["debit"],
            "4250.75");
}

// The providers called directly, for their error texts.
class PayrollClient : public PayrollRoutes {
 protected:
  // The error of a call (test or sync) of the service with the stand-in's address.
  IntegrationError failure(const Service& service, const std::string& action, const Json& credentials,
                           const std::string& extra_config = "") {
    // Builds the context by hand and skips the routes, so the provider's own exception reaches the
    // test. Any action other than "test" runs a sync.
    const std::string id = "p1";
    const std::string company = "acme";
    const Json config = Json::parse(config_of(service, extra_config));
    // Left empty, so a sync asks for 2025-12, the month in the Employes path of the error cases.
    const std::optional<std::string> cursor;
    const integrations::SyncContext sync_context{db.storage, id,    company, config, credentials, cursor,
                                                 false,      nullptr, integrations::outbound_address_check(db.storage)};
    const auto provider = integrations::registry_get(*context->registry, service.provider);
    try {
      if (action == "test") {
        provider->test(sync_context);
      } else {
        provider->sync(sync_context);
      }
    } catch (const IntegrationError& e) {
      // Every error text is checked for all three secrets, whichever service raised it, so a
      // message that repeats a credential fails in each test that uses this helper.
      for (const char* secret : {"nmbrs-token", "loket-key", "employes-key"}) {
        EXPECT_EQ(std::string(e.what()).find(secret), std::string::npos) << e.what();
      }
      return e;
    }
    ADD_FAILURE() << service.provider << " " << action << ": no error";
    // Reached after a call without an error. Storage is a kind that no caller expects, so the
    // caller's own comparison fails too.
    return IntegrationError(Kind::Storage, "no error");
  }
};

TEST_F(PayrollClient, ErrorAnswersGiveTheProviderTexts) {
  struct Case {
    Service service;
    std::string action;
    std::string path;
    StubAnswer answer;
    std::string text;
  };
  // The texts hold the operation or a shortened path plus the status, never the answer's body or
  // the administration: the SOAP fault's "Company not found" does not appear. A 401 during a sync
  // is a Provider error here, unlike the 401 on a connection test, which is InvalidCredentials.
  const std::vector<Case> cases = {
      {kNmbrs, "sync", "/soap/v3/CompanyService.asmx",
       {500, "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
             "<faultcode>soap:Server</faultcode><faultstring>Company not found</faultstring></soap:Fault></soap:Body>"
             "</soap:Envelope>",
        "text/xml; charset=utf-8"},
       "Nmbrs Journal_GetByYearMonth returned 500 Internal Server Error"},
      {kNmbrs, "sync", "/soap/v3/CompanyService.asmx", {401, "", "text/plain"},
       "Nmbrs Journal_GetByYearMonth returned 401 Unauthorized"},
      {kNmbrs, "test", "/soap/v3/CompanyService.asmx", {503, "busy", "text/plain"},
       "Nmbrs Company_GetCurrent returned 503 Service Unavailable"},
      {kLoket, "sync", "/v2/salaryadministrations/ab%20c%2F1/monthly-totals", {401, "{}"},
       "Loket /monthly-totals returned 401 Unauthorized"},
      {kLoket, "test", "/v2/me", {500, "kapot"}, "Loket /me returned 500 Internal Server Error"},
      {kEmployes, "sync", "/v4/companies/my%20co/payruns/2025-12/totals", {401, "{}"},
       "Employes /payruns returned 401 Unauthorized"},
      {kEmployes, "test", "/v4/companies/my%20co", {404, "{}"}, "Employes /companies returned 404 Not Found"},
  };
  for (const Case& c : cases) {
    // Answers stay in place between cases. Cases on the same path therefore depend on setting
    // their own answer before the call.
    stub.answer(c.path, c.answer);
    const IntegrationError e = failure(c.service, c.action, c.service.credentials);
    EXPECT_EQ(e.kind(), Kind::Provider) << c.text;
    EXPECT_EQ(e.detail(), c.text);
  }
  // A 200 whose body cannot be read must also end in an error. Only the prefix is compared,
  // because the rest describes the parse failure.
  stub.answer("/v2/salaryadministrations/ab%20c%2F1/monthly-totals", {200, "{not json"});
  EXPECT_TRUE(failure(kLoket, "sync", kLoket.credentials).detail().starts_with("parse JSON: "));
  stub.answer("/soap/v3/CompanyService.asmx", {200, "<a><Journal><GrossWages>1</a>", "text/xml"});
  EXPECT_TRUE(failure(kNmbrs, "sync", kNmbrs.credentials).detail().starts_with("parse XML: "));
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_events"), 0);
}

TEST_F(PayrollClient, MissingCredentialsAndIdentifiersAreRefusedBeforeAnyRequest) {
  struct Case {
    Service service;
    std::string action;
    Json credentials;
    std::string extra_config;
    Kind kind;
    std::string text;
  };
  // A credential that is absent, empty or not a text gives the same "missing" error, and so does
  // an identifier that is null or empty. The credentials given replace the service's own, while
  // the extra config is merged over the usual one.
  const std::vector<Case> cases = {
      {kLoket, "test", Json::object(), "", Kind::InvalidCredentials, "api_key missing"},
      {kLoket, "sync", {{"api_key", ""}}, "", Kind::InvalidCredentials, "api_key missing"},
      {kLoket, "sync", kLoket.credentials, R"({"salary_administration_id":""})", Kind::Config,
       "salary_administration_id missing"},
      // An unreadable view has no identifier at all.
      {kLoket, "sync", kLoket.credentials, R"({"mock_base_url":5})", Kind::Config, "salary_administration_id missing"},
      {kEmployes, "test", {{"api_key", 7}}, "", Kind::InvalidCredentials, "api_key missing"},
      {kEmployes, "test", kEmployes.credentials, R"({"company_id":null})", Kind::Config, "company_id missing"},
      {kEmployes, "sync", kEmployes.credentials, R"({"company_id":""})", Kind::Config, "company_id missing"},
      {kNmbrs, "test", {{"token", "t"}}, "", Kind::InvalidCredentials, "username missing"},
      {kNmbrs, "test", {{"username", "u"}, {"token", ""}}, "", Kind::InvalidCredentials, "token missing"},
      {kNmbrs, "sync", kNmbrs.credentials, R"({"company_id":""})", Kind::Config, "company_id missing"},
  };
  for (const Case& c : cases) {
    const IntegrationError e = failure(c.service, c.action, c.credentials, c.extra_config);
    EXPECT_EQ(e.kind(), c.kind) << c.text;
    EXPECT_EQ(e.detail(), c.text);
  }
  // The stub would have recorded a request from any of the cases, so an empty list shows that the
  // checks come first.
  EXPECT_TRUE(stub.requests().empty());
}

TEST_F(PayrollClient, AnAnswerPastTheTimeLimitIsANetworkError) {
  // The limits are passed in when a provider is made, so this test makes its own providers and
  // does not take them from the registry. At 300 ms each, the three timeouts together take about a
  // second.
  integrations::providers::ProviderLimits limits;
  limits.total_timeout = 300ms;
  const std::vector<std::pair<Service, std::shared_ptr<const integrations::IntegrationProvider>>> providers = {
      {kLoket, std::make_shared<integrations::providers::LoketProvider>(limits)},
      {kEmployes, std::make_shared<integrations::providers::EmployesProvider>(limits)},
      {kNmbrs, std::make_shared<integrations::providers::NmbrsProvider>(limits)},
  };
  stub.hold();  // released when the stub goes
  const std::string id = "p1";
  const std::string company = "acme";
  const std::optional<std::string> cursor;
  for (const auto& [service, provider] : providers) {
    const Json config = Json::parse(config_of(service));
    try {
      provider->sync({db.storage, id, company, config, service.credentials, cursor, false, nullptr,
                      integrations::outbound_address_check(db.storage)});
      ADD_FAILURE() << service.provider;
    } catch (const IntegrationError& e) {
      // No status ever arrives, so the kind must be Network and not Provider, which the tests
      // above expect for an answer with an error status.
      EXPECT_EQ(e.kind(), Kind::Network) << service.provider << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace brevanto::testing
