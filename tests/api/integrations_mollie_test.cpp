// The Mollie provider against a local stand-in of its service, through the integration routes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <tuple>

#include "access/catalogue.h"
#include "api/api_router.h"
#include "api/rate_limiter.h"
#include "app/seeds.h"
#include "bank_stack.h"
#include "core/clock.h"
#include "fixtures.h"
#include "integrations/providers/mollie/provider.h"
#include "ledger/journals.h"
#include "provider_stub_stack.h"
#include "support/http_stub.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;
using integrations::IntegrationError;
using integrations::providers::MollieProvider;
using integrations::providers::ProviderLimits;

// The two keys differ in their prefix alone, so a test that swaps them changes the kind of key and
// nothing else.
constexpr const char* kLiveKey = "live_k3yK3yk3yK3yk3yK3yk3yK3yk3yK3y";
constexpr const char* kTestKey = "test_k3yK3yk3yK3yk3yK3yk3yK3yk3yK3y";

// A payment as the service lists it; `extra` holds further members (without braces).
std::string payment(const std::string& id, const std::string& status, const std::string& amount,
                    const std::string& extra = R"("createdAt":"2024-03-15T09:00:00+00:00")") {
  // An empty `extra` also drops the comma before it, so the object stays valid JSON and carries no
  // date at all.
  return R"({"resource":"payment","id":")" + id + R"(","status":")" + status + R"(","amount":{"value":")" + amount +
         R"(","currency":"EUR"},"description":"Bestelling )" + id + "\"" + (extra.empty() ? "" : "," + extra) + "}";
}

// The service's side: payments and settlements newest first, in pages of page_size.
class MollieAccount {
 public:
  // The handlers capture `this` and read the lists, page_size and fail_from at each request, so a
  // test can change the account between two syncs.
  MollieAccount() {
    stub.answer("/v2/methods", {200, R"({"count":0,"_embedded":{"methods":[]}})"});
    for (const char* list : {"payments", "settlements"}) {
      stub.serve(std::string("/v2/") + list, [this, list](const StubRequest& request) {
        const std::optional<std::string> from = request.param("from");
        // The first page has no "from". Without the check for it, an unset fail_from would equal
        // the missing parameter and every first page would answer 500.
        if (from && from == fail_from) return StubAnswer{500, R"({"status":500,"title":"Internal Server Error"})"};
        const NewestFirst& items = std::string(list) == "payments" ? payments : settlements;
        // The page starts at the item named by "from", or at the newest when it is missing. Three
        // payments at two a page give tr_3 and tr_2, then tr_1.
        const NewestFirst::Page page = items.page(from, page_size);
        std::string body = R"({"count":)" + std::to_string(page.items.size()) + R"(,"_embedded":{")" + list + R"(":[)";
        for (std::size_t i = 0; i < page.items.size(); ++i) body += (i ? "," : "") + page.items[i];
        body += R"(]},"_links":{"next":)";
        body += page.next ? R"({"href":")" + stub.url("/v2/") + list + "?from=" + *page.next + R"(&limit=250"})" : "null";
        return StubAnswer{200, body + "}}"};
      });
    }
  }

  HttpStub stub;
  NewestFirst payments;
  NewestFirst settlements;
  std::size_t page_size = 2;
  std::optional<std::string> fail_from;  // a page request from this id answers 500
};

// Runs the provider through the HTTP routes: add_mollie stores the integration "m1" pointing at
// the account's stub, call and synced trigger its actions, and events and column_json read what
// was stored. Tests change the account between syncs to play the service's later state.
class MollieRoutes : public ProviderStubRoutes {
 protected:
  MollieRoutes() {
    add_accounts({"1010", "1105", "1300"});
  }

  // The integration "m1" of "acme" on the stand-in, booking into MEMO.
  void add_mollie(const std::string& key = kLiveKey, bool sandbox = false, const std::string& extra_config = "",
                  const std::optional<std::string>& cursor = std::nullopt) {
    // `extra_config` is pasted in before the closing brace, so it has to begin with a comma, as in
    // ,"auto_confirm_mode":"always".
    const std::string config = R"({"mock_base_url":")" + account.stub.url("/v2") +
                               R"(","bank_mollie_account_id":"1105","default_revenue_account_id":"8000",)"
                               R"("bank_account_id":"1010")" + extra_config + "}";
    add_provider_integration("m1", "mollie", Json::parse(config), {{"api_key", key}}, sandbox, cursor);
  }
  HttpResponse call(const std::string& action, const Json& body = Json::object()) {
    return send("POST", "/api/v1/integrations/" + action + "?company_id=acme&id=m1", body);
  }
  Json synced() {
    const HttpResponse reply = call("sync");
    // EXPECT and not ASSERT, because googletest's fatal assertions can't be used in a function
    // that returns a value. After a failure the body is still parsed and returned.
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  // "external_id event_type status confidence" per event row, oldest row first.
  std::vector<std::string> events() const {
    std::vector<std::string> rows;
    // In SQLite joining text with NULL gives NULL, so the nullable columns are replaced by "-"
    // first. Sorting by rowid gives the order of insertion, which the expected lists depend on.
    storage::query(*db.storage.acquire(),
                   "SELECT external_id || ' ' || event_type || ' ' || IFNULL(match_status, '-') || ' ' || "
                   "IFNULL(match_confidence, '-') FROM integration_events ORDER BY rowid",
                   [&](const storage::Row& row) { rows.push_back(row.text_at(0).value_or("")); });
    return rows;
  }
  // The event type is part of the lookup because one payment can have a row for each status it was
  // seen in. A missing row or value comes back as JSON null.
  Json column_json(const std::string& external_id, const std::string& event_type, const std::string& column) const {
    return Json::parse(text("SELECT " + column + " FROM integration_events WHERE external_id = '" + external_id +
                            "' AND event_type = '" + event_type + "'")
                           .value_or("null"));
  }

  MollieAccount account;
};

