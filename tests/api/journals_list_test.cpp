// The list and detail of bookings over HTTP: filters, sorting, paging, the query refusals,
// the JSON form of a booking and its review state; and the reviewer named from a session.

#include <gtest/gtest.h>

#include <chrono>

#include "api/guards.h"
#include "fixtures.h"
#include "journals_stack.h"
#include "support/background_writes.h"

namespace brevanto::testing {
namespace {

// Five bookings of "acme": id, date, journal, description.
class ListTest : public JournalsStack {
 protected:
  // The tests name these bookings by id, 1 to 5 in the order of the rows, so a row added or moved
  // here shifts nearly every expected list. The dates run in another order than the ids, which
  // keeps sorting by date apart from sorting by id.
  ListTest() {
    add_accounts({"1300", "4000"});
    const char* rows[][3] = {{"2024-01-05", "MEMO", "Huur januari"},
                             {"2024-02-05", "VERK", "factuur 50% korting"},
                             {"2023-12-31", "MEMO", "HUUR december"},
                             {"2024-02-06", "MEMO", "zonder dagboek"},
                             {"2024-01-01", "MEMO", "Openingsbalans"}};
    // The amounts rise with the ids, 10 for booking 1 up to 50 for booking 5, so sorting by amount
    // gives the same order as sorting by id.
    int amount = 10;
    for (const auto& row : rows) {
      Json body = booking(row[0], {{"4000", "Debit", std::to_string(amount)}, {"1300", "Credit", std::to_string(amount)}},
                          row[2]);
      body["journal_id"] = row[1];
      amount += 10;
      book_created(body);
    }
    // Period 0 is written straight into the table. It gives the filter on period 0 exactly one
    // booking to find and shows that zero is a value there, not the absence of a filter.
    storage::execute(*db.storage.acquire(), "UPDATE transactions SET period_number = 0 WHERE id = 5");
    // A booking of before journals were checked, stored without one.
    storage::execute(*db.storage.acquire(), "UPDATE transactions SET journal_id = '' WHERE id = 4");
    // Booking 2 is no longer posted, and the lists below still include it.
    storage::execute(*db.storage.acquire(), "UPDATE transactions SET is_posted = 0 WHERE id = 2");
  }

