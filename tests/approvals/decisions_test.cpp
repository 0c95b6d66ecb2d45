/*
 * Exercises decisions through the HTTP routes, from the held booking to the pending list, the
 * counter and the history. The fixture creates rules, books one memo and returns its requests in
 * rule order, so that a test can name a request by its position. A decision then needs an acting
 * user from the session header who belongs to the request's group. The tests follow is_posted and
 * the request's status after accepted, refused and concurrent decisions, and check which sessions
 * count as a user.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "approvals/entity.h"
#include "stack.h"

namespace brevanto::testing {
namespace {


// Every test starts from held, which leaves the rules it made in place; a test that calls it
// repeatedly has to delete them in between.
class Decisions : public ApprovalsStack {
 protected:
  // Books a MEMO booking under the given rules (group, mode); returns the transaction id and
  // its request ids in rule order.
  std::pair<std::int64_t, std::vector<std::string>> held(const std::vector<std::pair<std::string, std::string>>& rules) {
    // The names "rule 0", "rule 1" and so on give the query below its sort key. Sorting is by
    // text, so the order holds for up to ten rules; "rule 10" would come before "rule 2".
    int n = 0;
    for (const auto& [group, mode] : rules) create_rule("rule " + std::to_string(n++), kMemo, group, mode);
    // Two debit lines, 100.10 + 20.05 = 120.15, so that a debit total has to be a sum and not the
    // amount of one line.
    const HttpResponse r = book(make_booking("acme", "2024-03-01", {debit("4000", "100.10"), debit("4000", "20.05"),
                                                                    credit("1300", "120.15")},
                                             "Laptop", "MEMO"));
    const std::int64_t id = body_of(r)["id"];
    std::vector<std::string> requests;
    // Requests are joined to their rules because only the rule has the name to sort by.
    storage::query(
        *storage().acquire(),
        "SELECT r.id FROM approval_requests r JOIN approval_rules u ON u.company_id = r.company_id AND u.id = r.rule_id "
        "WHERE r.transaction_id = ?1 ORDER BY u.name",
        [&](const storage::Row& row) { requests.push_back(row.text("id")); }, id);
    return {id, requests};
  }
  std::int64_t is_posted(std::int64_t id) {
    return count("SELECT is_posted FROM transactions WHERE company_id = 'acme' AND id = " + std::to_string(id));
  }
};

// Each step decides one request and then reads is_posted. With two hard rules the booking goes
// live at the second approval; with one hard and one soft it goes live at the hard approval, and
// rejecting the soft request afterwards does not take it back.
TEST_F(Decisions, BookingIsPostedOnlyWhenNoHardRequestWaitsOrWasRefused) {
  struct Step {
    int request;
    const char* decision;
    const char* user;
    std::int64_t posted_after;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> rules;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"two hard", {{"grp_ctrl", "hard"}, {"grp_dir", "hard"}}, {{0, "approve", "anna", 0}, {1, "approve", "dirk", 1}}},
      {"hard and soft", {{"grp_ctrl", "hard"}, {"grp_dir", "soft"}}, {{0, "approve", "anna", 1}, {1, "reject", "dirk", 1}}},
      {"hard rejected", {{"grp_ctrl", "hard"}}, {{0, "reject", "anna", 0}}},
      // One group's refusal is not overridden by another group's later approval.
      {"refusal stands", {{"grp_ctrl", "hard"}, {"grp_dir", "hard"}}, {{0, "reject", "anna", 0}, {1, "approve", "dirk", 0}}},
      {"soft only", {{"grp_ctrl", "soft"}}, {{0, "reject", "anna", 1}}},
  };
  for (const Case& c : cases) {
    // Without this the rules of earlier cases would open extra requests and the size check below
    // would fail.
    storage::execute(*storage().acquire(), "DELETE FROM approval_rules");
    const auto [id, requests] = held(c.rules);
    ASSERT_EQ(requests.size(), c.rules.size()) << c.name;
    for (const Step& step : c.steps) {
      const HttpResponse r = decide(requests[step.request], step.decision, step.user);
      // The std::string makes this a comparison of text; two char pointers would be compared by
      // address.
      EXPECT_EQ(r.body, step.decision == std::string("approve") ? R"({"status":"approved"})" : R"({"status":"rejected"})")
          << c.name;
      EXPECT_EQ(is_posted(id), step.posted_after) << c.name << " after " << step.decision << " by " << step.user;
    }
  }
}

// Sends a series of bad decisions to one held booking, checks that nothing changed, and then
// decides it properly to look at what is stored.
TEST_F(Decisions, RefusalsAndWhatTheyLeave) {
  const auto [id, requests] = held({{"grp_ctrl", "hard"}});
  const std::string& request = requests[0];
  struct Case {
    Json body;
    HeaderList headers;
    const char* expected;
  };
  // The decision must match exactly, without capitals or spaces around it. The user dirk has a
  // session but is not in the required group, and neither is boss.
  const Case cases[] = {
      {{{"id", request}, {"decision", "Approve"}}, as("anna"), "400 error.approval.decision_invalid"},
      {{{"id", request}, {"decision", " approve"}}, as("anna"), "400 error.approval.decision_invalid"},
      {{{"id", request}, {"decision", ""}}, as("anna"), "400 error.approval.decision_invalid"},
      {{{"id", "apr_none"}, {"decision", "approve"}}, as("anna"), "404 error.not_found"},
      {{{"id", request}, {"decision", "approve"}}, as("dirk"), "400 error.approval.group_mismatch"},
      {{{"id", request}, {"decision", "approve"}}, as("boss"), "400 error.approval.group_mismatch"},
      // An API key alone names no session user.
      {{{"id", request}, {"decision", "approve"}}, {{"Authorization", "Bearer apikey-anna-0001"}},
       "400 error.approval.group_mismatch"},
      // A body naming another company than the query's is refused.
      {{{"id", request}, {"decision", "approve"}, {"company_id", "default"}}, as("boss"),
       "422 error.company.query_mismatch"},
      {{{"id", request}}, as("anna"), "422 "},
  };
  for (const Case& c : cases) {
    const HttpResponse r = post("/api/v1/approvals/decide?company_id=acme", c.body, c.headers);
    // Only the start is compared, so the last case, a body without a decision, pins the status 422
    // and leaves the error text open.
    EXPECT_TRUE(error_of(r).starts_with(c.expected)) << c.body.dump() << " -> " << error_of(r);
  }
  EXPECT_EQ(text("SELECT status FROM approval_requests"), "pending");
  EXPECT_EQ(is_posted(id), 0);

  // Another member of the same group can still decide after the refusals.
  EXPECT_EQ(decide(request, "approve", "carl", {{"reason", ""}}).body, R"({"status":"approved"})");
  EXPECT_EQ(error_of(decide(request, "reject", "anna")), "400 error.approval.already_decided");
  // An empty reason is stored as an empty text, not as NULL.
  EXPECT_EQ(text("SELECT decision_reason FROM approval_requests"), "");
  EXPECT_EQ(text("SELECT decided_by FROM approval_requests"), "carl");
  // The time is stored in UTC with an explicit +00:00; a fraction of a second is optional.
  EXPECT_TRUE(std::regex_match(*text("SELECT decided_at FROM approval_requests"),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")));
}

// Four threads approve one request at the same moment, on behalf of two members of its group. One
// must win and the other three must be told that it was already decided.
TEST_F(Decisions, ConcurrentDecisionsOnOneRequestDecideItOnce) {
  const auto [id, requests] = held({{"grp_ctrl", "hard"}});
  std::vector<std::thread> threads;
  std::atomic<int> approved{0};
  std::atomic<int> refused{0};
  for (const char* user : {"anna", "carl", "anna", "carl"}) {
    // The user is copied because the loop variable moves on while the thread runs. The rest can be
    // taken by reference, since all threads are joined before it goes out of scope.
    threads.emplace_back([&, user] {
      const HttpResponse r = decide(requests[0], "approve", user);
      if (r.status == 200) ++approved;
      if (error_of(r) == "400 error.approval.already_decided") ++refused;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(approved, 1);
  // With one approval this accounts for all four replies, so none failed in some other way, such
  // as on a locked database.
  EXPECT_EQ(refused, 3);
  EXPECT_EQ(is_posted(id), 1);
}

// Sets up three pending requests: a hard and a soft one for the booking, and one for a change of
// relation R1. Each view is then read as different users.
TEST_F(Decisions, PendingListCountAndHistory) {
  const auto [id, requests] = held({{"grp_ctrl", "hard"}, {"grp_dir", "soft"}});
  // The rule is created only after the booking, and the lambda lets the outcome be const while its
  // setup stays in one place.
  const approvals::EntityGateOutcome change = [&] {
    create_rule("Relaties", {{"type", "entity_change"}, {"entity_type", "relation"}, {"operation", "any"}}, "grp_ctrl",
                "hard");
    return approvals::gate_entity_change(storage(), "acme", "relation", "update", std::string("R1"), R"({"id":"R1"})",
                                   std::nullopt);
  }();

  const Json items = body_of(get("/api/v1/approvals/pending?company_id=acme", as("carl")))["items"];
  ASSERT_EQ(items.size(), 3u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : items[0].items()) keys.push_back(key);
  // Compares the field names in the order of the reply, so a moved field fails as well as a
  // missing one.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "transaction_id", "pending_change_id", "kind", "rule_id",
                                            "rule_name", "mode", "required_group_id", "status", "created_at",
                                            "tx_date", "tx_description", "journal_id", "is_posted", "debit_total",
                                            "entity_type", "operation", "entity_id", "payload"}));
  EXPECT_EQ(items[0]["transaction_id"], id);
  EXPECT_EQ(items[0]["kind"], "transaction");
  EXPECT_EQ(items[0]["tx_description"], "Laptop");
  EXPECT_EQ(items[0]["is_posted"], false);
  EXPECT_EQ(items[0]["debit_total"].get<double>(), 120.15);
  EXPECT_TRUE(items[0]["payload"].is_null());
  EXPECT_EQ(items[1]["debit_total"].get<double>(), 120.15);
  EXPECT_EQ(items[2]["kind"], "entity");
  // A request for an entity change has no booking behind it: its booking fields are null, while
  // the debit total is 0 instead of null.
  EXPECT_TRUE(items[2]["transaction_id"].is_null());
  EXPECT_TRUE(items[2]["is_posted"].is_null());
  EXPECT_EQ(items[2]["debit_total"].get<double>(), 0.0);
  // The payload comes back as the text that was submitted, not as a nested JSON object.
  EXPECT_EQ(items[2]["payload"], R"({"id":"R1"})");
  EXPECT_EQ(items[2]["pending_change_id"], *change.pending_change_id);

  // anna sees the Controllers requests only; an API key alone sees nothing.
  EXPECT_EQ(body_of(get("/api/v1/approvals/pending?company_id=acme", as("anna")))["items"].size(), 2u);
  const HeaderList key = {{"Authorization", "Bearer apikey-anna-0001"}};
  EXPECT_TRUE(body_of(get("/api/v1/approvals/pending?company_id=acme", key))["items"].empty());

  EXPECT_EQ(get("/api/v1/approvals/pending-count?company_id=acme", as("carl")).body, R"({"count":3,"in_app":true})");
  // The key is a valid way in, so the reply is a normal one with count 0, not a refusal.
  EXPECT_EQ(get("/api/v1/approvals/pending-count?company_id=acme", key).body, R"({"count":0,"in_app":true})");
  // In capitals the value does not count as on. The counter then reports 0, although three
  // requests still wait for carl.
  set_setting("acme", "approval.notify.in_app", "TRUE");
  EXPECT_EQ(get("/api/v1/approvals/pending-count?company_id=acme", as("carl")).body, R"({"count":0,"in_app":false})");

  decide(requests[0], "approve", "anna", {{"reason", "akkoord"}});
  const Json history = body_of(get("/api/v1/approvals/for-transaction?company_id=acme&transaction_id=" +
                                   std::to_string(id)))["items"];
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].dump().substr(0, 2), "{\"");
  EXPECT_EQ(history[0]["rule_name"], "rule 0");
  EXPECT_EQ(history[0]["required_group_name"], "Controllers");
  EXPECT_EQ(history[0]["status"], "approved");
  EXPECT_EQ(history[0]["decided_by"], "anna");
  EXPECT_EQ(history[0]["decided_by_name"], "Name of anna");
  EXPECT_EQ(history[0]["decision_reason"], "akkoord");
  // The soft request was not decided, so its decision fields stay null beside the approved one.
  EXPECT_TRUE(history[1]["decided_by"].is_null());
  EXPECT_TRUE(history[1]["decided_at"].is_null());
  // Id 0 finds the request of the entity change, the one without a transaction.
  EXPECT_EQ(body_of(get("/api/v1/approvals/for-transaction?company_id=acme&transaction_id=0"))["items"].size(), 1u);
  EXPECT_EQ(get("/api/v1/approvals/for-transaction?company_id=acme&transaction_id=x").status, 400);
}

// One request waits for the Controllers, so a count of 1 means that the session was accepted as
// anna's and 0 that no user was found.
TEST_F(Decisions, SessionUserLookup) {
  held({{"grp_ctrl", "hard"}});
  add_session("s-expired", "anna", std::chrono::seconds(-60));
  add_session("s-waiting", "anna", std::chrono::hours(1), false);
  add_user("gone", "gone@example.nl", false);
  // Made a member of the group so that the count of 0 comes from the state of the user, not from a
  // missing membership.
  join("gone", "grp_ctrl");
  add_session("s-gone", "gone", std::chrono::hours(1));
  // The API key admits the request; the session header alone names the acting user.
  struct Case {
    const char* session;
    std::int64_t count;
  };
  // A control byte would make the head malformed HTTP (refused by the transport); a byte above
  // 0x7E is allowed there, and makes the header unusable as a session id.
  const Case cases[] = {{"s-anna", 1}, {"s-expired", 0}, {"s-waiting", 0}, {"s-gone", 0}, {"s-none", 0},
                        {"s-ann\x80", 0}};
  for (const Case& c : cases) {
    // The key is sent each time, so an unusable session shows up as a count of 0 and not as a
    // refused request.
    const HttpResponse r = get("/api/v1/approvals/pending-count?company_id=acme",
                               {{"Authorization", "Bearer apikey-anna-0001"}, {"X-Session-Id", c.session}});
    EXPECT_EQ(body_of(r)["count"], c.count) << c.session;
  }
}

}  // namespace
}  // namespace brevanto::testing