TEST_F(MollieRoutes, TheCursorReachesPaymentsMadeAfterTheFirstSync) {
  add_mollie();
  for (const char* id : {"tr_1", "tr_2", "tr_3"}) account.payments.add_newest(id, payment(id, "paid", "10.00"));
  const Json first = synced();
  EXPECT_EQ(first["events_processed"], 3);
  // The cursor is the newest payment, although the walk went on to older ones after it.
  EXPECT_EQ(first["new_cursor"], "tr_3");
  auto requests = account.stub.requests("/v2/payments");
  // At two payments a page the first request brings tr_3 and tr_2, and the second follows the link
  // to tr_1.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].query, "limit=250");
  EXPECT_EQ(requests[1].param("from"), "tr_1");
  EXPECT_EQ(requests[0].header_values("Authorization"), std::vector<std::string>{std::string("Bearer ") + kLiveKey});
  EXPECT_EQ(requests[0].header_values("User-Agent"), std::vector<std::string>{"Brevanto/0.95.24"});
  EXPECT_EQ(text("SELECT last_cursor FROM integrations WHERE id = 'm1'"), "tr_3");

  account.payments.add_newest("tr_4", payment("tr_4", "paid", "12.00"));
  const Json second = synced();
  EXPECT_EQ(second["events_processed"], 1);  // tr_4; tr_3 ends the walk and was stored before
  EXPECT_EQ(second["events_skipped"], 1);
  EXPECT_EQ(second["new_cursor"], "tr_4");
  requests = account.stub.requests("/v2/payments");
  // The stub still counts the two requests of the first sync, so the second sync made one. Its
  // page held tr_4 and tr_3, and meeting the cursor there ended the walk before the next link.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].param("from"), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_events WHERE event_type = 'payment.paid'"), 4);
}

// An event is identified by payment and status together, so a payment seen in a new status adds a
// row and leaves the earlier one in place. A status that is unknown, or missing altogether, is
// still recorded.
TEST_F(MollieRoutes, OpenThenPaidGivesTwoRowsAndAPaymentWithoutDatesAnEmptyDate) {
  add_mollie();
  // The empty `extra` leaves out createdAt and paidAt, which is what makes the proposal's date
  // empty further down.
  account.payments.add_newest("tr_1", payment("tr_1", "open", "42.50", ""));
  account.payments.add_newest("tr_2", payment("tr_2", "weird", "1.00", R"("status2":1)"));
  EXPECT_EQ(synced()["new_cursor"], "tr_1");  // the open payment may still be paid: read again
  account.payments.replace("tr_1", payment("tr_1", "paid", "42.50", ""));
  account.payments.replace("tr_2", R"({"id":"tr_2","amount":{"value":"1.00"}})");  // no status at all
  account.payments.add_newest("tr_3", R"({"status":"paid"})");                       // no id: passed over
  // With tr_1 paid nothing is open any more, so the cursor moves up to the newest payment that has
  // an id. Had it moved there in the first sync, the walk would have ended at tr_2 and missed that
  // tr_1 was paid.
  EXPECT_EQ(synced()["new_cursor"], "tr_2");
  // Within a sync the rows follow the service's order, newest first, so tr_2 comes before tr_1
  // both times. Only the paid event gets a draft; the others have neither status nor confidence.
  EXPECT_EQ(events(), (std::vector<std::string>{"tr_2 payment.weird - -", "tr_1 payment.open - -",
                                                "tr_2 payment.unknown - -", "tr_1 payment.paid pending_review none"}));
  const Json suggestion = column_json("tr_1", "payment.paid", "suggested_lines_json");
  EXPECT_EQ(suggestion["date"], "");
  EXPECT_EQ(suggestion["description"], "Mollie tr_1 \u2014 Bestelling tr_1");
  // The second line is the credit side. With no invoice matched it falls back to the default
  // revenue account of the config.
  EXPECT_EQ(suggestion["lines"][1]["account_id"], "8000");
  EXPECT_EQ(column_json("tr_1", "payment.paid", "match_reasons_json"),
            Json::parse(R"([{"i18n_key":"match.reason.no_match","detail":null}])"));
}