  // The ids of a list reply in order, with its total, page and per_page.
  std::string list(const std::string& query) {
    // The query is appended to a target that already has a parameter, so each one must begin with
    // "&" or be empty.
    const HttpResponse reply = get("/api/v1/transactions?company_id=acme" + query);
    // A refusal becomes part of the returned text, so a failing comparison shows the reply itself
    // instead of a parse error.
    if (reply.status != 200) return "status " + std::to_string(reply.status) + ": " + reply.body;
    const Json page = body_of(reply);
    std::string ids;
    for (const Json& tx : page["items"]) ids += (ids.empty() ? "" : ",") + std::to_string(tx["id"].get<int>());
    // For two bookings on the first page of five this gives "[5,4] 5 1/2".
    return "[" + ids + "] " + std::to_string(page["total"].get<int>()) + " " + std::to_string(page["page"].get<int>()) +
           "/" + std::to_string(page["per_page"].get<int>());
  }
};

// Without parameters the list runs from the highest id down, 50 to a page. Sort names are matched
// by case: "ASC" leaves the order descending, and "Date" falls back to sorting by id.
TEST_F(ListTest, FiltersSortsAndPages) {
  // By date ascending the order is 3 (31 December), 5, 1, 2, 4. By description, capitals come
  // before small letters: "HUUR", "Huur", "Openingsbalans", "factuur", "zonder", hence 3, 1, 5, 2,
  // 4. A search ignores case, so "huur" finds 1 and 3. An empty journal_id selects the booking
  // stored without a journal, but an empty search filters nothing. "%2B2" arrives as "+2" and
  // reads as 2.
  const std::pair<std::string, std::string> cases[] = {
      {"", "[5,4,3,2,1] 5 1/50"},
      {"&sort_dir=asc", "[1,2,3,4,5] 5 1/50"},
      {"&sort_dir=ASC", "[5,4,3,2,1] 5 1/50"},
      {"&sort_by=date&sort_dir=asc", "[3,5,1,2,4] 5 1/50"},
      {"&sort_by=Date&sort_dir=asc", "[1,2,3,4,5] 5 1/50"},
      {"&sort_by=amount", "[5,4,3,2,1] 5 1/50"},
      {"&sort_by=description&sort_dir=asc", "[3,1,5,2,4] 5 1/50"},
      {"&journal_id=MEMO", "[5,3,1] 3 1/50"},
      {"&journal_id=", "[4] 1 1/50"},
      {"&search=huur", "[3,1] 2 1/50"},
      {"&search=50%25", "[2] 1 1/50"},
      {"&search=", "[5,4,3,2,1] 5 1/50"},
      {"&fiscal_year=2023", "[3] 1 1/50"},
      {"&period_number=0", "[5] 1 1/50"},
      {"&fiscal_year=2024&period_number=%2B2", "[4,2] 2 1/50"},
      {"&per_page=2", "[5,4] 5 1/2"},
      {"&per_page=2&page=3", "[1] 5 3/2"},
      {"&per_page=2&page=9", "[] 5 9/2"},
      {"&per_page=0", "[] 5 1/0"},
  };
  // The total counts what the filters match, not what the page holds: page 9 of two per page is
  // empty and still reports 5, and so does a page size of 0.
  for (const auto& [query, expected] : cases) EXPECT_EQ(list(query), expected) << query;
}

TEST_F(ListTest, QueryMembersOfTheWrongFormAreRefused) {
  // Each query has one fault: a word for a number, a letter inside one, 256 as one more than eight
  // bits can hold, a negative size, and a repeated member.
  for (const char* query : {"&page=abc", "&fiscal_year=20x5", "&period_number=256", "&per_page=-1",
                            "&journal_id=MEMO&journal_id=VERK"}) {
    const HttpResponse reply = get(std::string("/api/v1/transactions?company_id=acme") + query);
    EXPECT_EQ(reply.status, 400) << query;
    // Searching backwards from position 0 can match at the start alone, so this tests that the
    // body begins with the text.
    EXPECT_EQ(reply.body.rfind("Failed to deserialize query string: ", 0), 0u) << query;
  }
  EXPECT_EQ(get("/api/v1/transactions/get?company_id=acme&id=x").status, 400);
}

TEST_F(ListTest, ABookingIsWrittenWithItsLinesAndOptionalMembers) {
  // Ascending with one per page picks booking 1.
  const Json tx = body_of(get("/api/v1/transactions?company_id=acme&per_page=1&sort_dir=asc"))["items"][0];
  // The whole text is compared, so the order of the members counts too. The amount given as "10"
  // comes back as "10.00", empty members of a line are written as null, and a list item ends after
  // its lines, without the review members that the detail has.
  EXPECT_EQ(tx.dump(),
            R"({"company_id":"acme","id":1,"journal_id":"MEMO","description":"Huur januari","period_number":1,)"
            R"("fiscal_year":2024,"date":"2024-01-05","lines":[{"line_nr":1,"account_id":"4000","doc_ref":null,)"
            R"("effective_date":"2024-01-05","description":"Huur januari 1","amount":"10.00","debit_credit":"Debit",)"
            R"("relation_id":null,"invoice_ref":null},{"line_nr":2,"account_id":"1300","doc_ref":null,)"
            R"("effective_date":"2024-01-05","description":"Huur januari 2","amount":"10.00","debit_credit":"Credit",)"
            R"("relation_id":null,"invoice_ref":null}]})");
}

TEST_F(ListTest, DetailCarriesTheReviewState) {
  auto conn = db.storage.acquire();
  storage::execute(*conn, "UPDATE users SET display_name = 'Bea de Boer' WHERE id = 'bea'");
  // The review is written straight into the tables. Booking 1 is left alone to show what a booking
  // nobody reviewed looks like: "open", with nulls.
  storage::execute(*conn,
                   "UPDATE transactions SET review_status = 'approved', review_note = 'ok', reviewed_at = 'gisteren', "
                   "reviewed_by = 'bea' WHERE id = 2");
  storage::execute(*conn, "UPDATE transactions SET review_status = 'question', reviewed_by = 'system' WHERE id = 3");
  const std::string tail1 =
      R"("review_status":"open","review_note":null,"reviewed_at":null,"reviewed_by":null,"reviewed_by_name":null})";
  const std::string tail2 =
      R"("review_status":"approved","review_note":"ok","reviewed_at":"gisteren","reviewed_by":"bea","reviewed_by_name":"Bea de Boer"})";
  // The reviewer "system" is shown under that same word, while "bea" is shown by the display name
  // set above.
  const std::string tail3 =
      R"("review_status":"question","review_note":null,"reviewed_at":null,"reviewed_by":"system","reviewed_by_name":"system"})";
  const std::pair<int, std::string> cases[] = {{1, tail1}, {2, tail2}, {3, tail3}};
  for (const auto& [id, tail] : cases) {
    const HttpResponse reply = get("/api/v1/transactions/get?company_id=acme&id=" + std::to_string(id));
    ASSERT_EQ(reply.status, 200);
    // The review members must be the last of the object, so comparing the end of the body checks
    // their order and that nothing follows them.
    EXPECT_EQ(reply.body.substr(reply.body.size() - tail.size()), tail) << id;
    EXPECT_EQ(body_of(reply)["lines"].size(), 2u);
  }
}

TEST_F(ListTest, DetailOfWhatTheCompanyDoesNotHaveIsNotFound) {
  // No id, an unknown id, and an id that exists in "acme" but is asked for in "beta" are told
  // apart by nothing in the status or the key.
  for (const char* target : {"/api/v1/transactions/get?company_id=acme", "/api/v1/transactions/get?company_id=acme&id=99",
                             "/api/v1/transactions/get?company_id=beta&id=1"}) {
    const HttpResponse reply = get(target);
    EXPECT_EQ(reply.status, 404) << target;
    EXPECT_EQ(body_of(reply)["error_key"], "error.not_found");
  }
}

// While a client books and deletes again, each page is one state of the books: its kept count
// is the number of its bookings, and every booking on it has its lines. Many bookings on the
// page make its lines take long enough to read for a deletion to land in between.
TEST_F(ListTest, APageWhileAClientBooksAndDeletesIsOneStateOfTheBooks) {
  // The ids 1000001 to 1000040 lie far above those of the fixture, so the next statement can pick
  // out these bookings by id alone.
  storage::execute(*db.storage.acquire(),
                   "WITH RECURSIVE n (i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, date) "
                   "SELECT 'acme', 1000000 + i, 'MEMO', 'vooraf', 1, 2024, '2024-01-10' FROM n");
  // Two lines for each booking just inserted, a debit and a credit of 5. It selects from the
  // bookings, so it has to run after them.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                   "description, amount, debit_credit) SELECT 'acme', t.id, s.nr, s.account, t.date, 'vooraf', '5', "
                   "s.side FROM transactions t CROSS JOIN (SELECT 1 AS nr, '4000' AS account, 'Debit' AS side "
                   "UNION ALL SELECT 2, '1300', 'Credit') s WHERE t.company_id = 'acme' AND t.id > 1000000");

