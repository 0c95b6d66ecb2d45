// Deleting and reversing bookings over HTTP: the delete right and the closed period; the
// reversal dated today with swapped sides, its texts and audit rows; what cannot be
// reversed; and two reversals of one booking sent at the same moment.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/clock.h"
#include "core/error.h"
#include "journals_stack.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;

// Every test starts from one foreign-currency booking of 2023 and reads or changes it through the
// HTTP routes, with direct SQL where a route cannot make the state that is needed.
class ReverseTest : public JournalsStack {
 protected:
  // The clock and original members are initialised before this body runs, so the booking is made
  // with the fixed clock in place. The references go on the second line alone; the first line goes
  // without them, so a copy can be compared both with and without values.
  ReverseTest() {
    add_accounts({"1300", "4000"});
    Json body = booking("2023-06-10", {{"4000", "Debit", "100.00"}, {"1300", "Credit", "100.00"}}, "Huur");
    body["currency"] = "USD";
    body["exchange_rate"] = "0.9";
    body["lines"][1]["doc_ref"] = "D1";
    body["lines"][1]["relation_id"] = "R1";
    body["lines"][1]["invoice_ref"] = "F1";
    // The first booking of the company gets id 1, and the tests below rely on that by writing 1 as
    // a literal in queries and expected texts.
    original = book_created(body);
  }

  // The body names "acme" unless it names a company (or null) itself.
  HttpResponse reverse(Json body, const HeaderList& headers = as("boss")) const {
    if (!body.contains("company_id")) body["company_id"] = "acme";
    return send("POST", "/api/v1/transactions/reverse?company_id=acme", body, headers);
  }
  // The query text is appended as it is, so it must begin with "&"; an empty string sends a delete
  // without an id.
  HttpResponse remove(const std::string& query, const HeaderList& headers = as("boss")) const {
    return client().send("DELETE", "/api/v1/transactions/delete?company_id=acme" + query, headers);
  }
  std::int64_t transactions() const { return count("SELECT COUNT(*) FROM transactions"); }

  // Today is 14 March 2025, period 3 of 2025, while the original lies in period 6 of 2023. The
  // distance shows which of the two dates a rule looks at.
  core::FixedClock clock{core::Timestamp(std::chrono::sys_days(std::chrono::year{2025} / 3 / 14) + 9h)};
  std::int64_t original = 0;
};

