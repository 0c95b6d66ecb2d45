// The Stripe provider against a local stand-in of its service, through the integration routes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/api_router.h"
#include "api/rate_limiter.h"
#include "core/clock.h"
#include "fixtures.h"
#include "integrations/providers/payments/matching.h"
#include "integrations/providers/stripe/provider.h"
#include "provider_stub_stack.h"
#include "support/http_stub.h"

namespace brevanto::testing {
namespace {

using integrations::IntegrationError;
using integrations::providers::StripeProvider;

constexpr const char* kStripeLiveKey = "sk_live_51Hk3yK3yk3yK3yk3yK3yk3yK3yk3y";
constexpr const char* kStripeTestKey = "sk_test_51Hk3yK3yk3yK3yk3yK3yk3yK3yk3y";
constexpr const char* kMarch15 = "1710493200";  // 2024-03-15T09:00:00Z

// A charge as the service lists it; `extra` holds further members (without braces).
std::string charge(const std::string& id, const std::string& status, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","object":"charge","amount":1000,"currency":"eur","created":)" + kMarch15 +
         R"(,"description":"Order )" + id + R"(","status":")" + status + "\"" + (extra.empty() ? "" : "," + extra) +
         "}";
}

std::string payout(const std::string& id, const std::string& status, const std::string& descriptor,
                   const std::string& amount) {
  return R"({"id":")" + id + R"(","object":"payout","amount":)" + amount +
         R"(,"arrival_date":1710374400,"currency":"eur","statement_descriptor":")" + descriptor + R"(","status":")" +
         status + "\"}";
}

// A list of the service, newest first: "starting_after" pages toward older items, and
// "ending_before" gives the items just newer than the one named, still newest first.
class StripeList {
 public:
  void add_newest(const std::string& id, std::string item) { items_.insert(items_.begin(), {id, std::move(item)}); }
  void replace(const std::string& id, std::string item) {
    for (auto& entry : items_) {
      if (entry.first == id) entry.second = std::move(item);
    }
  }
  StubAnswer page(const StubRequest& request, std::size_t size) const {
    std::size_t first = 0;
    std::size_t last = items_.size();
    bool more = false;
    if (const auto after = request.param("starting_after")) {
      first = index_of(*after) + 1;
      last = std::min(items_.size(), first + size);
      more = last < items_.size();
    } else if (const auto before = request.param("ending_before")) {
      last = index_of(*before);
      first = last > size ? last - size : 0;
      more = first > 0;
    } else {
      last = std::min(items_.size(), size);
      more = last < items_.size();
    }
    std::string body = R"({"object":"list","data":[)";
    for (std::size_t i = first; i < last; ++i) body += (i > first ? "," : "") + items_[i].second;
    return {200, body + R"(],"has_more":)" + (more ? "true" : "false") + "}"};
  }

 private:
  std::size_t index_of(const std::string& id) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].first == id) return i;
    }
    ADD_FAILURE() << "no item " << id;
    return items_.size();
  }
  std::vector<std::pair<std::string, std::string>> items_;
};

// The service's side: charges and payouts in pages of page_size.
class StripeAccount {
 public:
  StripeAccount() {
    stub.answer("/v1/balance", {200, R"({"object":"balance","available":[]})"});
    stub.serve("/v1/charges", [this](const StubRequest& r) {
      if (fail_at && (r.param("starting_after") == fail_at || r.param("ending_before") == fail_at)) {
        return StubAnswer{500, std::string(R"({"error":"no such key )") + kStripeLiveKey + "\"}"};
      }
      return charges.page(r, page_size);
    });
    stub.serve("/v1/payouts", [this](const StubRequest& r) { return payouts.page(r, page_size); });
  }

  HttpStub stub;
  StripeList charges;
  StripeList payouts;
  std::size_t page_size = 2;
  std::optional<std::string> fail_at;  // a charges page from this position answers 500
};

class StripeRoutes : public ProviderStubRoutes {
 protected:
  StripeRoutes() {
    add_accounts({"1010", "1105", "1300", "4310"});
  }