// An authorized payment already leads to a booking, so the paid event that follows for the same
// payment must not lead to a second one.
TEST_F(MollieRoutes, APaymentAuthorizedAndLaterPaidIsProposedAndBookedOnce) {
  add_mollie(kLiveKey, false, R"(,"auto_confirm_mode":"always")");
  const std::int64_t invoice = book_created(booking("2024-03-10", {{"1300", "Debit", "20.00"}, {"8000", "Credit", "20.00"}}));
  // The metadata names the booking by its number, which gives the match high confidence; under
  // "always" the draft is then booked during the sync.
  const std::string metadata = R"("metadata":{"invoice_id":")" + std::to_string(invoice) + "\"}";
  account.payments.add_newest("tr_1", payment("tr_1", "authorized", "20.00",
                                              metadata + R"(,"authorizedAt":"2024-03-15T10:00:00+00:00")"));
  synced();
  EXPECT_EQ(events(), std::vector<std::string>{"tr_1 payment.authorized auto_booked high"});
  // The invoice booked above and the payment.
  EXPECT_EQ(transactions(), 2);

  const std::string paid = payment("tr_1", "paid", "20.00", metadata + R"(,"paidAt":"2024-03-16T10:00:00+00:00")");
  account.payments.replace("tr_1", paid);
  const Json second = synced();
  // The paid event counts as processed because its row is new, even though it carries no proposal.
  EXPECT_EQ(second["events_processed"], 1);
  EXPECT_EQ(events(), (std::vector<std::string>{"tr_1 payment.authorized auto_booked high", "tr_1 payment.paid - -"}));
  EXPECT_EQ(transactions(), 2);  // the payment's money is booked once
}

// The counterpart of the case above with the draft not yet booked: the second event again gets no
// proposal of its own, but the reviewer has to see that the payment is now paid.
TEST_F(MollieRoutes, ALaterPaidEventShowsItsPaymentOnTheDraftUnderReview) {
  add_mollie();
  account.payments.add_newest("tr_1", payment("tr_1", "authorized", "20.00"));
  synced();
  account.payments.replace("tr_1", payment("tr_1", "paid", "20.00"));
  synced();
  EXPECT_EQ(events(), (std::vector<std::string>{"tr_1 payment.authorized pending_review none", "tr_1 payment.paid - -"}));
  // The row is still the authorized event; just its stored payload was replaced by that of the
  // paid payment.
  EXPECT_EQ(column_json("tr_1", "payment.authorized", "payload_json")["status"], "paid");
}

TEST_F(MollieRoutes, ASettlementWaitsForItsBankLineAndIsThenBookedAsATransfer) {
  add_mollie();
  account.settlements.add_newest("stl_1", R"({"resource":"settlement","id":"stl_1","reference":"1234567.2403.01",)"
                                          R"("status":"paidout","amount":{"value":"250.00","currency":"EUR"},)"
                                          R"("settledAt":"2024-03-14T08:00:00+00:00"})");
  // Still open at the service, so it leaves no event behind: the list below holds stl_1 alone.
  account.settlements.add_newest("stl_2", R"({"id":"stl_2","reference":"1234567.2403.02","status":"open",)"
                                          R"("amount":{"value":"80.00"}})");
  synced();
  EXPECT_EQ(events(), std::vector<std::string>{"stl_1 settlement.paid settlement_pending_bank -"});
  EXPECT_EQ(body_of(call("match-payouts")), Json::parse(R"({"matched":0})"));

  // The description carries the settlement's reference in each line, so the amount and the status
  // decide which line matches. The hash gives each line its own dedup_hash.
  const auto bank_line = [&](const std::string& hash, const std::string& amount, const std::string& status) {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, "
                     "status, dedup_hash) VALUES ('acme', '2024-03-15', ?1, 'Credit', "
                     "'MOLLIE B.V. UITBETALING 1234567.2403.01', ?2, ?3)",
                     amount, status, hash);
  };
  bank_line("a", "250.005", "unbooked");  // not within 0.005
  // The amount is exact here, so it is the dismissed status that keeps this line from matching.
  bank_line("b", "250.00", "dismissed");
  EXPECT_EQ(body_of(call("match-payouts")), Json::parse(R"({"matched":0})"));
  // Differs from 250.00 by 0.004. Together with the 250.005 above this pins the limit: a
  // difference of 0.005 is already too much.
  bank_line("c", "250.004", "unbooked");
  EXPECT_EQ(body_of(call("match-payouts")), Json::parse(R"({"matched":1})"));
  // A settlement that has found its line is no longer waiting, so repeating the request matches
  // nothing.
  EXPECT_EQ(body_of(call("match-payouts")), Json::parse(R"({"matched":0})"));
  EXPECT_EQ(events(), std::vector<std::string>{"stl_1 settlement.paid pending_review high"});
  EXPECT_EQ(column_json("stl_1", "settlement.paid", "match_reasons_json"),
            Json::parse(R"([{"i18n_key":"match.reason.settlement_bank_reference","detail":"1234567.2403.01"}])"));

  const std::string draft = text("SELECT id FROM integration_events WHERE external_id = 'stl_1'").value();
  const HttpResponse confirmed =
      send("POST", "/api/v1/integrations/drafts/confirm?company_id=acme&id=" + draft, Json::object());
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  // The inner query sorts the lines before they are joined into one text. The booking takes the
  // settlement's 250.00, not the bank line's 250.004.
  EXPECT_EQ(text("SELECT group_concat(account_id || ' ' || debit_credit || ' ' || amount, '; ') FROM "
                 "(SELECT * FROM transaction_lines WHERE company_id = 'acme' ORDER BY transaction_id, line_nr)"),
            "1010 Debit 250.00; 1105 Credit 250.00");
  // The date comes from settledAt; the bank line is dated a day later.
  EXPECT_EQ(text("SELECT date FROM transactions WHERE company_id = 'acme'"), "2024-03-14");
}