  // Each write books and deletes again.
  testing::BackgroundWrites client_writes([&] {
    const HttpResponse made = book(booking("2024-03-20", {{"4000", "Debit", "7"}, {"1300", "Credit", "7"}}), "force=true");
    // A booking that was refused has no id to delete, so its own reply is passed on and reported
    // instead.
    const HttpResponse gone =
        made.status == 200 ? client().send("DELETE", "/api/v1/transactions/delete?company_id=acme&id=" +
                                                         std::to_string(body_of(made)["id"].get<std::int64_t>()),
                                           as("boss"))
                           : made;
    // An empty text stands for a write that went well; otherwise the status and body end up in the
    // message of the failing round.
    return gone.status == 200 ? std::string() : std::to_string(gone.status) + " " + gone.body;
  });
  for (int round = 0; round < 60; ++round) {
    // Going on after a refused write would compare pages with nothing changing behind them, so the
    // test stops here.
    ASSERT_TRUE(client_writes.another()) << "round " << round << ": " << client_writes.refused();
    // The page must hold every booking of MEMO, or its size could not equal the total. The 40
    // inserted ones and bookings 1, 3 and 5 make 43, which leaves ample room under 100 for what
    // the writer adds.
    const HttpResponse reply = get("/api/v1/transactions?company_id=acme&journal_id=MEMO&per_page=100");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json page = body_of(reply);
    // A total read before a write and items read after it would differ by one here.
    EXPECT_EQ(page["items"].size(), page["total"].get<std::size_t>()) << "round " << round;
    // A booking deleted between the reading of the bookings and of their lines would appear with
    // no lines.
    for (const Json& tx : page["items"]) EXPECT_EQ(tx["lines"].size(), 2u) << "round " << round << ", booking " << tx["id"];
  }
}

TEST_F(JournalsStack, SessionUserOrSystemNamesTheReviewer) {
  // A negative lifetime makes a session that ended a minute ago.
  add_session(db.storage, "s-old", "bea", std::chrono::seconds(-60));
  add_session(db.storage, "s-unverified", "bea", std::chrono::hours(1), false);
  // An unverified session still names its user. No session, an API key, and an expired, unknown,
  // empty or non-ASCII session id each fall back to "system" and raise no error.
  const std::pair<api::Headers, std::string> cases[] = {
      {{{"X-Session-Id", "s-bea"}}, "bea"},
      {{{"X-Session-Id", "s-unverified"}}, "bea"},
      {{}, "system"},
      {{{"Authorization", "Bearer apikey-acme-0001"}}, "system"},
      {{{"X-Session-Id", "s-old"}}, "system"},
      {{{"X-Session-Id", "s-nobody"}}, "system"},
      {{{"X-Session-Id", ""}}, "system"},
      {{{"X-Session-Id", "s-b\xc3\xa9"}}, "system"},
  };
  for (const auto& [headers, expected] : cases) {
    // The function is called directly with headers, without a request in between.
    EXPECT_EQ(api::session_user_or_system(headers, db.storage), expected);
  }
}

}  // namespace
}  // namespace brevanto::testing