  // The integration "s1" of "acme" on the stand-in, booking into MEMO.
  void add_stripe(const std::string& key = kStripeLiveKey, bool sandbox = false) {
    const std::string config = R"({"mock_base_url":")" + account.stub.url("/v1") +
                               R"(","bank_stripe_account_id":"1105","default_revenue_account_id":"8000",)"
                               R"("bank_account_id":"1010","fee_pattern":"in_booking"})";
    add_provider_integration("s1", "stripe", Json::parse(config), {{"secret_key", key}}, sandbox);
  }
  HttpResponse call(const std::string& action) {
    return send("POST", "/api/v1/integrations/" + action + "?company_id=acme&id=s1", Json::object());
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
  Json column_json(const std::string& external_id, const std::string& column) const {
    return Json::parse(
        text("SELECT " + column + " FROM integration_events WHERE external_id = '" + external_id + "'").value_or("null"));
  }
  void confirm(const std::string& external_id) {
    const std::string draft =
        text("SELECT id FROM integration_events WHERE match_status = 'pending_review' AND external_id = '" +
             external_id + "'")
            .value();
    const HttpResponse confirmed =
        send("POST", "/api/v1/integrations/drafts/confirm?company_id=acme&id=" + draft, Json::object());
    ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  }
  // The lines of the company's latest booking.
  std::optional<std::string> last_booking() const {
    return text("SELECT date || ': ' || group_concat(account_id || ' ' || debit_credit || ' ' || amount, '; ') FROM "
                "(SELECT t.date, l.* FROM transaction_lines l JOIN transactions t ON t.company_id = l.company_id AND "
                "t.id = l.transaction_id WHERE l.company_id = 'acme' AND l.transaction_id = (SELECT MAX(id) FROM "
                "transactions WHERE company_id = 'acme') ORDER BY l.line_nr)");
  }
  void bank_line(const std::string& description, const std::string& amount) {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO bank_staging_lines (company_id, statement_date, amount, debit_credit, description, "
                     "status, dedup_hash) VALUES ('acme', '2024-03-15', ?1, 'Credit', ?2, 'unbooked', ?2)",
                     amount, description);
  }

  StripeAccount account;
};

TEST_F(StripeRoutes, TheCursorReachesChargesMadeAfterTheFirstSync) {
  add_stripe();
  for (const char* id : {"ch_1", "ch_2", "ch_3"}) account.charges.add_newest(id, charge(id, "failed"));
  const Json first = synced();
  EXPECT_EQ(first["events_processed"], 3);
  EXPECT_EQ(first["new_cursor"], "ch_3");
  auto requests = account.stub.requests("/v1/charges");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].query, "limit=100");
  EXPECT_EQ(requests[1].query, "limit=100&starting_after=ch_2");
  EXPECT_EQ(requests[0].header_values("Authorization"), std::vector<std::string>{std::string("Bearer ") + kStripeLiveKey});
  EXPECT_EQ(requests[0].header_values("User-Agent"), std::vector<std::string>{"Brevanto/0.95.24"});
  EXPECT_EQ(text("SELECT last_cursor FROM integrations WHERE id = 's1'"), "ch_3");

  for (const char* id : {"ch_4", "ch_5", "ch_6"}) account.charges.add_newest(id, charge(id, "failed"));
  const Json second = synced();
  EXPECT_EQ(second["events_processed"], 3);
  EXPECT_EQ(second["events_skipped"], 0);
  EXPECT_EQ(second["new_cursor"], "ch_6");
  requests = account.stub.requests("/v1/charges");
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].query, "limit=100&ending_before=ch_3");
  EXPECT_EQ(requests[3].query, "limit=100&ending_before=ch_5");
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_events WHERE event_type = 'charge.failed'"), 6);

  const Json third = synced();
  EXPECT_EQ(third["events_processed"], 0);
  EXPECT_EQ(third["new_cursor"], "ch_6");
}

TEST_F(StripeRoutes, AFailedPageKeepsTheCursorAndNoErrorShowsTheKey) {
  add_stripe();
  account.charges.add_newest("ch_1", charge("ch_1", "failed"));
  synced();
  for (const char* id : {"ch_2", "ch_3", "ch_4"}) account.charges.add_newest(id, charge(id, "failed"));
  account.fail_at = "ch_3";  // the second page up
  const HttpResponse reply = call("sync");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(body_of(reply)["error_key"], "error.integrations.provider");
  EXPECT_EQ(reply.body.find(kStripeLiveKey), std::string::npos);
  EXPECT_EQ(events(), (std::vector<std::string>{"ch_1 charge.failed - -", "ch_3 charge.failed - -",
                                                "ch_2 charge.failed - -"}));
  EXPECT_EQ(text("SELECT last_cursor || ' ' || last_sync_error FROM integrations WHERE id = 's1'"),
            "ch_1 error.integrations.provider");
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_runs WHERE IFNULL(error, '') LIKE '%sk_live%'"), 0);

  account.fail_at.reset();
  const Json again = synced();
  EXPECT_EQ(again["events_processed"], 1);  // ch_4; the first page was stored before
  EXPECT_EQ(again["events_skipped"], 2);
  EXPECT_EQ(again["new_cursor"], "ch_4");
}