// Three refusals, each answered with 400: a user without the permission, an integration the
// company does not have, and a request that names no integration.
TEST_F(MollieRoutes, MatchPayoutsRefusals) {
  add_mollie();
  testing::add_user(db.storage, "kim");
  add_session(db.storage, "s-kim", "kim");
  link_company(db.storage, "kim", "acme");
  join_group(db.storage, "kim", "acme", "Klant");  // may write, may not manage integrations
  const HttpResponse client =
      send("POST", "/api/v1/integrations/match-payouts?company_id=acme&id=m1", Json::object(), as("kim"));
  EXPECT_EQ(client.status, 400);
  EXPECT_EQ(body_of(client)["error_key"], "error.permission_denied");
  const HttpResponse unknown = send("POST", "/api/v1/integrations/match-payouts?company_id=acme&id=m2", Json::object());
  EXPECT_EQ(unknown.status, 400);
  EXPECT_EQ(body_of(unknown)["error_key"], "error.integrations.not_found");
  EXPECT_EQ(send("POST", "/api/v1/integrations/match-payouts?company_id=acme", Json::object()).status, 400);
}

// Rows from pages read before a failure are kept, but the cursor must not move with them. At tr_3
// it would end the next walk at once, and tr_1 would not be read again.
TEST_F(MollieRoutes, AnErrorOnPageTwoKeepsTheFirstPageAndTheCursor) {
  add_mollie(kLiveKey, false, "", "tr_0");
  // Newest first at two a page this gives tr_3 and tr_2, then tr_1 and tr_0, so failing on tr_1
  // breaks exactly the second page.
  for (const char* id : {"tr_0", "tr_1", "tr_2", "tr_3"}) account.payments.add_newest(id, payment(id, "open", "5.00"));
  account.fail_from = "tr_1";
  const HttpResponse reply = call("sync");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(body_of(reply)["error_key"], "error.integrations.provider");
  EXPECT_EQ(events(), (std::vector<std::string>{"tr_3 payment.open - -", "tr_2 payment.open - -"}));
  EXPECT_EQ(text("SELECT last_cursor || ' ' || last_sync_error FROM integrations WHERE id = 'm1'"),
            "tr_0 error.integrations.provider");
  // Settlements are read after the payments, so the failure ends the sync before they are asked
  // for.
  EXPECT_EQ(account.stub.requests("/v2/settlements").size(), 0u);
}

TEST_F(MollieRoutes, AKeyOfTheWrongKindIsRefusedBeforeAnyRequest) {
  struct Case {
    std::string key;
    bool sandbox;
    std::string error_key;
  };
  // A key with a known prefix that disagrees with the sandbox setting is a configuration error.
  // One with neither prefix, the empty key included, counts as invalid credentials whatever the
  // setting.
  const std::vector<Case> cases = {
      {kTestKey, false, "error.integrations.config"},
      {kLiveKey, true, "error.integrations.config"},
      {"abcd", false, "error.integrations.invalid_credentials"},
      {"", false, "error.integrations.invalid_credentials"},
  };
  for (const Case& c : cases) {
    add_mollie(c.key, c.sandbox);
    for (const char* action : {"test", "sync"}) {
      const HttpResponse reply = call(action);
      EXPECT_EQ(reply.status, 400) << c.key;
      EXPECT_EQ(body_of(reply)["error_key"], c.error_key) << c.key << " " << action;
    }
    // Every case stores its integration under the id "m1", so the row is cleared before the next
    // one.
    storage::execute(*db.storage.acquire(), "DELETE FROM integrations");
  }
  // Checked over all cases and both actions together: the refusals came from the key alone,
  // without contacting the service.
  EXPECT_TRUE(account.stub.requests().empty());
  // The same test key that was refused above is accepted once the integration is a sandbox one,
  // which shows that the pairing matters.
  add_mollie(kTestKey, true);
  EXPECT_EQ(call("test").status, 200);
  EXPECT_EQ(account.stub.requests("/v2/methods").size(), 1u);
}

// Payments and payouts as they reach the books: the invoices they settle and the bank lines they
// book, in "acme" or in a company made through the companies route while the test runs. Both
// companies have the accounts 1010 (bank), 1100, 1105 (Mollie balance), 1110 (cash), 1300
// (debtors) and 8000, the journal MEMO and the customer C1.
class MollieBooks : public MollieRoutes {
 protected:
  MollieBooks() {
    app::seed_bank_profiles(db.storage);
    // `company` already holds "acme" here, since member initializers run before the constructor's
    // body.
    prepare(company);
  }

  // Creates the company, gives "boss" its Admin group, adds the journal, and then points the
  // helpers at it. Call it before anything else in a test, as the helpers read `company` at each
  // call. A failed assertion leaves this function but not the test that called it.
  void work_in_new_company(const std::string& id) {
    const HttpResponse made = send("POST", "/api/v1/companies", {{"id", id}, {"name", "Nieuw " + id}});
    ASSERT_EQ(made.status, 200) << made.body;
    access::seed_permissions(db.storage);  // its system groups, where the creation made none
    // Has to follow the seeding of the groups: the SELECT finds the Admin group by name, and with
    // no such group it would insert nothing and raise no error.
    storage::execute(*db.storage.acquire(),
                     "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) SELECT ?1, 'boss', id "
                     "FROM groups WHERE company_id = ?1 AND name = 'Admin' AND is_system = 1",
                     id);
    ledger::create_journal(db.storage, {id, "MEMO", "Memoriaal", core::JournalType::Memorial});
    company = id;
    prepare(id);
  }
  void prepare(const std::string& id) {
    auto conn = db.storage.acquire();
    for (const char* account : {"1010", "1100", "1105", "1110", "1300", "8000"}) {
      // OR IGNORE because a company may already have some of these accounts. The type follows from
      // comparing the numbers as text, which works as they all have four digits: "1300" sorts
      // before "4000" and is a balance account, "8000" sorts after it and is profit and loss.
      storage::execute(*conn,
                       "INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) "
                       "VALUES (?1, ?2, ?2, ?3)",
                       id, std::string(account), std::string(account) >= "4000" ? "ProfitLoss" : "Balance");
    }
    // Unlike the accounts this is a plain insert, so prepare is meant to run once for each
    // company.
    storage::execute(*conn, "INSERT INTO relations (company_id, id, name) VALUES (?1, 'C1', 'Klant Een')", id);
  }

