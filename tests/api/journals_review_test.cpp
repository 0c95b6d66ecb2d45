// Reviewing bookings over HTTP, one at a time and in bulk: the stamp of time and reviewer and
// its clearing, exact status and action texts, the checks in their order with nothing written
// on a refusal, the 500-id limit, per-id failures (unknown, closed period, storage), and the
// rights each action needs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/clock.h"
#include "fixtures.h"
#include "journals_stack.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;

// The tests change review states through the single and the bulk route, then read them back
// through the GET route or by SQL, so a correct reply with a wrong row still fails.
class ReviewTest : public JournalsStack {
 protected:
  // Bookings 1 to 3 of "acme" in period 3 of 2024.
  ReviewTest() {
    add_accounts({"1300", "4000"});
    for (const char* date : {"2024-03-10", "2024-03-11", "2024-03-12"}) {
      // The three bookings get ids 1, 2 and 3 in this order, which the tests use as literals.
      book_created(booking(date, {{"4000", "Debit", "10"}, {"1300", "Credit", "10"}}));
    }
  }

  // The bodies name "acme" unless they name a company themselves.
  HttpResponse review(Json b, const HeaderList& headers = as("boss")) const {
    if (!b.contains("company_id")) b["company_id"] = "acme";
    return send("POST", "/api/v1/transactions/review?company_id=acme", b, headers);
  }
  HttpResponse bulk(Json b, const HeaderList& headers = as("boss")) const {
    if (!b.contains("company_id")) b["company_id"] = "acme";
    return send("POST", "/api/v1/transactions/bulk?company_id=acme", b, headers);
  }
  // The review members of the booking as GET /transactions/get answers them.
  Json review_of(std::int64_t id) const {
    // Reading over HTTP checks the stored value and the way it is written in the answer together,
    // such as the format of reviewed_at.
    const Json tx = body_of(get("/api/v1/transactions/get?company_id=acme&id=" + std::to_string(id)));
    Json state = Json::object();
    for (const char* key : {"review_status", "review_note", "reviewed_at", "reviewed_by"}) state[key] = tx[key];
    return state;
  }
  // Builds the same four members as review_of, so the two can be compared whole. The last three
  // are Json so that a null can stand where a text is also possible.
  static Json state(const char* status, Json note, Json at, Json by) {
    return {{"review_status", status}, {"review_note", note}, {"reviewed_at", at}, {"reviewed_by", by}};
  }
  // Counts over all companies, so a refused call that wrote to another company's booking would
  // show up as well.
  std::int64_t reviewed() const { return count("SELECT COUNT(*) FROM transactions WHERE review_status <> 'open'"); }
  std::int64_t transactions() const { return count("SELECT COUNT(*) FROM transactions WHERE company_id = 'acme'"); }

  // The 123 milliseconds make the fraction visible: the stamp must read 09:00:00.123 and not be
  // cut to whole seconds.
  core::FixedClock clock{core::Timestamp(std::chrono::sys_days(std::chrono::year{2025} / 3 / 14) + 9h + 123ms)};
};

const Json kNull = nullptr;

// The steps act on booking 1 one after the other, each starting from the state the previous one
// left.
TEST_F(ReviewTest, LeavingOpenStampsTheReviewAndGoingBackClearsIt) {
  struct Step {
    Json body;
    Json expected;  // the booking's review afterwards
  };
  // The second step sends no note, which clears the earlier one instead of keeping it. The third
  // goes back to open with a note: the note is stored, but the time and the reviewer become null.
  const Step steps[] = {
      {{{"id", 1}, {"status", "question"}, {"note", "privé?"}},
       state("question", "privé?", "2025-03-14T09:00:00.123+00:00", "boss")},
      {{{"id", 1}, {"status", "approved"}}, state("approved", kNull, "2025-03-14T10:00:00.123+00:00", "boss")},
      {{{"id", 1}, {"status", "open"}, {"note", "toch niet"}}, state("open", "toch niet", kNull, kNull)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.body.dump());
    const HttpResponse reply = review(step.body);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.body, R"({"status":"ok","review_status":")" + step.body["status"].get<std::string>() + R"("})");
    EXPECT_EQ(review_of(1), step.expected);
    // Moving an hour on makes each stamp distinct: the approval must show 10:00, so a time left
    // over from the first step would be noticed.
    clock.advance(1h);
  }
  // Booking 2 was never named and must still be in its first state.
  EXPECT_EQ(review_of(2), state("open", kNull, kNull, kNull));
}

TEST_F(ReviewTest, ABookingInAClosedPeriodCanBeReviewed) {
  // This closes the period of all three bookings. A review changes no amounts, so the closed
  // period does not hold it back as it does a delete.
  close_period("acme", 2024, 3);
  const HttpResponse reply = review({{"id", 2}, {"status", "approved"}});
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(review_of(2)["review_status"], "approved");
}

