// Booking a transaction over HTTP: the reply, the number, the refusals of body and query,
// validation and the closed period, the company, foreign currency, the duplicate warning,
// the checks and the approval gate.

#include <gtest/gtest.h>

#include <thread>

#include "journals_stack.h"
#include "support/chart_rows.h"

namespace brevanto::testing {
namespace {

// Sends single bookings to the API and checks both the reply and what the tables hold afterwards.
// Most tests start from a balanced two-line booking, change one thing in it and post it, either to
// read the reply or to get the new id straight away. Together they follow the path of a booking:
// reading the body, access to the company, validation, the exchange rate, the duplicate search,
// the checks and the approval gate. Refusals are paired with row counts, because a booking is
// either stored with everything that belongs to it or not at all.
class BookTest : public JournalsStack {
 protected:
  BookTest() { add_accounts({"1300", "4000", "4010", "4011", "4015"}); }

  std::int64_t transactions() const { return count("SELECT COUNT(*) FROM transactions"); }
};

Json two_lines(const std::string& date = "2024-03-15", const std::string& amount = "100.00") {
  return booking(date, {{"4000", "Debit", amount}, {"1300", "Credit", amount}});
}

TEST_F(BookTest, BooksUnderTheNextNumberWhateverIdTheBodyCarries) {
  Json body = two_lines();
  body["id"] = 0;
  const HttpResponse first = book(body);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(first.body, R"({"status":"created","id":1,"warnings":[],"approval":{"count":0,"hard_locked":false}})");

  // The sent ids are negative, already taken and far ahead. None of them may influence the number
  // given.
  for (const std::int64_t sent : {std::int64_t{-7}, std::int64_t{1}, std::int64_t{9000}}) {
    body["id"] = sent;
    body["description"] = "nog een " + std::to_string(sent);
    // The remainder picks a different account each time: -7 gives 0 and so 4010, 1 gives 4011, and
    // 9000 gives 5 and so 4015. These must be among the accounts the fixture adds.
    body["lines"][0]["account_id"] = "40" + std::to_string(10 + sent % 7);  // no duplicate of the first
    const std::int64_t id = book_created(body, "");
    // Numbering starts at 1 and skips nothing, so the newest id equals the number of transactions.
    EXPECT_EQ(id, transactions()) << "sent id " << sent;
  }
  EXPECT_EQ(text("SELECT group_concat(id) FROM (SELECT id FROM transactions ORDER BY id)"), "1,2,3,4");
  EXPECT_EQ(text("SELECT company_id || '|' || currency || '|' || is_posted FROM transactions WHERE id = 1"),
            "acme|EUR|1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE transaction_id = 1"), 2);
}

TEST_F(BookTest, BodiesThatDoNotFitAreRefusedInPlainText) {
  const std::string prefix = "Failed to deserialize the JSON body into the target type: ";
  const std::string good = two_lines().dump();
  std::string bad_amount = good;
  // Both lines hold "100.00", so the search text includes the Credit side to hit the second one.
  // It relies on the two keys being next to each other in the dump; if they were not, find would
  // return npos and replace would throw.
  const std::string second = R"("amount":"100.00","debit_credit":"Credit")";
  bad_amount.replace(bad_amount.find(second), second.size(), R"("amount":"12,50","debit_credit":"Credit")");
  const std::size_t column = bad_amount.find("\"12,50\"") + 7;

  struct Case {
    std::string body;
    std::string content_type;
    int status;
    std::string text;  // exact, or the start of the text when it ends with "…"
  };
  std::string number_amount = good;
  number_amount.replace(number_amount.find(R"("100.00")"), 8, "100.5");
  std::string lower_side = good;
  lower_side.replace(lower_side.find(R"("Debit")"), 7, R"("debit")");
  // JSON that can be parsed but does not fit gives 422, with the path of the value. Text that is
  // not one whole JSON document gives 400, both when its last brace is missing and when something
  // follows it. A wrong content type gives 415, even with a good body.
  const Case cases[] = {
      {bad_amount, "application/json", 422,
       prefix + "lines[1].amount: invalid value: string \"12,50\", expected a Decimal type representing a "
                "fixed-point number at line 1 column " + std::to_string(column)},
      {number_amount, "application/json", 422,
       prefix + "lines[0].amount: invalid type: floating point `100.5`, expected a Decimal type representing a "
                "fixed-point number…"},
      {lower_side, "application/json", 422, prefix + "lines[0].debit_credit: unknown variant `debit`, expected `Debit` or `Credit`…"},
      {good, "text/plain", 415, "Expected request with `Content-Type: application/json`"},
      {good.substr(0, good.size() - 1), "application/json", 400, "Failed to parse the request body as JSON: …"},
      {good + "{}", "application/json", 400, "Failed to parse the request body as JSON: …"},
  };
  for (const Case& c : cases) {
    // Posted through the bare client, because the body must go out exactly as written and with a
    // content type of the case's own.
    const HttpResponse reply =
        client().send("POST", "/api/v1/journals/book", {{"X-Session-Id", "s-boss"}, {"Content-Type", c.content_type}},
                      c.body);
    EXPECT_EQ(reply.status, c.status) << c.text;
    EXPECT_EQ(reply.header("content-type"), "text/plain; charset=utf-8");
    if (c.text.ends_with("…")) {
      // The ellipsis takes more than one byte in UTF-8, so its length is taken from the string and
      // not assumed to be 1.
      const std::string start = c.text.substr(0, c.text.size() - std::string("…").size());
      EXPECT_EQ(reply.body.substr(0, start.size()), start);
    } else {
      EXPECT_EQ(reply.body, c.text);
    }
  }
  EXPECT_EQ(transactions(), 0);
}

TEST_F(BookTest, ForceTakesOnlyTrueOrFalse) {
  // Neither other spellings of yes nor capitals are taken, and a force without a value is refused
  // rather than read as false.
  for (const char* value : {"1", "yes", "TRUE", ""}) {
    const HttpResponse reply = book(two_lines(), std::string("force=") + value);
    EXPECT_EQ(reply.status, 400) << value;
    EXPECT_EQ(reply.body, "Failed to deserialize query string: provided string was not `true` or `false`") << value;
  }
  EXPECT_EQ(book(two_lines(), "force=false&company_id=acme").status, 200);
  EXPECT_EQ(transactions(), 1);
}

TEST_F(BookTest, RefusedBookingsStoreNothing) {
  // Only March is closed. The other cases are dated in April, so that they fail for their own
  // reason and not on the period.
  close_period("acme", 2024, 3);
  Json no_lines = two_lines("2024-04-02");
  no_lines["lines"] = Json::array();
  Json negative = two_lines("2024-04-02");
  negative["lines"][0]["amount"] = "-5";
  Json blank_account = two_lines("2024-04-02");
  blank_account["lines"][1]["account_id"] = "  ";
  Json same_line_nr = two_lines("2024-04-02");
  // Gives the second line the number of the first. This passes validation and is refused as a
  // record that already exists, hence the 409.
  same_line_nr["lines"][1]["line_nr"] = 1;
  Json ghost = two_lines("2024-04-02");
  ghost["company_id"] = "ghost";
  struct Case {
    const char* name;
    Json body;
    int status;
    std::string error;  // "key / message"
  };
  const Case cases[] = {
      {"closed period", two_lines("2024-03-15"), 403, "error.period_closed / Period 3 of year 2024 is closed"},
      {"unbalanced", booking("2024-04-02", {{"4000", "Debit", "100.00"}, {"1300", "Credit", "99.99"}}), 400,
       "error.not_balanced / Transaction not balanced: debit 100.00 != credit 99.99"},
      {"no lines", no_lines, 400, "error.validation / Transaction must have at least one line"},
      {"negative amount", negative, 400, "error.validation / Line 1 has negative amount -5"},
      {"blank account", blank_account, 400, "error.validation / Line 2 has empty account_id"},
      {"line number twice", same_line_nr, 409, "error.already_exists / Record already exists"},
      // Nobody holds a key in a company that does not exist; an administrator is told so.
      {"unknown company", ghost, 400, "error.invalid_company_id / error.invalid_company_id"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = book(c.body);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(error_of(reply), c.error) << c.name;
  }
  EXPECT_EQ(transactions(), 0);
  // Lines are counted as well as transactions, so a header or line written before the refusal must
  // have been undone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines"), 0);
}

TEST_F(BookTest, TheCompanyComesFromTheBodyAndIsChecked) {
  // A blank company ends up in "default" for a session, so that company needs the accounts and the
  // journal too.
  add_chart(db.storage, "default", {"1300", "4000"}, {"MEMO"});
  Json blank = two_lines();
  blank["company_id"] = " ";
  ASSERT_EQ(book(blank, "force=true").status, 200);  // a session books a blank company for "default"
  ASSERT_EQ(book(blank, "force=true&company_id=acme", kAcmeKey).status, 200);  // an API key for its own company
  // Sorting in the inner query puts the names in a fixed order before they are joined.
  EXPECT_EQ(text("SELECT group_concat(company_id, ',') FROM (SELECT company_id FROM transactions ORDER BY company_id)"),
            "acme,default");

  Json beta = two_lines();
  beta["company_id"] = "beta";
  // The query names acme, where both callers may work, but the body names beta. The refusal shows
  // that the body decides.
  for (const HeaderList& caller : {as("bea"), kAcmeKey}) {
    const HttpResponse reply = book(beta, "force=true&company_id=acme", caller);
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(error_of(reply), "error.access_denied / error.access_denied.company");
  }
  EXPECT_EQ(client().post_json("/api/v1/journals/book?company_id=acme", two_lines().dump(), as("rita")).status, 403);
  EXPECT_EQ(transactions(), 2);
}

TEST_F(BookTest, ForeignLinesGetTheirBaseAmountAtTheStoredRate) {
  // The booking of 15 March lies between the two rates and takes the latest one not after it:
  // 100.00 at 0.91 makes 91.00. The rate of 20 March must not be used.
  add_rate("USD", "EUR", "0.91", "2024-03-01");
  add_rate("USD", "EUR", "0.93", "2024-03-20");
  Json body = two_lines("2024-03-15");
  body["currency"] = "USD";
  const std::int64_t id = book_created(body);

  const Json stored = body_of(get("/api/v1/transactions/get?company_id=acme&id=" + std::to_string(id)));
  EXPECT_EQ(stored["currency"], "USD");
  EXPECT_EQ(stored["exchange_rate"], "0.91");
  EXPECT_EQ(stored["lines"][0]["base_amount"], "91.00");
  EXPECT_EQ(stored["lines"][1]["base_amount"], "91.00");
}

TEST_F(BookTest, NoUsableRateRefusesBeforeTheDuplicateSearch) {
  // The same booking as the one sent below, apart from the currency, so the duplicate search would
  // have something to compare it with if it came first.
  book_created(two_lines());
  add_rate("EUR", "USD", "0", "2024-01-01");  // a reverse rate of zero is no rate
  Json body = two_lines();
  body["currency"] = "USD";
  const HttpResponse reply = book(body);
  EXPECT_EQ(reply.status, 400);
  const Json error = body_of(reply);
  EXPECT_EQ(error["error_key"], "error.currency.rate_not_found");
  // The parameters name the currency and the date that were looked up, so the caller can tell
  // which rate to add.
  EXPECT_EQ(error["error_params"], Json({{"currency", "USD"}, {"date", "2024-03-15"}}));
  EXPECT_EQ(transactions(), 1);
}

TEST_F(BookTest, ADuplicateWithinThreeDaysIsAWarningAndForceBooksIt) {
  const std::int64_t earlier = book_created(two_lines("2024-03-10"));
  // Exactly three days after the first booking, which still counts as near.
  const HttpResponse reply = book(two_lines("2024-03-13"));
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, R"({"status":"duplicate_warning","candidates":[{"id":)" + std::to_string(earlier) +
                            R"(,"date":"2024-03-10","description":"boeking","journal_id":"MEMO","amount":"100.00"}],)"
                            "\"message\":\"Lijkt op een eerdere boeking \u2014 bevestig om toch op te slaan\"}");
  // Three days before the first booking: the search looks both ways.
  EXPECT_EQ(body_of(book(two_lines("2024-03-07"))).value("status", ""), "duplicate_warning");
  EXPECT_EQ(transactions(), 1);

  // The same body that got the warning is now booked, and it takes number 2, so the two warned
  // attempts used up no number.
  EXPECT_EQ(book_created(two_lines("2024-03-13"), "force=true"), 2);
  EXPECT_EQ(book_created(two_lines("2024-03-06"), ""), 3);  // 4 days before the nearest
  EXPECT_EQ(transactions(), 3);
}

TEST_F(BookTest, TheEnabledChecksGiveTheirWarnings) {
  // The relation and the invoice number go on the credit line. The amount and date vary, while the
  // invoice stays the same.
  auto invoice = [](const std::string& date, const std::string& amount) {
    Json body = two_lines(date, amount);
    body["lines"][1]["relation_id"] = "R1";
    body["lines"][1]["invoice_ref"] = "F-2024-001";
    return body;
  };
  book_created(invoice("2024-03-01", "100.00"));
  // The amount differs and the date is 19 days later, so the duplicate search stays silent and the
  // booking is made. Only the check on the invoice number speaks up.
  const Json second = body_of(book(invoice("2024-03-20", "120.00")));
  ASSERT_EQ(second.value("status", ""), "created");
  ASSERT_EQ(second["warnings"].size(), 1u);
  EXPECT_EQ(second["warnings"][0]["check_name"], "duplicate_invoice");
  EXPECT_EQ(second["warnings"][0]["message_key"], "check.duplicate_invoice.match");

  // Capitals and spaces around the word do not matter: " OFF " switches the checks off just as
  // "false" does.
  for (const char* off : {"false", "0", "No", " OFF "}) {
    set_setting("acme", "checks_enabled", off);
    // The loop sends the same booking four times, so it needs force to get past the duplicate
    // warning.
    const Json third = body_of(book(invoice("2024-03-25", "130.00"), "force=true"));
    EXPECT_EQ(third["warnings"], Json::array()) << off;
  }
  set_setting("acme", "checks_enabled", "maybe");  // not a flag: counts as on
  // Several earlier bookings carry this invoice by now, yet there is one warning and not one for
  // each of them.
  EXPECT_EQ(body_of(book(invoice("2024-03-26", "140.00"), "force=true"))["warnings"].size(), 1u);
}

TEST_F(BookTest, AHardRuleHoldsTheBookingInTheSameUnitAsThePosting) {
  add_rule("r-soft", R"({"type":"amount_over","amount":"50","side":"debit"})", "soft");
  add_rule("r-hard", R"({"type":"journal","journal_id":"VERK"})", "hard");
  // The debit of 100.00 is over 50, so the soft rule matches. It adds to the count but does not
  // lock the booking.
  const Json soft = body_of(book(two_lines()));
  EXPECT_EQ(soft["approval"], Json({{"count", 1}, {"hard_locked", false}}));

  Json sales = two_lines("2024-05-01");
  sales["journal_id"] = "VERK";
  const Json held = body_of(book(sales));
  ASSERT_EQ(held.value("status", ""), "created");
  // The booking in VERK meets both rules, by its amount and by its journal. One hard rule among
  // them is enough to lock it.
  EXPECT_EQ(held["approval"], Json({{"count", 2}, {"hard_locked", true}}));
  const std::string id = std::to_string(held["id"].get<std::int64_t>());
  // The booking exists and has its number, but it stays unposted with a request open for each of
  // the two rules.
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE id = " + id), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests WHERE status = 'pending' AND transaction_id = " + id), 2);

  // Rules that cannot be read take the posting down with them: nothing is live unapproved.
  storage::execute(*db.storage.acquire(), "DROP TABLE approval_rules");
  const HttpResponse failed = book(two_lines("2024-06-01"));
  EXPECT_EQ(failed.status, 500);
  // Still the two bookings from before: the one that failed with 500 left no row.
  EXPECT_EQ(transactions(), 2);
}