  // Picks the separator by what the path already holds: "/api/v1/bank/staging" gets
  // "?company_id=acme", while a path ending in "?id=m1" gets "&company_id=acme".
  std::string in_company(const std::string& path) const {
    return path + (path.find('?') == std::string::npos ? "?" : "&") + "company_id=" + company;
  }
  void add_mollie_here(const std::string& extra_config = "") {
    const std::string config = R"({"mock_base_url":")" + account.stub.url("/v2") +
                               R"(","bank_mollie_account_id":"1105","default_revenue_account_id":"8000",)"
                               R"("bank_account_id":"1010")" + extra_config + "}";
    // The same settings as add_mollie, but stored for the current company instead of "acme".
    add_provider_integration("m1", "mollie", Json::parse(config), {{"api_key", kLiveKey}}, false, std::nullopt,
                             company);
  }
  Json integration(const std::string& action) {
    const HttpResponse reply = send("POST", in_company("/api/v1/integrations/" + action + "?id=m1"), Json::object());
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  HttpResponse confirm(const std::string& external_id) {
    // Looks the draft up by external id alone, so it suits payments with a single event row.
    // Without a row the id "none" is sent, and the caller sees the route's answer rather than an
    // exception.
    const std::string draft =
        text("SELECT id FROM integration_events WHERE external_id = '" + external_id + "'").value_or("none");
    return send("POST", in_company("/api/v1/integrations/drafts/confirm?id=" + draft), Json::object());
  }
  // Books an invoice (debtor line, revenue line) and answers its number.
  std::int64_t invoice(const std::string& date, const std::string& amount,
                       const std::optional<std::string>& reference, const std::string& debtor = "1300") {
    // Without a reference the debtor line has no invoice_ref at all, and the booking can be named
    // only by its own number. The customer is set on the debtor line and not on the revenue line.
    Json body = booking(date, {{debtor, "Debit", amount}, {"8000", "Credit", amount}}, "Factuur");
    body["company_id"] = company;
    body["lines"][0]["relation_id"] = "C1";
    if (reference) body["lines"][0]["invoice_ref"] = *reference;
    return book_created(body, "force=true&company_id=" + company);
  }
  // "account side amount relation invoice_ref" of each line of the booking, "-" for none.
  std::string lines_of(std::int64_t id) const {
    return text("SELECT group_concat(line, ' | ') FROM (SELECT account_id || ' ' || debit_credit || ' ' || amount || "
                "' ' || ifnull(relation_id, '-') || ' ' || ifnull(invoice_ref, '-') AS line FROM transaction_lines "
                "WHERE company_id = '" + company + "' AND transaction_id = " + std::to_string(id) +
                " ORDER BY line_nr)")
        .value_or("");
  }
  std::int64_t booked_by(const std::string& external_id) const {
    // An event that was not booked gives -1, for which lines_of finds no lines, so a comparison
    // fails with readable output.
    return std::stoll(text("SELECT transaction_id FROM integration_events WHERE external_id = '" + external_id + "'")
                          .value_or("-1"));
  }
  Json open_items(const std::string& query = "") const {
    const HttpResponse reply = get(in_company("/api/v1/bank/open-items" + query));
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  // The company's bank inbox.
  Json inbox() const { return body_of(get(in_company("/api/v1/bank/staging")))["items"]; }
  void upload_statement(const std::string& row) {
    // Sent through the client directly because the body is a multipart form and not JSON, so the
    // session and the content type are given here. The row needs all five columns; a trailing
    // comma stands for an empty iban.
    const HttpResponse reply = client().send(
        "POST", in_company("/api/v1/bank/parse"),
        {{"X-Session-Id", "s-boss"}, {"Content-Type", std::string("multipart/form-data; boundary=") + kBankBoundary}},
        bank_form({{"bank.csv", "date,amount,description,name,iban\n" + row + "\n"}}));
    ASSERT_EQ(reply.status, 200) << reply.body;
  }
  // Books a line of the inbox from the inbox, as a bookkeeper does.
  HttpResponse book_from_inbox(const Json& line) {
    // Copies the fields of the staged line and books it against 1105, the account the payout draft
    // uses too. Both ways therefore book the same money, and the tests can check that it happens
    // once. The fiscal year is fixed, so the statement lines have to be dated in 2026.
    return send("POST", in_company("/api/v1/bank/book"),
                {{"company_id", company},
                 {"journal_id", "MEMO"},
                 {"bank_account_id", "1010"},
                 {"fiscal_year", 2026},
                 {"entries", Json::array({{{"date", line["date"]},
                                           {"amount", line["amount"]},
                                           {"credit_debit", line["credit_debit"]},
                                           {"description", line["description"]},
                                           {"counter_account_id", "1105"}}})}});
  }
  std::string staged_line(std::int64_t id) const {
    // Gives for example "booked 7" for a line booked by transaction 7, and "gone" if the row no
    // longer exists.
    return text("SELECT status || ' ' || ifnull(booked_transaction_id, '-') FROM bank_staging_lines WHERE id = " +
                std::to_string(id))
        .value_or("gone");
  }
  std::int64_t transactions_here() const {
    return count("SELECT COUNT(*) FROM transactions WHERE company_id = '" + company + "'");
  }

  // The payment of an invoice: found by its number, confirmed, and the invoice is settled.
  void a_paid_invoice_is_settled() {
    add_mollie_here();
    const std::int64_t invoice_id = invoice("2026-10-28", "121.00", "F2026-001");
    EXPECT_EQ(open_items()["count"], 1);
    // The description holds the invoice's number, and that is what makes the match a high one.
    account.payments.add_newest("tr_1", R"({"id":"tr_1","status":"paid","amount":{"value":"121.00"},)"
                                        R"("description":"Factuur F2026-001","paidAt":"2026-11-02T10:00:00+00:00"})");
    integration("sync");
    EXPECT_EQ(events(), std::vector<std::string>{"tr_1 payment.paid pending_review high"});
    const HttpResponse confirmed = confirm("tr_1");
    ASSERT_EQ(confirmed.status, 200) << confirmed.body;
    // The customer is taken over onto both lines, but the invoice number just onto the debtor
    // line, where it settles the open item.
    EXPECT_EQ(lines_of(booked_by("tr_1")), "1105 Debit 121.00 C1 - | 1300 Credit 121.00 C1 F2026-001");
    EXPECT_EQ(open_items(), Json::parse(R"({"kind":"debtor","count":0,"items":[]})"));
    // The default list leaves out what is paid in full; min_open=0 brings it back. A payment
    // booked without the right reference would appear here as a second item.
    const Json settled = open_items("?min_open=0")["items"];
    ASSERT_EQ(settled.size(), 1u) << settled.dump();  // the invoice, paid in full, and nothing stray
    EXPECT_EQ(settled[0]["invoice_ref"], "F2026-001");
    EXPECT_EQ(settled[0]["open_amount"], "0.00");
    // Settling adds a booking and leaves the invoice's own lines as they were.
    EXPECT_EQ(lines_of(invoice_id), "1300 Debit 121.00 C1 F2026-001 | 8000 Credit 121.00 - -");
  }

  // A payout: waiting for its bank line, matched to it, confirmed; the line is booked with it.
  void a_confirmed_payout_books_its_bank_line() {
    add_mollie_here();
    account.settlements.add_newest("stl_1", R"({"id":"stl_1","reference":"1234567.2611.01","status":"paidout",)"
                                            R"("amount":{"value":"118.00"},"settledAt":"2026-11-02T08:00:00+00:00"})");
    integration("sync");
    EXPECT_EQ(events(), std::vector<std::string>{"stl_1 settlement.paid settlement_pending_bank -"});
    upload_statement("2026-11-03,118.00,MOLLIE B.V. UITBETALING 1234567.2611.01,Mollie B.V.,");
    const Json inbox_before = inbox();
    ASSERT_EQ(inbox_before.size(), 1u);
    // Kept from before the confirmation, because the line leaves the inbox with it and is needed
    // again below.
    const Json line = inbox_before[0];
    EXPECT_EQ(integration("match-payouts"), Json::parse(R"({"matched":1})"));

    const HttpResponse confirmed = confirm("stl_1");
    ASSERT_EQ(confirmed.status, 200) << confirmed.body;
    const std::int64_t payout = booked_by("stl_1");
    EXPECT_EQ(lines_of(payout), "1010 Debit 118.00 - - | 1105 Credit 118.00 - -");
    // Confirming marks the bank line as booked and ties it to the payout's transaction.
    EXPECT_EQ(staged_line(line["id"].get<std::int64_t>()), "booked " + std::to_string(payout));
    EXPECT_EQ(inbox(), Json::array());
    // Someone with an old view of the inbox could still send this line. It must be refused, or the
    // 118.00 would be in the books twice.
    const HttpResponse again = book_from_inbox(line);
    EXPECT_EQ(again.status, 400) << again.body;
    EXPECT_EQ(body_of(again)["error_key"], "error.bank.already_booked");
    EXPECT_EQ(transactions_here(), 1);
  }

  // The second payment of a part-paid invoice: its number is found on the invoice, not on the
  // first payment, which carries the same number on the same debtor account.
  void a_second_payment_settles_the_invoice() {
    add_mollie_here();
    const std::int64_t invoice_id = invoice("2026-10-28", "121.00", "F2026-001");
    // The two parts add up to the invoice: 21.00 + 100.00 = 121.00.
    for (const auto& [payment, amount, day] : {std::tuple{"tr_1", "21.00", "02"}, std::tuple{"tr_2", "100.00", "09"}}) {
      account.payments.add_newest(payment, std::string(R"({"id":")") + payment + R"(","status":"paid","amount":{"value":")" +
                                               amount + R"("},"description":"Factuur F2026-001","paidAt":"2026-11-)" +
                                               day + R"(T10:00:00+00:00"})");
      // Each payment is synced and confirmed before the next is added, so when tr_2 is matched the
      // booking of tr_1 is already there with the same number on 1300.
      integration("sync");
      EXPECT_EQ(column_json(payment, "payment.paid", "matched_invoice_id"), Json(invoice_id)) << payment;
      const HttpResponse confirmed = confirm(payment);
      ASSERT_EQ(confirmed.status, 200) << confirmed.body;
      EXPECT_EQ(lines_of(booked_by(payment)),
                std::string("1105 Debit ") + amount + " C1 - | 1300 Credit " + amount + " C1 F2026-001");
    }
    EXPECT_EQ(events(), (std::vector<std::string>{"tr_1 payment.paid confirmed high", "tr_2 payment.paid confirmed high"}));
    EXPECT_EQ(open_items()["count"], 0);
    EXPECT_EQ(open_items("?min_open=0")["items"][0]["open_amount"], "0.00");
  }

  // The company that the helpers and the checks work in; work_in_new_company replaces it.
  std::string company = "acme";
};

