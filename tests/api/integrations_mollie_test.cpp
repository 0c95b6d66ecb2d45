// The Mollie provider against a local stand-in of its service, through the integration routes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "api/api_router.h"
#include "api/rate_limiter.h"
#include "core/clock.h"
#include "fixtures.h"
#include "integrations/providers/mollie/provider.h"
#include "provider_stub_stack.h"
#include "support/http_stub.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;
using integrations::IntegrationError;
using integrations::providers::MollieProvider;
using integrations::providers::ProviderLimits;

constexpr const char* kLiveKey = "live_k3yK3yk3yK3yk3yK3yk3yK3yk3yK3y";
constexpr const char* kTestKey = "test_k3yK3yk3yK3yk3yK3yk3yK3yk3yK3y";

// A payment as the service lists it; `extra` holds further members (without braces).
std::string payment(const std::string& id, const std::string& status, const std::string& amount,
                    const std::string& extra = R"("createdAt":"2024-03-15T09:00:00+00:00")") {
  return R"({"resource":"payment","id":")" + id + R"(","status":")" + status + R"(","amount":{"value":")" + amount +
         R"(","currency":"EUR"},"description":"Bestelling )" + id + "\"" + (extra.empty() ? "" : "," + extra) + "}";
}

// The service's side: payments and settlements newest first, in pages of page_size.
class MollieAccount {
 public:
  MollieAccount() {
    stub.answer("/v2/methods", {200, R"({"count":0,"_embedded":{"methods":[]}})"});
    for (const char* list : {"payments", "settlements"}) {
      stub.serve(std::string("/v2/") + list, [this, list](const StubRequest& request) {
        const std::optional<std::string> from = request.param("from");
        if (from && from == fail_from) return StubAnswer{500, R"({"status":500,"title":"Internal Server Error"})"};
        const NewestFirst& items = std::string(list) == "payments" ? payments : settlements;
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

class MollieRoutes : public ProviderStubRoutes {
 protected:
  MollieRoutes() {
    add_accounts({"1010", "1105", "1300"});
  }

  // The integration "m1" of "acme" on the stand-in, booking into MEMO.
  void add_mollie(const std::string& key = kLiveKey, bool sandbox = false, const std::string& extra_config = "",
                  const std::optional<std::string>& cursor = std::nullopt) {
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
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply);
  }
  // "external_id event_type status confidence" per event row, oldest row first.
  std::vector<std::string> events() const {
    std::vector<std::string> rows;
    storage::query(*db.storage.acquire(),
                   "SELECT external_id || ' ' || event_type || ' ' || IFNULL(match_status, '-') || ' ' || "
                   "IFNULL(match_confidence, '-') FROM integration_events ORDER BY rowid",
                   [&](const storage::Row& row) { rows.push_back(row.text_at(0).value_or("")); });
    return rows;
  }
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
  EXPECT_EQ(first["new_cursor"], "tr_3");
  auto requests = account.stub.requests("/v2/payments");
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
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].param("from"), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_events WHERE event_type = 'payment.paid'"), 4);
}

TEST_F(MollieRoutes, OpenThenPaidGivesTwoRowsAndAPaymentWithoutDatesAnEmptyDate) {
  add_mollie();
  account.payments.add_newest("tr_1", payment("tr_1", "open", "42.50", ""));
  account.payments.add_newest("tr_2", payment("tr_2", "weird", "1.00", R"("status2":1)"));
  EXPECT_EQ(synced()["new_cursor"], "tr_1");  // the open payment may still be paid: read again
  account.payments.replace("tr_1", payment("tr_1", "paid", "42.50", ""));
  account.payments.replace("tr_2", R"({"id":"tr_2","amount":{"value":"1.00"}})");  // no status at all
  account.payments.add_newest("tr_3", R"({"status":"paid"})");                       // no id: passed over
  EXPECT_EQ(synced()["new_cursor"], "tr_2");
  EXPECT_EQ(events(), (std::vector<std::string>{"tr_2 payment.weird - -", "tr_1 payment.open - -",
                                                "tr_2 payment.unknown - -", "tr_1 payment.paid pending_review none"}));
  const Json suggestion = column_json("tr_1", "payment.paid", "suggested_lines_json");
  EXPECT_EQ(suggestion["date"], "");
  EXPECT_EQ(suggestion["description"], "Mollie tr_1 \u2014 Bestelling tr_1");
  EXPECT_EQ(suggestion["lines"][1]["account_id"], "8000");
  EXPECT_EQ(column_json("tr_1", "payment.paid", "match_reasons_json"),
            Json::parse(R"([{"i18n_key":"match.reason.no_match","detail":null}])"));
}

TEST_F(MollieRoutes, APaymentAuthorizedAndLaterPaidIsProposedAndBookedOnce) {
  add_mollie(kLiveKey, false, R"(,"auto_confirm_mode":"always")");
  const std::int64_t invoice = book_created(booking("2024-03-10", {{"1300", "Debit", "20.00"}, {"8000", "Credit", "20.00"}}));
  const std::string metadata = R"("metadata":{"invoice_id":")" + std::to_string(invoice) + "\"}";
  account.payments.add_newest("tr_1", payment("tr_1", "authorized", "20.00",
                                              metadata + R"(,"authorizedAt":"2024-03-15T10:00:00+00:00")"));
  synced();
  EXPECT_EQ(events(), std::vector<std::string>{"tr_1 payment.authorized auto_booked high"});
  EXPECT_EQ(transactions(), 2);

  const std::string paid = payment("tr_1", "paid", "20.00", metadata + R"(,"paidAt":"2024-03-16T10:00:00+00:00")");
  account.payments.replace("tr_1", paid);
  const Json second = synced();
  EXPECT_EQ(second["events_processed"], 1);
  EXPECT_EQ(events(), (std::vector<std::string>{"tr_1 payment.authorized auto_booked high", "tr_1 payment.paid - -"}));
  EXPECT_EQ(transactions(), 2);  // the payment's money is booked once
}

TEST_F(MollieRoutes, ALaterPaidEventShowsItsPaymentOnTheDraftUnderReview) {
  add_mollie();
  account.payments.add_newest("tr_1", payment("tr_1", "authorized", "20.00"));
  synced();
  account.payments.replace("tr_1", payment("tr_1", "paid", "20.00"));
  synced();
  EXPECT_EQ(events(), (std::vector<std::string>{"tr_1 payment.authorized pending_review none", "tr_1 payment.paid - -"}));
  EXPECT_EQ(column_json("tr_1", "payment.authorized", "payload_json")["status"], "paid");
}

TEST_F(MollieRoutes, ASettlementWaitsForItsBankLineAndIsThenBookedAsATransfer) {
  add_mollie();
  account.settlements.add_newest("stl_1", R"({"resource":"settlement","id":"stl_1","reference":"1234567.2403.01",)"
                                          R"("status":"paidout","amount":{"value":"250.00","currency":"EUR"},)"
                                          R"("settledAt":"2024-03-14T08:00:00+00:00"})");
  account.settlements.add_newest("stl_2", R"({"id":"stl_2","reference":"1234567.2403.02","status":"open",)"
                                          R"("amount":{"value":"80.00"}})");
  synced();
  EXPECT_EQ(events(), std::vector<std::string>{"stl_1 settlement.paid settlement_pending_bank -"});
  EXPECT_EQ(body_of(call("match-payouts")), Json::parse(R"({"matched":0})"));

  const auto bank_line = [&](const std::string& hash, const std::string& amount, const std::string& status) {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, "
                     "status, dedup_hash) VALUES ('acme', '2024-03-15', ?1, 'Credit', "
                     "'MOLLIE B.V. UITBETALING 1234567.2403.01', ?2, ?3)",
                     amount, status, hash);
  };
  bank_line("a", "250.005", "unbooked");  // not within 0.005
  bank_line("b", "250.00", "dismissed");
  EXPECT_EQ(body_of(call("match-payouts")), Json::parse(R"({"matched":0})"));
  bank_line("c", "250.004", "unbooked");
  EXPECT_EQ(body_of(call("match-payouts")), Json::parse(R"({"matched":1})"));
  EXPECT_EQ(body_of(call("match-payouts")), Json::parse(R"({"matched":0})"));
  EXPECT_EQ(events(), std::vector<std::string>{"stl_1 settlement.paid pending_review high"});
  EXPECT_EQ(column_json("stl_1", "settlement.paid", "match_reasons_json"),
            Json::parse(R"([{"i18n_key":"match.reason.settlement_bank_reference","detail":"1234567.2403.01"}])"));

  const std::string draft = text("SELECT id FROM integration_events WHERE external_id = 'stl_1'").value();
  const HttpResponse confirmed =
      send("POST", "/api/v1/integrations/drafts/confirm?company_id=acme&id=" + draft, Json::object());
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  EXPECT_EQ(text("SELECT group_concat(account_id || ' ' || debit_credit || ' ' || amount, '; ') FROM "
                 "(SELECT * FROM transaction_lines WHERE company_id = 'acme' ORDER BY transaction_id, line_nr)"),
            "1010 Debit 250.00; 1105 Credit 250.00");
  EXPECT_EQ(text("SELECT date FROM transactions WHERE company_id = 'acme'"), "2024-03-14");
}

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

TEST_F(MollieRoutes, AnErrorOnPageTwoKeepsTheFirstPageAndTheCursor) {
  add_mollie(kLiveKey, false, "", "tr_0");
  for (const char* id : {"tr_0", "tr_1", "tr_2", "tr_3"}) account.payments.add_newest(id, payment(id, "open", "5.00"));
  account.fail_from = "tr_1";
  const HttpResponse reply = call("sync");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(body_of(reply)["error_key"], "error.integrations.provider");
  EXPECT_EQ(events(), (std::vector<std::string>{"tr_3 payment.open - -", "tr_2 payment.open - -"}));
  EXPECT_EQ(text("SELECT last_cursor || ' ' || last_sync_error FROM integrations WHERE id = 'm1'"),
            "tr_0 error.integrations.provider");
  EXPECT_EQ(account.stub.requests("/v2/settlements").size(), 0u);
}

TEST_F(MollieRoutes, AKeyOfTheWrongKindIsRefusedBeforeAnyRequest) {
  struct Case {
    std::string key;
    bool sandbox;
    std::string error_key;
  };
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
    storage::execute(*db.storage.acquire(), "DELETE FROM integrations");
  }
  EXPECT_TRUE(account.stub.requests().empty());
  add_mollie(kTestKey, true);
  EXPECT_EQ(call("test").status, 200);
  EXPECT_EQ(account.stub.requests("/v2/methods").size(), 1u);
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
  account.stub.answer("/v2/methods", {503, std::string("bad key ") + kLiveKey + std::string(300, '!')});
  EXPECT_EQ(failure(provider, base, Kind::Provider),
            "Mollie /methods returned 503 Service Unavailable: bad key ***" + std::string(189, '!') + "\u2026");
  account.stub.answer("/v2/methods", {401, "{}"});
  EXPECT_EQ(failure(provider, base, Kind::InvalidCredentials), "Mollie wees de API-key af (401)");
  account.stub.answer("/v2/methods", {302, ""});  // a redirect is an answer, not followed
  EXPECT_EQ(failure(provider, base, Kind::Provider), "Mollie /methods returned 302 Found: ");
  failure(provider, "", Kind::Network);
  std::string closed;
  {
    HttpStub gone;
    closed = gone.url("/v2");
  }
  failure(provider, closed, Kind::Network);
}

TEST_F(MollieClient, AnAnswerPastTheTimeLimitIsANetworkError) {
  ProviderLimits limits;
  limits.total_timeout = 300ms;
  account.stub.hold();  // released when the stub goes
  const auto started = std::chrono::steady_clock::now();
  failure(MollieProvider(limits), account.stub.url("/v2"), IntegrationError::Kind::Network);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

}  // namespace
}  // namespace brevanto::testing
