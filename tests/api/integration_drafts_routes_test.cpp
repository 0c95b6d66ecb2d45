/*
 * Drives the routes for integration drafts over HTTP: listing, counting, reading, confirming,
 * rejecting and updating them. The tests insert rows straight into integration_events, in whatever
 * state they need, then compare both the reply and the stored row. A draft waits as
 * pending_review; confirming books its suggestion as a transaction and rejecting closes it, and
 * after either step it can no longer be changed. Refused calls come before the successful one
 * where a test has both on the same draft, so that the later success also shows the refusal left
 * it intact.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "fixtures.h"
#include "integration_routes_stack.h"

namespace brevanto::testing {
namespace {

// Holds one integration for the acme drafts and one for beta, so that a test can tell a draft of
// another company from one whose integration is absent.
class DraftsApi : public IntegrationRoutes {
 protected:
  DraftsApi() {
    add_integration({.id = "i1"});
    add_integration({.id = "i-beta", .company = "beta"});
  }
  // A draft with its own time stamp; the integration "ghost" does not exist.
  void draft(const std::string& id, const std::optional<std::string>& status,
             const std::optional<std::string>& confidence = "high",
             const std::string& processed_at = "2024-03-15T10:00:00+00:00", const std::string& integration = "i1",
             const std::string& company = "acme") {
    // The id also serves as external_id through the repeated ?1, so drafts with different ids
    // differ in both. A nullopt status is stored as NULL, which makes an event that is not a draft
    // at all.
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, "
                     "event_type, payload_json, processed_at, match_confidence, suggested_lines_json, match_status, "
                     "match_reasons_json) VALUES (?1, ?2, ?3, 'standin', ?1, 'payment.paid', '{\"p\":1}', ?4, ?5, ?6, "
                     "?7, '[]')",
                     id, integration, company, processed_at, confidence, proposal(), status);
  }
  // The ids come back in the order of the reply, so comparing with a vector checks the sorting as
  // well as the filter.
  std::vector<std::string> listed(const std::string& query) {
    const HttpResponse reply = call("GET", "/api/v1/integrations/drafts" + query);
    EXPECT_EQ(reply.status, 200) << reply.body;
    const Json items = body_of(reply)["items"];
    std::vector<std::string> ids;
    for (const Json& item : items) ids.push_back(item["id"]);
    return ids;
  }
  std::string row(const std::string& id) const {
    // In SQLite, joining NULL with || gives NULL for the whole text, so each nullable column needs
    // its IFNULL. The parts are status, suggested lines, invoice, relation and transaction; "gone"
    // means that no row has this id.
    return text("SELECT IFNULL(match_status, 'NULL') || '|' || IFNULL(suggested_lines_json, 'NULL') || '|' || "
                "IFNULL(matched_invoice_id, 'NULL') || '|' || IFNULL(matched_relation_id, 'NULL') || '|' || "
                "IFNULL(transaction_id, 'NULL') FROM integration_events WHERE id = '" + id + "'")
        .value_or("gone");
  }
  HttpResponse post(const std::string& route, const std::string& id, const std::optional<Json>& body,
                    const std::string& user = "boss") {
    // The company is fixed to acme, so passing the id of a beta draft asks for a draft of another
    // company.
    return call("POST", "/api/v1/integrations/drafts/" + route + "?company_id=acme&id=" + id, body, user);
  }
};

TEST_F(DraftsApi, TheListFiltersByCompanyStatusAndIntegrationNewestFirstWithinTheLimit) {
  // Without a status parameter the list shows pending drafts, which leaves out r1 and "plain". The
  // draft ghost-1 is the newest of all, so it would come first if drafts without an existing
  // integration were listed.
  draft("p1", "pending_review", "high", "2024-03-15T10:00:00+00:00");
  draft("p2", "pending_review", "low", "2024-03-16T10:00:00+00:00");
  draft("r1", "rejected");
  draft("plain", std::nullopt);
  draft("ghost-1", "pending_review", "high", "2024-03-17T10:00:00+00:00", "ghost");
  draft("b1", "pending_review", "high", "2024-03-15T10:00:00+00:00", "i-beta", "beta");
  struct Case {
    std::string query;
    std::vector<std::string> ids;
  };
  // An empty integration_id is a filter that matches nothing, not an absent one. Limits below 1
  // are raised to 1, so 0 and -3 both give just the newest draft, p2.
  const std::vector<Case> cases = {
      {"", {}},  // company "default"
      {"?company_id=acme", {"p2", "p1"}},
      {"?company_id=acme&status=rejected", {"r1"}},
      {"?company_id=acme&status=nothing", {}},
      {"?company_id=acme&integration_id=i1", {"p2", "p1"}},
      {"?company_id=acme&integration_id=", {}},
      {"?company_id=acme&integration_id=i-beta", {}},
      {"?company_id=acme&limit=0", {"p2"}},
      {"?company_id=acme&limit=-3", {"p2"}},
      {"?company_id=acme&limit=2", {"p2", "p1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(listed(c.query), c.ids);
  }
  // A number out of range is adjusted, but text that is no number is refused while the query is
  // read, in plain text.
  const HttpResponse letters = call("GET", "/api/v1/integrations/drafts?company_id=acme&limit=ten");
  EXPECT_EQ(letters.status, 400);
  EXPECT_EQ(letters.body.rfind("Failed to deserialize query string: ", 0), 0u) << letters.body;
  // A list item carries the suggestion as a parsed object but leaves out the payload, which the
  // get route does answer.
  const Json item = body_of(call("GET", "/api/v1/integrations/drafts?company_id=acme&limit=1"))["items"][0];
  EXPECT_EQ(item["integration_name"], "i1");
  EXPECT_FALSE(item.contains("payload"));
  EXPECT_TRUE(item["suggestion"].is_object());
}

TEST_F(DraftsApi, TheListIsCappedAtAThousand) {
  // One statement makes 1001 pending drafts, one more than the cap, so a limit of 5000 must give
  // 1000. Without a limit the list stops at 200.
  storage::execute(*db.storage.acquire(),
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
                   "INSERT INTO integration_events (id, integration_id, company_id, provider, external_id, event_type, "
                   "payload_json, processed_at, match_status) SELECT 'd' || i, 'i1', 'acme', 'standin', 'd' || i, "
                   "'payment.paid', '{}', '2024-03-15T10:00:00+00:00', 'pending_review' FROM n");
  EXPECT_EQ(listed("?company_id=acme&limit=5000").size(), 1000u);
  EXPECT_EQ(listed("?company_id=acme").size(), 200u);
}

TEST_F(DraftsApi, TheCountsAreTheHandCountedOnes) {
  // The clock has to stay in scope for the whole test, because the seven days are counted from it.
  // The window goes by date, not by hours: a1 is seven days and four hours old and still counts,
  // since 2024-03-13 is the first day included, while a3 falls one second before that day.
  core::FixedClock clock(core::parse_rfc3339("2024-03-20T12:00:00Z").value());
  draft("h1", "pending_review", "high");
  draft("h2", "pending_review", "high");
  draft("m1", "pending_review", "medium");
  draft("l1", "pending_review", "low");
  draft("n1", "pending_review", "none");
  draft("x1", "pending_review", std::nullopt);             // in the total only
  draft("g1", "pending_review", "high", "2024-03-15T10:00:00+00:00", "ghost");  // integration deleted
  draft("a1", "auto_booked", "high", "2024-03-13T08:00:00+00:00");  // seven days ago, earlier in the day
  draft("a2", "auto_booked", "high", "2024-03-19T10:00:00+00:00");
  draft("a3", "auto_booked", "high", "2024-03-12T23:59:59+00:00");  // eight days ago
  draft("c1", "confirmed", "high", "2024-03-19T10:00:00+00:00");
  draft("r1", "rejected", "low");
  draft("b1", "pending_review", "high", "2024-03-19T10:00:00+00:00", "i-beta", "beta");
  struct Case {
    std::string company;
    std::string reply;
  };
  // For acme the total of 7 is h1, h2, m1, l1, n1, x1 and g1. The three levels add up to 3 + 1 + 2
  // = 6, because x1 has no confidence and belongs to none of them. Unlike the list, the counts
  // include g1, whose integration does not exist. The replies are compared as text, so the order
  // of the members is fixed too.
  const std::vector<Case> cases = {
      {"acme",
       R"({"pending_total":7,"pending_high":3,"pending_medium":1,"pending_low_or_none":2,"auto_booked_last_7d":2})"},
      {"beta",
       R"({"pending_total":1,"pending_high":1,"pending_medium":0,"pending_low_or_none":0,"auto_booked_last_7d":0})"},
      {"default",
       R"({"pending_total":0,"pending_high":0,"pending_medium":0,"pending_low_or_none":0,"auto_booked_last_7d":0})"},
  };
  join_group(db.storage, "boss", "beta", "Boekhouder");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.company);
    const HttpResponse reply = call("GET", "/api/v1/integrations/drafts/count?company_id=" + c.company);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, c.reply);
  }
}

TEST_F(DraftsApi, GetAnswersTheDraftInFullOrNotFound) {
  draft("p1", "pending_review");
  draft("g1", "pending_review", "high", "2024-03-15T10:00:00+00:00", "ghost");
  draft("b1", "pending_review", "high", "2024-03-15T10:00:00+00:00", "i-beta", "beta");
  const HttpResponse reply = call("GET", "/api/v1/integrations/drafts/get?company_id=acme&id=p1");
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json one = body_of(reply);
  std::vector<std::string> members;
  for (const auto& [key, value] : one.items()) members.push_back(key);
  // Guards the step back of three from the end in the next check, which would be undefined on a
  // shorter list.
  ASSERT_GE(members.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(members.end() - 3, members.end()),
            (std::vector<std::string>{"suggestion", "payload", "match_reasons"}));
  EXPECT_EQ(one["payload"], Json({{"p", 1}}));
  // A draft without its integration, one of another company and an unknown id get the same answer,
  // so the caller cannot tell which it was.
  for (const char* id : {"g1", "b1", "nope"}) {
    SCOPED_TRACE(id);
    const HttpResponse missing = call("GET", std::string("/api/v1/integrations/drafts/get?company_id=acme&id=") + id);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(body_of(missing)["error_key"], "error.not_found");
  }
}

TEST_F(DraftsApi, ConfirmNeedsTheKeyAndAnswersTheTransactionAsANumber) {
  draft("p1", "pending_review");
  const HttpResponse refused = post("confirm", "p1", Json::object(), "kim");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(body_of(refused)["error_key"], "error.permission_denied");
  // This request is sent without a JSON body or content type and is refused with 415 although boss
  // may confirm. Neither refusal books anything, so the draft is still pending for ada.
  EXPECT_EQ(client().send("POST", "/api/v1/integrations/drafts/confirm?company_id=acme&id=p1", as("boss")).status,
            415);
  EXPECT_EQ(transactions(), 0);
  EXPECT_EQ(row(""), "gone");

  const HttpResponse reply = post("confirm", "p1", Json::object(), "ada");  // the Api group may confirm
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json confirmed = body_of(reply);
  EXPECT_EQ(confirmed["status"], "confirmed");
  // Must hold before the value is read as an integer below. The stored transaction_id is then
  // compared as text.
  ASSERT_TRUE(confirmed["transaction_id"].is_number_integer()) << reply.body;
  EXPECT_EQ(transactions(), 1);
  const std::int64_t tx = confirmed["transaction_id"];
  EXPECT_EQ(text("SELECT transaction_id FROM integration_events WHERE id = 'p1'"), std::to_string(tx));
  EXPECT_EQ(draft_status("p1"), "confirmed");

  struct Case {
    std::string id;
    std::string key;
  };
  // A second confirmation must not book twice. A draft that exists but is already confirmed gives
  // the config error, an unknown id gives not_found, and the number of transactions stays at 1.
  for (const Case& c : std::vector<Case>{{"p1", "error.integrations.config"}, {"nope", "error.integrations.not_found"}}) {
    SCOPED_TRACE(c.id);
    const HttpResponse again = post("confirm", c.id, Json::object());
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(body_of(again)["error_key"], c.key);
  }
  EXPECT_EQ(transactions(), 1);
}

TEST_F(DraftsApi, RejectActsOnceOnAPendingDraft) {
  draft("p1", "pending_review");
  draft("c1", "confirmed");
  draft("b1", "pending_review", "high", "2024-03-15T10:00:00+00:00", "i-beta", "beta");
  // The whole row is kept for comparison, so a refused rejection that touched any of its five
  // parts would be noticed, not just a changed status.
  const std::string confirmed = row("c1");
  EXPECT_EQ(body_of(post("reject", "p1", std::nullopt, "kim"))["error_key"], "error.permission_denied");
  EXPECT_EQ(draft_status("p1"), "pending_review");
  const HttpResponse first = post("reject", "p1", std::nullopt);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, R"({"status":"rejected"})");
  EXPECT_EQ(draft_status("p1"), "rejected");
  // Rejecting answers 404 for a draft that was already rejected, one that was confirmed and one of
  // another company. Confirming a handled draft answers 400 instead.
  for (const char* id : {"p1", "c1", "b1"}) {
    SCOPED_TRACE(id);
    const HttpResponse again = post("reject", id, std::nullopt);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(body_of(again)["error_key"], "error.not_found");
  }
  EXPECT_EQ(row("c1"), confirmed);
  EXPECT_EQ(draft_status("b1"), "pending_review");
}

TEST_F(DraftsApi, UpdateChangesOnlyAPendingDraftAndOnlyWhatIsGiven) {
  draft("p1", "pending_review");
  draft("c1", "confirmed");
  const Json suggestion = {{"date", "2024-03-16"},
                           {"description", "Nagekeken"},
                           {"lines",
                            {{{"account_id", "1100"}, {"debit", "50.00"}, {"credit", "0"}, {"description", "a"}},
                             {{"account_id", "8000"}, {"debit", "0"}, {"credit", "50.00"}, {"description", "b"}}}},
                           {"issues", Json::array()}};
  // The amounts are kept in cents, as they would be booked.
  Json stored = suggestion;
  // Only the zeros change: "0" is written back as "0.00", while "50.00" already has two decimals.
  stored["lines"][0]["credit"] = "0.00";
  stored["lines"][1]["debit"] = "0.00";
  struct Case {
    std::string name;
    std::string id;
    Json body;
    std::string after;  // the row afterwards; "same" for unchanged
  };
  const std::string p1 = row("p1");
  // The cases run in this order on the same draft, so each expected row builds on the one before:
  // INV-1 from the second case is still there in the third and fourth. A null is treated like an
  // absent member and does not clear the field. The confirmed draft also gets the reply "updated",
  // so the row itself has to show that nothing changed.
  const std::vector<Case> cases = {
      {"empty", "p1", Json::object(), "same"},
      {"invoice", "p1", {{"matched_invoice_id", "INV-1"}}, "pending_review|" + proposal() + "|INV-1|NULL|NULL"},
      {"invoice null keeps", "p1", {{"matched_invoice_id", nullptr}, {"matched_relation_id", "R7"}},
       "pending_review|" + proposal() + "|INV-1|R7|NULL"},
      {"suggestion", "p1", {{"suggestion", suggestion}}, "pending_review|" + stored.dump() + "|INV-1|R7|NULL"},
      {"confirmed draft", "c1", {{"suggestion", suggestion}, {"matched_invoice_id", "INV-2"}}, "same"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Read right before the call, because the earlier cases have already changed p1.
    const std::string before = row(c.id);
    const HttpResponse reply = post("update", c.id, c.body);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, R"({"status":"updated"})");
    EXPECT_EQ(row(c.id), c.after == "same" ? before : c.after);
  }
  EXPECT_EQ(body_of(post("update", "p1", Json{{"matched_invoice_id", "X"}}, "kim"))["error_key"],
            "error.permission_denied");
  // An amount of 50.001 does not fit in cents and is refused, not rounded. The error names the
  // exact line and member, and the row keeps the suggestion stored before.
  Json too_precise = suggestion;
  too_precise["lines"][0]["debit"] = "50.001";
  const HttpResponse refused = post("update", "p1", Json{{"suggestion", too_precise}});
  EXPECT_EQ(refused.status, 422) << refused.body;
  EXPECT_EQ(body_of(refused)["error_params"]["field"], "suggestion.lines[0].debit") << refused.body;
  EXPECT_EQ(row("p1"), "pending_review|" + stored.dump() + "|INV-1|R7|NULL");
  // The corrected proposal is what the confirmation books.
  ASSERT_EQ(post("confirm", "p1", Json::object()).status, 200);
  // The date comes from the suggestion sent by the update, so finding one transaction on it ties
  // the booking to the corrected proposal.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE date = '2024-03-16'"), 1);
  EXPECT_NE(p1, row("p1"));
}

}  // namespace
}  // namespace brevanto::testing