TEST_F(StripeRoutes, APendingChargeIsReadAgainUntilItSucceedsAndAFailedOneGetsNoDraft) {
  add_stripe();
  account.charges.add_newest("ch_1", charge("ch_1", "succeeded", R"("balance_transaction":"txn_1")"));  // no net
  account.charges.add_newest("ch_2", charge("ch_2", "pending"));
  account.charges.add_newest("ch_3", charge("ch_3", "failed"));
  EXPECT_EQ(synced()["new_cursor"], "ch_1");  // just below the pending charge
  account.charges.replace("ch_2", charge("ch_2", "succeeded"));
  const Json second = synced();
  EXPECT_EQ(second["events_processed"], 1);
  EXPECT_EQ(second["events_skipped"], 1);
  EXPECT_EQ(second["new_cursor"], "ch_3");
  EXPECT_EQ(events(), (std::vector<std::string>{"ch_3 charge.failed - -", "ch_2 charge.pending - -",
                                                "ch_1 charge.succeeded pending_review none",
                                                "ch_2 charge.succeeded pending_review none"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM integration_events WHERE event_type = 'charge.failed' AND "
                  "suggested_lines_json IS NULL AND match_reasons_json IS NULL"),
            1);
  const Json suggestion = column_json("ch_1", "suggested_lines_json");
  EXPECT_EQ(suggestion["date"], "2024-03-15");
  EXPECT_EQ(suggestion["description"], "Stripe ch_1 \u2014 Order ch_1");
  ASSERT_EQ(suggestion["lines"].size(), 2u);  // no fee line without a net amount
  EXPECT_EQ(suggestion["lines"][1]["account_id"], "8000");
}

TEST_F(StripeRoutes, AChargeMatchedToAnInvoiceIsBookedAgainstTheBalanceWithItsFee) {
  add_stripe();
  const std::int64_t invoice = book_created(booking("2024-03-10", {{"1300", "Debit", "19.99"}, {"8000", "Credit", "19.99"}}));
  const std::string metadata = R"({"invoice_id":")" + std::to_string(invoice) + "\"}";
  account.charges.add_newest(
      "ch_1", R"({"id":"ch_1","amount":1999,"currency":"eur","created":)" + std::string(kMarch15) +
                  R"(,"description":"Factuur","metadata":)" + metadata +
                  R"(,"balance_transaction":{"id":"txn_1","net":1912},"status":"succeeded"})");
  synced();

  const Json metadata_value = Json::parse(metadata);
  const auto match = integrations::providers::match_payment(db.storage, "acme", {"Factuur", core::Decimal::parse("19.99"), &metadata_value, std::nullopt});
  EXPECT_EQ(match.confidence, integrations::providers::MatchConfidence::High);
  EXPECT_EQ(events(), std::vector<std::string>{"ch_1 charge.succeeded pending_review high"});
  EXPECT_EQ(column_json("ch_1", "match_reasons_json"), Json::parse(serialize_match_reasons(match.reasons)));
  EXPECT_EQ(column_json("ch_1", "match_reasons_json")[0]["i18n_key"], "match.reason.metadata_invoice_id");
  EXPECT_EQ(text("SELECT matched_invoice_id FROM integration_events"), std::to_string(invoice));

  confirm("ch_1");
  EXPECT_EQ(last_booking(), "2024-03-15: 1105 Debit 19.12; 4310 Debit 0.87; 1300 Credit 19.99");
}

TEST_F(StripeRoutes, APaidPayoutWaitsForItsBankLineAndIsThenBookedAsATransfer) {
  add_stripe();
  account.payouts.add_newest("po_1", payout("po_1", "in_transit", "BRV PO 7788", "25000"));
  account.payouts.add_newest("po_2", payout("po_2", "paid", "BRV PO 7789", "1050"));
  synced();
  EXPECT_EQ(events(), std::vector<std::string>{"po_2 payout.paid settlement_pending_bank -"});

  account.payouts.replace("po_1", payout("po_1", "paid", "BRV PO 7788", "25000"));
  bank_line("STRIPE PAYMENTS UK brv po 7788", "250.00");
  const Json second = synced();
  EXPECT_EQ(second["events_processed"], 1);
  EXPECT_EQ(second["events_skipped"], 1);
  EXPECT_EQ(events(), (std::vector<std::string>{"po_2 payout.paid settlement_pending_bank -",
                                                "po_1 payout.paid pending_review high"}));
  EXPECT_EQ(column_json("po_1", "match_reasons_json"),
            Json::parse(R"([{"i18n_key":"match.reason.settlement_bank_reference","detail":"BRV PO 7788"}])"));

  // A bank line imported later: the next sync completes the waiting payout, as match-payouts does.
  EXPECT_EQ(body_of(call("match-payouts")), Json::parse(R"({"matched":0})"));
  bank_line("STRIPE BRV PO 7789", "10.50");
  synced();
  EXPECT_EQ(events(), (std::vector<std::string>{"po_2 payout.paid pending_review high",
                                                "po_1 payout.paid pending_review high"}));
  EXPECT_EQ(column_json("po_2", "suggested_lines_json")["description"], "Stripe payout po_2 \u2014 Stripe payout BRV PO 7789");

  confirm("po_1");
  EXPECT_EQ(last_booking(), "2024-03-14: 1010 Debit 250.00; 1105 Credit 250.00");
  // The payout's bank line is booked with it; the other payout's line still waits.
  EXPECT_EQ(text("SELECT group_concat(description || ': ' || status || ' ' || "
                 "ifnull(booked_transaction_id = (SELECT MAX(id) FROM transactions WHERE company_id = 'acme'), '-'), "
                 "'; ') FROM (SELECT * FROM bank_staging_lines ORDER BY id)"),
            "STRIPE PAYMENTS UK brv po 7788: booked 1; STRIPE BRV PO 7789: unbooked -");
}

