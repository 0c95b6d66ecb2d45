// Changing a booking over HTTP: header and lines replaced, the reversal link kept, the
// dismissals forgotten, the period rule, the conversion, and the approval state evaluated
// again in the same unit as the change.

#include <gtest/gtest.h>

#include "journals_stack.h"

namespace brevanto::testing {
namespace {

// Each test starts with one balanced booking of 100.00 in MEMO, dated 2024-03-15, made over HTTP
// in the constructor. Tests change it with update() and compare what stored() reads back from the
// database.
class UpdateTest : public JournalsStack {
 protected:
  UpdateTest() {
    // The accounts must exist before the booking is made. 4000 and 1300 are used by the first
    // booking, 4010 and 1600 by changed(), and 4020 by the extra line of one test.
    add_accounts({"1300", "1600", "4000", "4010", "4020"});
    id = book_created(booking("2024-03-15", {{"4000", "Debit", "100.00"}, {"1300", "Credit", "100.00"}}));
  }

  // The body differs from the first booking in both accounts and the description, so a change that
  // went through is visible in stored(). The two lines carry the same amount and therefore
  // balance.
  Json changed(const std::string& date, const std::string& amount, const std::string& journal = "MEMO") const {
    Json body = booking(date, {{"4010", "Debit", amount}, {"1600", "Credit", amount}}, "gewijzigd");
    body["id"] = id;
    body["journal_id"] = journal;
    return body;
  }
  // The company in the query is fixed at "acme", so a body that names another company disagrees
  // with it.
  HttpResponse update(const Json& body, const HeaderList& headers = as("boss")) const {
    return send("PUT", "/api/v1/transactions/update?company_id=acme", body, headers);
  }
  // Gives one line such as "MEMO|boeking|2024-03-15|2024/3|1|-". A NULL reverses_id is turned into
  // "-", since in SQL joining text with NULL makes the whole result NULL.
  std::string stored() const {
    return text("SELECT journal_id || '|' || description || '|' || date || '|' || fiscal_year || '/' || period_number "
                "|| '|' || is_posted || '|' || ifnull(reverses_id, '-') FROM transactions WHERE id = " +
                std::to_string(id))
        .value_or("none");
  }
  // Stores a request for the fixture's booking directly, under a rule id that add_rule() is not
  // given in these tests.
  void add_request(const std::string& request, const std::string& status) {
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO approval_requests (id, company_id, transaction_id, rule_id, mode, status) "
                     "VALUES (?1, 'acme', ?2, 'old-rule', 'hard', ?3)",
                     request, id, status);
  }

  // Set by the constructor and sent in each body that changed() builds.
  std::int64_t id = 0;
};

TEST_F(UpdateTest, ReplacesHeaderAndLinesAndForgetsTheDismissals) {
  // The link is set in the database to 77 while the body below sends 5. The 77 in the expected
  // text shows that the stored link wins.
  storage::execute(*db.storage.acquire(), "UPDATE transactions SET reverses_id = 77 WHERE id = ?1", id);
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO anomaly_dismissals (company_id, transaction_id, anomaly_type) VALUES ('acme', ?1, 'x')", id);
  Json body = changed("2024-04-02", "55.50", "VERK");
  body["reverses_id"] = 5;
  // A third line with number 9 and amount 0 leaves the sides balanced at 55.50. It is expected to
  // be kept under its own number, with the amount stored as 0.00.
  body["lines"].push_back(
      {{"line_nr", 9}, {"account_id", "4020"}, {"effective_date", "2024-04-02"}, {"description", "nul"}, {"amount", "0"},
       {"debit_credit", "Debit"}});
  const HttpResponse reply = update(body);
  EXPECT_EQ(reply.body, R"({"status":"updated","approval":{"count":0,"hard_locked":false}})");
  EXPECT_EQ(stored(), "VERK|gewijzigd|2024-04-02|2024/4|1|77");
  // The inner query sorts the lines so that group_concat joins them in a known order.
  EXPECT_EQ(text("SELECT group_concat(line_nr || ':' || account_id || ':' || amount) FROM (SELECT * FROM "
                 "transaction_lines WHERE transaction_id = " + std::to_string(id) + " ORDER BY line_nr)"),
            "1:4010:55.50,2:1600:55.50,9:4020:0.00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM anomaly_dismissals"), 0);
}