TEST_F(MollieBooks, APaidInvoiceIsSettledInTheOpenItems) { a_paid_invoice_is_settled(); }

TEST_F(MollieBooks, TheSecondPaymentOfAPartPaidInvoiceSettlesTheInvoice) { a_second_payment_settles_the_invoice(); }

// The same steps as in "acme", run in a company created after the server started, so nothing in
// the matching or booking may depend on which companies existed at that moment.
TEST_F(MollieBooks, TheSecondPaymentOfAPartPaidInvoiceSettlesItInACompanyMadeAtRunTime) {
  work_in_new_company("nieuw");
  a_second_payment_settles_the_invoice();
}

TEST_F(MollieBooks, APaidInvoiceIsSettledInACompanyMadeAtRunTime) {
  work_in_new_company("nieuw");
  a_paid_invoice_is_settled();
}

TEST_F(MollieBooks, APaymentMatchedToABookingWithoutInvoiceReferenceNamesItsNumber) {
  add_mollie_here();
  const std::int64_t booking_id = invoice("2026-10-28", "50.00", std::nullopt);
  account.payments.add_newest(
      "tr_1", R"({"id":"tr_1","status":"paid","amount":{"value":"50.00"},"description":"Betaling",)"
              R"("metadata":{"invoice_id":")" + std::to_string(booking_id) + R"("},"paidAt":"2026-11-02T10:00:00+00:00"})");
  integration("sync");
  ASSERT_EQ(confirm("tr_1").status, 200);
  // The booking has no invoice reference, so its own transaction number takes that place on the
  // debtor line.
  EXPECT_EQ(lines_of(booked_by("tr_1")), "1105 Debit 50.00 C1 - | 1300 Credit 50.00 C1 " + std::to_string(booking_id));
}