TEST_F(ReverseTest, BooksTheReversalTodayWithTheSidesSwapped) {
  const HttpResponse reply = reverse({{"id", original}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  // Comparing the raw text pins the member order as well as the values, including the default
  // reason built from the original's id.
  EXPECT_EQ(reply.body, R"({"status":"reversed","original_id":1,"reversal_id":2,"date":"2025-03-14",)"
                        R"("reason":"Storno van boeking #1"})");

  const Json reversal = body_of(get("/api/v1/transactions/get?company_id=acme&id=2"));
  const Json stored = body_of(get("/api/v1/transactions/get?company_id=acme&id=1"));
  EXPECT_EQ(reversal["date"], "2025-03-14");
  EXPECT_EQ(reversal["fiscal_year"], 2025);
  EXPECT_EQ(reversal["period_number"], 3);
  EXPECT_EQ(reversal["journal_id"], "MEMO");
  EXPECT_EQ(reversal["currency"], "USD");
  EXPECT_EQ(reversal["exchange_rate"], "0.9");
  EXPECT_EQ(reversal["reverses_id"], 1);
  ASSERT_EQ(reversal["lines"].size(), 2u);
  // Lines are compared by index, so the reversal must also keep the order of the original's lines.
  for (std::size_t i = 0; i < 2; ++i) {
    Json line = reversal["lines"][i];
    Json from = stored["lines"][i];
    // Only the side changes; the amount keeps its sign. The original's 100.00 debit on 4000
    // becomes a 100.00 credit on 4000.
    EXPECT_EQ(line["debit_credit"], from["debit_credit"] == "Debit" ? "Credit" : "Debit");
    EXPECT_EQ(line["description"], "Storno \u2014 " + from["description"].get<std::string>());
    EXPECT_EQ(line["effective_date"], "2025-03-14");
    // The exchange rate is copied from the original, so base_amount must come out equal too and
    // not follow a rate of today.
    for (const char* kept : {"line_nr", "account_id", "doc_ref", "amount", "relation_id", "invoice_ref", "base_amount"}) {
      EXPECT_EQ(line[kept], from[kept]) << kept;
    }
  }
  // The filter leaves out audit rows whose details start with "POST ", and the inner ORDER BY
  // fixes the order in which group_concat joins the rest. One row hangs on the original and one on
  // the reversal, each naming the other.
  EXPECT_EQ(text("SELECT group_concat(action || '|' || entity_id || '|' || details, ' / ') FROM (SELECT * FROM "
                 "audit_log WHERE company_id = 'acme' AND details NOT LIKE 'POST %' ORDER BY id)"),
            "reverse|1|Storno geboekt als #2: Storno van boeking #1 / reversed_from|2|Draait boeking #1 terug");
}

TEST_F(ReverseTest, TheReasonIsTheDescriptionUnlessItIsBlank) {
  EXPECT_EQ(body_of(reverse({{"id", original}, {"reason", " \t "}}))["reason"], "Storno van boeking #1");
  // Removing reversal 2 by SQL frees the original for a second attempt within the same test. That
  // attempt gets id 3, because the number 2 is not handed out again.
  storage::execute(*db.storage.acquire(), "DELETE FROM transactions WHERE id = 2");
  // Trimming serves only to decide whether the reason is blank; a reason with text is stored with
  // its leading spaces.
  EXPECT_EQ(body_of(reverse({{"id", original}, {"reason", "  dubbel geboekt"}}))["reason"], "  dubbel geboekt");
  EXPECT_EQ(text("SELECT description FROM transactions WHERE id = 3"), "  dubbel geboekt");
  // A body without a company works on "default": refused while the query names another.
  EXPECT_EQ(reverse({{"id", original}, {"company_id", nullptr}}).status, 422);
}

TEST_F(ReverseTest, WhatCannotBeReversedIsRefused) {
  ASSERT_EQ(reverse({{"id", original}}).status, 200);
  const std::int64_t held = book_created(booking("2024-02-02", {{"4000", "Debit", "5"}, {"1300", "Credit", "5"}}));
  // The flag is cleared by SQL, which gives an unposted booking without setting up an approval
  // rule.
  storage::execute(*db.storage.acquire(), "UPDATE transactions SET is_posted = 0 WHERE id = ?1", held);
  const std::pair<Json, std::string> cases[] = {
      {{{"id", original}}, "error.already_reversed"},
      {{{"id", 2}}, "error.cannot_reverse_reversal"},
      {{{"id", held}}, "error.cannot_reverse_unposted"},
  };
  for (const auto& [body, key] : cases) {
    const HttpResponse reply = reverse(body);
    EXPECT_EQ(reply.status, 400) << key;
    // The message equals the key in these refusals, so the joined text holds the key twice.
    EXPECT_EQ(error_of(reply), key + " / " + key);
  }
  // The id is sent as a number but comes back in the error parameters as the text "99".
  const HttpResponse missing = reverse({{"id", 99}});
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(body_of(missing)["error_params"], Json({{"entity", "Transaction"}, {"id", "99"}}));
  EXPECT_EQ(reverse({{"company_id", "beta"}, {"id", original}}, as("bea")).status, 403);
  // A body without an id fails while it is being read, hence 422 and not the 400 of a booking that
  // may not be reversed.
  EXPECT_EQ(reverse({{"reason", "x"}}).status, 422);
  // The three are the original, its reversal and the unposted booking; none of the refused calls
  // added a row.
  EXPECT_EQ(transactions(), 3);

  // A reversal stays one even when its original is gone; deleting it frees the original.
  ASSERT_EQ(remove("&id=1").status, 200);
  // Booking 2 is still recognised as a reversal from its own row, without looking up booking 1.
  EXPECT_EQ(error_of(reverse({{"id", 2}})), "error.cannot_reverse_reversal / error.cannot_reverse_reversal");
}

TEST_F(ReverseTest, DeletingTheReversalMakesTheOriginalReversibleAgain) {
  ASSERT_EQ(reverse({{"id", original}}).status, 200);
  EXPECT_EQ(remove("&id=2").body, R"({"status":"deleted"})");
  // The new reversal is number 3, so the link that blocked the original went away with booking 2
  // while its id stays used.
  EXPECT_EQ(body_of(reverse({{"id", original}}))["reversal_id"], 3);
}

TEST_F(ReverseTest, TheClosedPeriodRuleLooksAtTodayForAReversal) {
  close_period("acme", 2023, 6);
  // A delete is judged by the booking's own period, June 2023, unlike the reversal that follows.
  EXPECT_EQ(error_of(remove("&id=1")), "error.period_closed / Period 6 of year 2023 is closed");
  EXPECT_EQ(reverse({{"id", original}}).status, 200);  // booked in today's open period

  // The first reversal has to go before the next attempt; otherwise the refusal could be for a
  // booking already reversed instead of for the closed period.
  ASSERT_EQ(remove("&id=2").status, 200);
  close_period("acme", 2025, 3);
  EXPECT_EQ(error_of(reverse({{"id", original}})), "error.period_closed / Period 3 of year 2025 is closed");
  EXPECT_EQ(transactions(), 1);
}

TEST_F(ReverseTest, AHardRuleHoldsTheReversalToo) {
  // The rule is added after the original was booked, so it can only catch the reversal, which is
  // written to the MEMO journal.
  add_rule("r-memo", R"({"type":"journal","journal_id":"MEMO"})", "hard");
  ASSERT_EQ(reverse({{"id", original}}).status, 200);
  // The call still answers 200: the reversal exists but stays unposted, with a pending approval
  // request beside it.
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE id = 2"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests WHERE transaction_id = 2 AND status = 'pending'"), 1);
}

TEST_F(ReverseTest, OfConcurrentReversalsOneSucceeds) {
  constexpr int kRequests = 4;  // below the pool size, so no request waits for a connection
  std::atomic<int> reversed{0};
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    // The lambda captures the counters and the fixture by reference, so each thread must be joined
    // before the test body ends.
    threads.emplace_back([&] {
      const HttpResponse reply = reverse({{"id", original}});
      if (reply.status == 200) ++reversed;
      // A refusal counts only with this exact key. A request that fails in another way, such as on
      // a locked database, is in neither counter and makes the expected total of three fall short.
      if (reply.status == 400 && body_of(reply).value("error_key", "") == "error.already_reversed") ++refused;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(reversed.load(), 1);
  EXPECT_EQ(refused.load(), kRequests - 1);
  // The replies alone could hide a double booking, so the stored rows are counted as well.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE reverses_id = 1"), 1);
}

TEST_F(ReverseTest, TheDatabaseRefusesASecondReversalOfOneBooking) {
  auto conn = db.storage.acquire();
  // Inserting directly goes around the checks of the HTTP route, so what refuses the second row is
  // the database's own constraint.
  const std::string insert =
      "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date, "
      "reverses_id) VALUES (?1, ?2, 'MEMO', 'storno', 1, 2025, '2025-01-01', 1)";
  storage::execute(*conn, insert, "acme", 50);
  EXPECT_THROW(storage::execute(*conn, insert, "acme", 51), core::DomainError);
  storage::execute(*conn, insert, "beta", 50);  // another company's booking 1
  // A booking that reverses nothing leaves reverses_id out and must not collide with others that
  // do the same.
  storage::execute(*conn, "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                          "fiscal_year, date) VALUES ('acme', 52, 'MEMO', 'gewoon', 1, 2025, '2025-01-01')");
}

TEST_F(ReverseTest, DeletingNeedsTheDeleteRightOfASession) {
  // An empty error means that only the status is compared.
  struct Case {
    std::string query;
    HeaderList caller;
    int status;
    std::string error;
  };
  // A missing id and an unknown id both answer 200 without deleting anything, whereas an id that
  // is no number is refused while the query is read.
  const Case cases[] = {
      {"&id=1", as("bea"), 400, "error.permission_denied / error.permission_denied"},
      {"&id=1", kAcmeKey, 401, "error.auth.invalid_session / error.auth.invalid_session"},
      {"&id=x", as("boss"), 400, "status 400: Failed to deserialize query string: invalid digit found in string"},
      {"", as("boss"), 200, ""},
      {"&id=42", as("boss"), 200, ""},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = remove(c.query, c.caller);
    EXPECT_EQ(reply.status, c.status) << c.query;
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(reply), c.error) << c.query;
    }
  }
  EXPECT_EQ(transactions(), 1);
  EXPECT_EQ(remove("&id=1").body, R"({"status":"deleted"})");
  EXPECT_EQ(transactions(), 0);
  // The lines must disappear with their booking, or they would be left without a parent.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines"), 0);
}

}  // namespace
}  // namespace brevanto::testing