TEST_F(StripeRoutes, MatchPayoutsCompletesAWaitingPayout) {
  add_stripe();
  account.payouts.add_newest("po_1", payout("po_1", "paid", "BRV PO 7790", "9900"));
  synced();
  EXPECT_EQ(body_of(call("match-payouts")), Json::parse(R"({"matched":0})"));
  bank_line("BRV PO 7790", "99.00");
  EXPECT_EQ(body_of(call("match-payouts")), Json::parse(R"({"matched":1})"));
  EXPECT_EQ(events(), std::vector<std::string>{"po_1 payout.paid pending_review high"});
}

TEST_F(StripeRoutes, AKeyOfTheWrongKindIsRefusedBeforeAnyRequest) {
  struct Case {
    std::string key;
    bool sandbox;
    std::string error_key;
  };
  const std::vector<Case> cases = {
      {kStripeTestKey, false, "error.integrations.config"},
      {kStripeLiveKey, true, "error.integrations.config"},
      {"rk_live_abc", true, "error.integrations.config"},
      {"sk_test", true, "error.integrations.invalid_credentials"},
      {"pk_live_abc", false, "error.integrations.invalid_credentials"},
      {"", false, "error.integrations.invalid_credentials"},
  };
  for (const Case& c : cases) {
    add_stripe(c.key, c.sandbox);
    for (const char* action : {"test", "sync"}) {
      const HttpResponse reply = call(action);
      EXPECT_EQ(reply.status, 400) << c.key;
      EXPECT_EQ(body_of(reply)["error_key"], c.error_key) << c.key << " " << action;
    }
    storage::execute(*db.storage.acquire(), "DELETE FROM integrations");
  }
  EXPECT_TRUE(account.stub.requests().empty());
  add_stripe("rk_test_abc", true);
  EXPECT_EQ(call("test").status, 200);
  EXPECT_EQ(account.stub.requests("/v1/balance").size(), 1u);
}

// The provider called directly, for its error texts.
class StripeClient : public StripeRoutes {
 protected:
  std::string failure(bool sync, const std::string& base, IntegrationError::Kind kind) {
    return provider_failure(provider, sync, {{"mock_base_url", base}}, {{"secret_key", kStripeLiveKey}}, kind, kStripeLiveKey);
  }
  StripeProvider provider;
};

TEST_F(StripeClient, ErrorTextsNameThePathAndStatusButNeverTheKey) {
  using Kind = IntegrationError::Kind;
  const std::string base = account.stub.url("/v1");
  account.stub.answer("/v1/balance", {401, "{}"});
  EXPECT_EQ(failure(false, base, Kind::InvalidCredentials), "Stripe wees de secret-key af (401)");
  account.stub.answer("/v1/balance", {503, std::string("bad key ") + kStripeLiveKey + std::string(300, '!')});
  EXPECT_EQ(failure(false, base, Kind::Provider),
            "Stripe /balance returned 503 Service Unavailable: bad key ***" + std::string(189, '!') + "\u2026");
  account.stub.answer("/v1/charges", {401, "nee"});
  EXPECT_EQ(failure(true, base, Kind::Provider), "Stripe /charges returned 401 Unauthorized: nee");
  account.stub.answer("/v1/charges", {200, "[]"});
  account.stub.answer("/v1/payouts", {200, "geen json"});
  EXPECT_EQ(failure(true, base, Kind::Provider).rfind("parse JSON: ", 0), 0u);
  failure(false, "", Kind::Network);

  account.stub.answer("/v1/balance", {200, "geen json"});  // the test does not read the body
  const Json config = {{"mock_base_url", base}};
  const Json credentials = {{"secret_key", kStripeLiveKey}};
  const std::string id = "s1";
  const std::string company = "acme";
  const std::optional<std::string> cursor;
  EXPECT_NO_THROW(provider.test({db.storage, id, company, config, credentials, cursor, false, nullptr,
                                 integrations::outbound_address_check(db.storage)}));
}

}  // namespace
}  // namespace brevanto::testing