TEST_F(UpdateTest, RefusalsChangeNothing) {
  const std::string before = stored();
  // Period 5 alone is closed. The stored booking is in period 3 and the other bodies are dated in
  // April, so just the first case meets the closed period.
  close_period("acme", 2024, 5);
  Json unknown = changed("2024-04-02", "1");
  unknown["id"] = 999;
  Json beta = changed("2024-04-02", "1");
  beta["company_id"] = "beta";
  Json foreign = changed("2024-04-02", "1");
  foreign["currency"] = "JPY";
  struct Case {
    const char* name;
    Json body;
    HeaderList caller;
    int status;
    std::string key;
  };
  // The unbalanced body has a debit of 2 and no credit. It comes straight from booking() and so
  // carries id 0, yet the reply expected is the one about the balance. The "beta" case is sent by
  // bea, who belongs to "acme" alone.
  const Case cases[] = {
      {"closed period in the body", changed("2024-05-02", "1"), as("boss"), 403, "error.period_closed"},
      {"unbalanced", booking("2024-04-02", {{"4000", "Debit", "2"}}), as("boss"), 400, "error.not_balanced"},
      {"unknown booking", unknown, as("boss"), 400, "error.invalid_reference"},
      {"company not allowed", beta, as("bea"), 403, "error.access_denied"},
      {"no rate", foreign, as("boss"), 400, "error.currency.rate_not_found"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = update(c.body, c.caller);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(body_of(reply).value("error_key", ""), c.key) << c.name;
  }
  EXPECT_EQ(stored(), before);
  // A count of 1 also rules out that a refused change was stored as a new booking.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 1);
}

// The new date lies in April, which is open, so the refusal can come only from the period the
// booking is stored in. The message accordingly names period 3.
TEST_F(UpdateTest, ABookingInAClosedPeriodCannotBeMovedOut) {
  close_period("acme", 2024, 3);
  const HttpResponse reply = update(changed("2024-04-02", "1"));
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(error_of(reply), "error.period_closed / Period 3 of year 2024 is closed");
  EXPECT_EQ(stored(), "MEMO|boeking|2024-03-15|2024/3|1|-");
}

TEST_F(UpdateTest, ForeignLinesAreConvertedAgain) {
  // The rate is dated before the booking's new date, 2024-04-02, and still applies to it: 10.00
  // GBP at 1.17 gives 11.70 on both lines.
  add_rate("GBP", "EUR", "1.17", "2024-01-01");
  Json body = changed("2024-04-02", "10.00");
  body["currency"] = "GBP";
  ASSERT_EQ(update(body).status, 200);
  EXPECT_EQ(text("SELECT currency || ' ' || exchange_rate FROM transactions"), "GBP 1.17");
  EXPECT_EQ(text("SELECT group_concat(base_amount) FROM (SELECT base_amount FROM transaction_lines ORDER BY line_nr)"),
            "11.70,11.70");

  // A base amount sent that leaves the base sides apart is refused; the booking stays as it was.
  body["lines"][1]["base_amount"] = "11.00";
  // Index 1 is the credit line. Its base amount is now given as 11.00, while the debit line is
  // still converted to 11.70, so the base sides differ by 0.70 although both lines are 10.00 GBP.
  const auto refused = update(body);
  EXPECT_EQ(refused.status, 400);
  EXPECT_NE(refused.body.find("\"error_key\":\"error.not_balanced\""), std::string::npos) << refused.body;
  EXPECT_NE(refused.body.find("debit 11.70 != credit 11.00"), std::string::npos) << refused.body;
  EXPECT_EQ(text("SELECT group_concat(base_amount) FROM (SELECT base_amount FROM transaction_lines ORDER BY line_nr)"),
            "11.70,11.70");
}

TEST_F(UpdateTest, ApprovalRulesAreEvaluatedAgain) {
  add_request("apr-pending", "pending");
  add_request("apr-approved", "approved");
  // The rules are added after the constructor has made the booking, so they first come into play
  // with the update below.
  add_rule("r-big", R"({"type":"amount_over","amount":"1000","side":"debit"})", "hard");
  add_rule("r-verk", R"({"type":"journal","journal_id":"VERK"})", "soft");

  // The debit of 5000 exceeds 1000 and matches r-big, and the journal matches r-verk, hence a
  // count of 2. One hard rule among them is enough for the lock, and the booking is no longer
  // posted.
  EXPECT_EQ(update(changed("2024-04-02", "5000", "VERK")).body,
            R"({"status":"updated","approval":{"count":2,"hard_locked":true}})");
  EXPECT_EQ(count("SELECT is_posted FROM transactions"), 0);
  EXPECT_EQ(text("SELECT status || '|' || decision_reason FROM approval_requests WHERE id = 'apr-pending'"),
            "cancelled|auto: tx gewijzigd");
  // A request that was already decided keeps its status; the pending one was cancelled.
  EXPECT_EQ(text("SELECT status FROM approval_requests WHERE id = 'apr-approved'"), "approved");
  EXPECT_EQ(text("SELECT group_concat(rule_id) FROM (SELECT rule_id FROM approval_requests WHERE status = 'pending' "
                 "ORDER BY rule_id)"),
            "r-big,r-verk");

  // No rule matches any more: every pending request ends and the booking is posted again.
  EXPECT_EQ(update(changed("2024-04-02", "5")).body, R"({"status":"updated","approval":{"count":0,"hard_locked":false}})");
  EXPECT_EQ(count("SELECT is_posted FROM transactions"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests WHERE status = 'pending'"), 0);
  // The three are apr-pending from the first update, and the requests of r-big and r-verk ended by
  // the second.
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests WHERE status = 'cancelled'"), 3);
}

// With the table gone the rules cannot be read and the update ends in a 500. Since the header must
// match the text read beforehand, a failure there may not leave a half-made change behind.
TEST_F(UpdateTest, UnreadableRulesLeaveTheBookingAsItWas) {
  const std::string before = stored();
  storage::execute(*db.storage.acquire(), "DROP TABLE approval_rules");
  EXPECT_EQ(update(changed("2024-04-02", "7")).status, 500);
  EXPECT_EQ(stored(), before);
}

}  // namespace
}  // namespace brevanto::testing