// A payment whose amount only equals an earlier booking's is matched to an invoice only when
// that invoice is still open, so nothing is booked unattended against a cash sale.
TEST_F(MollieBooks, AnAmountAndDateMatchTakesOnlyAnOpenInvoice) {
  add_mollie_here(R"(,"auto_confirm_mode":"always")");
  // Same amount as the payment and one day earlier, but booked on cash, so there is no debtor line
  // that could be open.
  const std::int64_t cash_sale =
      book_created(booking("2026-11-01", {{"1110", "Debit", "50.00"}, {"8000", "Credit", "50.00"}}, "Kassa"));
  account.payments.add_newest("tr_1", R"({"id":"tr_1","status":"paid","amount":{"value":"50.00"},)"
                                      R"("description":"Abonnement november","paidAt":"2026-11-02T10:00:00+00:00"})");
  integration("sync");
  // Even under "always" a draft without a match is left for review.
  EXPECT_EQ(events(), std::vector<std::string>{"tr_1 payment.paid pending_review none"});
  EXPECT_EQ(column_json("tr_1", "payment.paid", "matched_invoice_id"), Json());
  EXPECT_EQ(transactions_here(), 1) << "nothing booked unattended";
  EXPECT_EQ(lines_of(cash_sale), "1110 Debit 50.00 - - | 8000 Credit 50.00 - -");

  // An open invoice of that amount is the match, and the payment booked unattended settles it.
  invoice("2026-11-02", "75.00", "F2026-075");
  // Again the description names no number, so amount and date have to find the invoice. Such a
  // match has medium confidence, which is enough for booking under "always".
  account.payments.add_newest("tr_2", R"({"id":"tr_2","status":"paid","amount":{"value":"75.00"},)"
                                      R"("description":"Abonnement november","paidAt":"2026-11-03T10:00:00+00:00"})");
  integration("sync");
  EXPECT_EQ(events(), (std::vector<std::string>{"tr_1 payment.paid pending_review none",
                                                "tr_2 payment.paid auto_booked medium"}));
  EXPECT_EQ(lines_of(booked_by("tr_2")), "1105 Debit 75.00 C1 - | 1300 Credit 75.00 C1 F2026-075");
  EXPECT_EQ(open_items()["count"], 0);
}

TEST_F(MollieBooks, AConfirmedPayoutBooksItsBankLine) { a_confirmed_payout_books_its_bank_line(); }

TEST_F(MollieBooks, AConfirmedPayoutBooksItsBankLineInACompanyMadeAtRunTime) {
  work_in_new_company("nieuw");
  a_confirmed_payout_books_its_bank_line();
}