TEST_F(ReviewTest, RefusedReviewsWriteNothing) {
  // Booking 77 belongs to "default" only.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                   "date) VALUES ('default', 77, 'MEMO', 'elders', 3, 2024, '2024-03-01')");
  struct Case {
    const char* name;
    Json body;
    HeaderList headers;
    int status;
    std::string error;  // error_key, or the start of a plain-text refusal
  };
  // Where two things are wrong, the expected error tells which check runs first. The second case
  // has a bad status and a company that bea may not use, and the status wins. Booking 77 exists,
  // but not under the company asked for, so it gets the same 404 as an unknown id.
  const Case cases[] = {
      {"status with a capital", {{"id", 1}, {"status", "Approved"}}, as("boss"), 400, "error.review.invalid_status"},
      {"status before the company", {{"id", 1}, {"status", "ok"}, {"company_id", "beta"}}, as("bea"), 400,
       "error.review.invalid_status"},
      {"another company's booking", {{"id", 77}, {"status", "approved"}}, as("boss"), 404, "error.not_found"},
      {"an unknown booking", {{"id", 999}, {"status", "approved"}}, as("boss"), 404, "error.not_found"},
      {"a company not the caller's", {{"id", 1}, {"status", "approved"}, {"company_id", "beta"}}, as("bea"), 403,
       "error.access_denied"},
      {"no review right", {{"id", 1}, {"status", "approved"}}, as("ada"), 400, "error.permission_denied"},
      {"id as text", {{"id", "1"}, {"status", "approved"}}, as("boss"), 422,
       "Failed to deserialize the JSON body into the target type: id: invalid type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body is either JSON with an error key or plain text, and the one expected string serves
    // for both.
    expect_refused(review(c.body, c.headers), c.status, c.error);
  }
  // Checked once after the loop: a single write by one of the cases would raise this count,
  // booking 77 included.
  EXPECT_EQ(reviewed(), 0);
}

TEST_F(ReviewTest, BulkRefusalsComeInTheirOrderAndWriteNothing) {
  // Makes n ids by cycling through the three bookings, so ids(4) is 1, 2, 3, 1 and ids(0) an empty
  // array. A list of any length thus names existing bookings only.
  const auto ids = [](std::size_t n) {
    Json list = Json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back(static_cast<std::int64_t>(i % 3) + 1);
    return list;
  };
  struct Case {
    const char* name;
    Json body;
    HeaderList headers;
    int status;
    std::string error;
    Json params;
  };
  // Several cases break a later rule too. The empty list comes with an unknown action and is
  // refused for the list; "approved" comes with a company that bea may not use and is refused for
  // the action. The 501 ids are one more than the limit, which is passed back as the text "500".
  const Case cases[] = {
      {"no ids", {{"ids", ids(0)}, {"action", "bogus"}}, as("boss"), 400, "error.bulk.no_ids", Json::object()},
      {"501 ids", {{"ids", ids(501)}, {"action", "approve"}}, as("boss"), 400, "error.bulk.too_many",
       {{"max", "500"}}},
      {"a review status is no action", {{"ids", ids(1)}, {"action", "approved"}, {"company_id", "beta"}}, as("bea"),
       400, "error.bulk.invalid_action", Json::object()},
      {"a company not the caller's", {{"ids", ids(1)}, {"action", "approve"}, {"company_id", "beta"}}, as("bea"), 403,
       "error.access_denied", Json::object()},
      {"no review right", {{"ids", ids(3)}, {"action", "approve"}}, as("ada"), 400, "error.permission_denied",
       Json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResponse reply = bulk(c.body, c.headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(body_of(reply).value("error_key", ""), c.error) << reply.body;
    EXPECT_EQ(body_of(reply)["error_params"], c.params) << reply.body;
  }
  EXPECT_EQ(reviewed(), 0);

  // Exactly 500 ids are all handled, an id given twice twice.
  const Json answer = body_of(bulk({{"ids", ids(500)}, {"action", "question"}}));
  // The list of successes must repeat the input in its order with the duplicates kept, so it is
  // compared with the same generated list.
  EXPECT_EQ(answer["succeeded"], ids(500));
  EXPECT_EQ(answer["succeeded_count"], 500);
  EXPECT_EQ(answer["failed_count"], 0);
  // The 500 ids fall on three bookings, so three rows have left the open state although 500
  // successes were counted.
  EXPECT_EQ(reviewed(), 3);
}

TEST_F(ReviewTest, BulkReviewReportsEachIdAndStampsThemAlike) {
  // The unknown id stands between two known ones, which shows that the work goes on after a
  // failure.
  const HttpResponse reply = bulk({{"ids", {2, 999999, 3}}, {"action", "approve"}, {"note", "akkoord"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  // The reply repeats the action "approve", while the status stored on the bookings is "approved".
  EXPECT_EQ(reply.body, R"({"status":"ok","action":"approve","succeeded":[2,3],)"
                        R"("failed":[{"id":999999,"error":"not_found"}],"succeeded_count":2,"failed_count":1})");
  for (const std::int64_t id : {2, 3}) {
    EXPECT_EQ(review_of(id), state("approved", "akkoord", "2025-03-14T09:00:00.123+00:00", "boss"));
  }

  // Opening in bulk without a note clears the note, the time and the reviewer of booking 2.
  // Booking 3 is not in the list and keeps its approval.
  EXPECT_EQ(bulk({{"ids", {2}}, {"action", "open"}}).status, 200);
  EXPECT_EQ(review_of(2), state("open", kNull, kNull, kNull));
  EXPECT_EQ(review_of(3)["review_status"], "approved");
}

TEST_F(ReviewTest, ACallerWithoutASessionReviewsAsSystem) {
  // An API key carries no user, so the review is accepted and stamped with a fixed name. Bulk
  // deletion, tested next, refuses the same key.
  EXPECT_EQ(review({{"id", 1}, {"status", "question"}}, kAcmeKey).status, 200);
  EXPECT_EQ(bulk({{"ids", {2}}, {"action", "approve"}}, kAcmeKey).status, 200);
  for (const std::int64_t id : {1, 2}) EXPECT_EQ(review_of(id)["reviewed_by"], "system");
}

TEST_F(ReviewTest, BulkDeleteNeedsTheDeleteRightOfASessionUser) {
  struct Case {
    const char* who;
    HeaderList headers;
    int status;
    std::string error;  // "key / message"
  };
  // The accountant has a session but lacks the right, hence 403; the key has no session at all,
  // hence 401.
  const Case cases[] = {
      {"an accountant", as("bea"), 403, "error.access_denied / error.access_denied.admin_only"},
      {"an API key", kAcmeKey, 401, "error.auth.invalid_session / error.auth.invalid_session"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    const HttpResponse reply = bulk({{"ids", {1, 2, 3}}, {"action", "delete"}}, c.headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(error_of(reply), c.error);
  }
  // A refusal concerns the whole list, so none of the three bookings is gone.
  EXPECT_EQ(transactions(), 3);
}

TEST_F(ReviewTest, BulkDeleteGoesOnPastABookingInAClosedPeriod) {
  // Booked while its period is still open, because the rule under test blocks changes once the
  // period is closed. It gets id 4, after the three of the fixture.
  const std::int64_t old = book_created(booking("2023-05-02", {{"4000", "Debit", "5"}, {"1300", "Credit", "5"}}));
  close_period("acme", 2023, 5);
  // The blocked booking comes second, so the ids behind it prove that the loop continues. Id 404
  // does not exist, yet a delete reports it as succeeded, whereas a bulk review reports an unknown
  // id as not_found.
  const HttpResponse reply = bulk({{"ids", {1, old, 404, 2}}, {"action", "delete"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"status":"ok","action":"delete","succeeded":[1,404,2],"failed":[{"id":)" +
                            std::to_string(old) +
                            R"(,"error":"Period 5 of year 2023 is closed - no mutations allowed"}],)"
                            R"("succeeded_count":3,"failed_count":1})");
  // Booking 3 was not in the list and booking 4 was refused; the inner ORDER BY makes the joined
  // text "3,4".
  EXPECT_EQ(text("SELECT group_concat(id) FROM (SELECT id FROM transactions WHERE company_id = 'acme' ORDER BY id)"),
            "3," + std::to_string(old));
}

// A failing statement is reported for its id with the fixed text (the database's message goes
// to the log only), and the ids after it are still handled.
TEST_F(ReviewTest, AStorageFailureIsReportedForItsIdWithoutTheDatabaseText) {
  auto conn = db.storage.acquire();
  // The trigger lets updates of other bookings through and aborts the one of booking 2. In SQLite,
  // ABORT undoes the failing statement and leaves earlier changes of the transaction in place.
  storage::execute(*conn,
                   "CREATE TRIGGER fail_review BEFORE UPDATE OF review_status ON transactions WHEN NEW.id = 2 "
                   "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
  storage::execute(*conn,
                   "CREATE TRIGGER fail_delete BEFORE DELETE ON transactions WHEN OLD.id = 2 "
                   "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
  // The review has to come first, since the delete removes bookings 1 and 3 and leaves nothing to
  // review.
  for (const char* action : {"question", "delete"}) {
    SCOPED_TRACE(action);
    const HttpResponse reply = bulk({{"ids", {1, 2, 3}}, {"action", action}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json answer = body_of(reply);
    EXPECT_EQ(answer["succeeded"], Json({1, 3}));
    EXPECT_EQ(answer["failed"], Json::parse(R"([{"id":2,"error":"Internal storage error \u2014 see server logs"}])"));
  }
  // Only booking 2 is left, the one whose delete the trigger aborted.
  EXPECT_EQ(transactions(), 1);
}

}  // namespace
}  // namespace brevanto::testing