TEST_F(BookTest, ConcurrentBookingsEachGetTheirOwnNumber) {
  // More clients than pooled connections: a request never holds one connection while it
  // waits for another, so none of them waits out the pool.
  constexpr int kClients = 8;
  constexpr int kEach = 3;
  std::vector<std::thread> clients;
  std::vector<std::string> failures(kClients);
  for (int c = 0; c < kClients; ++c) {
    // c is captured by value because the loop moves on while the thread runs. The threads share
    // the failures vector without a lock, as each writes only to its own element.
    clients.emplace_back([&, c] {
      for (int i = 0; i < kEach; ++i) {
        // Gives every booking its own amount, 1 to 3 for client 0 up to 701 to 703 for client 7.
        // Equal bookings on one day could be answered with a duplicate warning.
        const std::string amount = std::to_string(c * 100 + i + 1);
        const HttpResponse reply = book(two_lines("2024-03-15", amount));
        if (body_of(reply).value("status", "") != "created") failures[c] += reply.body + "; ";
      }
    });
  }
  // All threads must have ended before the texts they wrote are read.
  for (auto& t : clients) t.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  // 8 clients with 3 bookings make 24. As many different ids, with 24 as the highest, mean that no
  // number was given twice and none was skipped.
  EXPECT_EQ(count("SELECT COUNT(DISTINCT id) FROM transactions"), kClients * kEach);
  EXPECT_EQ(count("SELECT MAX(id) FROM transactions"), kClients * kEach);
}

TEST_F(BookTest, OtherMethodsOnTheBookingPathAreRefused) {
  EXPECT_EQ(client().send("DELETE", "/api/v1/journals/book", as("boss")).status, 405);
  EXPECT_EQ(client().get("/api/v1/journals/book", as("boss")).status, 405);
}

}  // namespace
}  // namespace brevanto::testing