// However the payout found its line (at the sync, by the match request, or before drafts kept
// their line), confirming it books that line; a line booked from the inbox first is not booked
// again through the draft.
TEST_F(MollieBooks, APayoutAndItsBankLineAreBookedOnce) {
  add_mollie_here();
  // The id is part of the reference, and each statement line below ends with that reference, so
  // every payout has exactly one line of its own.
  const auto settlement = [](const std::string& id, const std::string& amount) {
    return R"({"id":")" + id + R"(","reference":"REF-)" + id + R"(","status":"paidout","amount":{"value":")" +
           amount + R"("},"settledAt":"2026-11-02T08:00:00+00:00"})";
  };
  upload_statement("2026-11-03,10.00,UITBETALING REF-stl_1,Mollie,");  // there before the sync
  account.settlements.add_newest("stl_1", settlement("stl_1", "10.00"));
  account.settlements.add_newest("stl_2", settlement("stl_2", "20.00"));
  account.settlements.add_newest("stl_3", settlement("stl_3", "30.00"));
  integration("sync");
  upload_statement("2026-11-04,20.00,UITBETALING REF-stl_2,Mollie,");
  upload_statement("2026-11-05,30.00,UITBETALING REF-stl_3,Mollie,");
  // The line of stl_1 was already there and was matched during the sync, which leaves stl_2 and
  // stl_3 for this request.
  EXPECT_EQ(integration("match-payouts"), Json::parse(R"({"matched":2})"));
  // A draft matched before the line was kept with it.
  storage::execute(*db.storage.acquire(),
                   "UPDATE integration_events SET bank_staging_line_id = NULL WHERE external_id = 'stl_3'");
  for (const char* id : {"stl_1", "stl_3"}) {
    SCOPED_TRACE(id);
    // The pattern has no wildcard after the id, so it fits just the description that ends in it.
    // The helper count reads one number, here the line's id.
    const std::int64_t line = count(std::string("SELECT id FROM bank_staging_lines WHERE description LIKE '%REF-") +
                                    id + "'");
    ASSERT_EQ(confirm(id).status, 200);
    EXPECT_EQ(staged_line(line), "booked " + std::to_string(booked_by(id)));
  }

  // The bookkeeper books stl_2's line from the inbox first: the draft no longer books it.
  const Json waiting = inbox();
  // The other two lines left the inbox when their drafts were confirmed, so this one belongs to
  // stl_2.
  ASSERT_EQ(waiting.size(), 1u);
  ASSERT_EQ(book_from_inbox(waiting[0]).status, 200);
  // Taken after the booking from the inbox, so the comparison below covers the refused
  // confirmation alone.
  const std::int64_t before = transactions_here();
  const HttpResponse refused = confirm("stl_2");
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(body_of(refused)["error_key"], "error.integrations.config");
  EXPECT_EQ(transactions_here(), before);
  // The refusal does not change the draft either; it stays open for a person to deal with.
  EXPECT_EQ(text("SELECT match_status FROM integration_events WHERE external_id = 'stl_2'"), "pending_review");
}

// The provider called directly, for its error texts and time limits.
class MollieClient : public MollieRoutes {
 protected:
  std::string failure(const MollieProvider& provider, const std::string& base, IntegrationError::Kind kind) {
    return provider_failure(provider, false, {{"mock_base_url", base}}, {{"api_key", kLiveKey}}, kind, kLiveKey);
  }
  MollieProvider provider;
};

TEST_F(MollieClient, ErrorTextsNameThePathAndStatusButNeverTheKey) {
  using Kind = IntegrationError::Kind;
  const std::string base = account.stub.url("/v2");
  account.stub.answer("/v2/methods", {404, "Not here"});
  EXPECT_EQ(failure(provider, base, Kind::Provider), "Mollie /methods returned 404 Not Found: Not here");
  // Longer than the text allows, with the key at the front, so masking and cutting both come into
  // play.
  account.stub.answer("/v2/methods", {503, std::string("bad key ") + kLiveKey + std::string(300, '!')});
  // "bad key ***" has 11 characters and 189 exclamation marks make it 200, after which the text is
  // cut. The key is therefore masked before the length is measured.
  EXPECT_EQ(failure(provider, base, Kind::Provider),
            "Mollie /methods returned 503 Service Unavailable: bad key ***" + std::string(189, '!') + "\u2026");
  // A 401 has a kind and a text of its own, and the body of the answer is not quoted.
  account.stub.answer("/v2/methods", {401, "{}"});
  EXPECT_EQ(failure(provider, base, Kind::InvalidCredentials), "Mollie wees de API-key af (401)");
  account.stub.answer("/v2/methods", {302, ""});  // a redirect is an answer, not followed
  EXPECT_EQ(failure(provider, base, Kind::Provider), "Mollie /methods returned 302 Found: ");
  failure(provider, "", Kind::Network);
  std::string closed;
  {
    // The stub is destroyed at the end of this block and its address is kept as a string, so the
    // call below goes to a port where the stub no longer listens.
    HttpStub gone;
    closed = gone.url("/v2");
  }
  failure(provider, closed, Kind::Network);
}

TEST_F(MollieClient, AnAnswerPastTheTimeLimitIsANetworkError) {
  ProviderLimits limits;
  limits.total_timeout = 300ms;
  // Has to come before the call: the stub then keeps back its answer, and the limit of 300 ms is
  // what ends the wait.
  account.stub.hold();  // released when the stub goes
  const auto started = std::chrono::steady_clock::now();
  failure(MollieProvider(limits), account.stub.url("/v2"), IntegrationError::Kind::Network);
  // Far above the 300 ms limit, so a slow machine does not fail the test, while a call that waits
  // on without a limit would.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

}  // namespace
}  // namespace brevanto::testing
