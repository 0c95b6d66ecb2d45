// Batch booking over HTTP: rows reported one by one, a malformed body refused whole, the
// approval gate of each row in the same unit as its posting, and the period that holds a
// row's date.

#include <gtest/gtest.h>

#include "journal/store.h"
#include "fixtures.h"
#include "journals_stack.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"

namespace brevanto::testing {
namespace {

// Books lists of rows in one request and checks what becomes of a row when another row, or the row
// itself, goes wrong. row() makes a valid item that tests then damage, and batch() posts a list of
// them for acme, as boss unless told otherwise. The tests read the per-row outcome from the reply
// and then look in the tables, because a row may be reported ok and still not be posted. A row
// that does not fit the expected shape stops the whole request, while a row that cannot be booked
// fails alone.
Json row(const std::string& date, const std::string& amount, const std::string& journal = "MEMO") {
  return {{"date", date},
          {"journal_id", journal},
          {"description", "rij"},
          {"expense_account_id", "4000"},
          {"counter_account_id", "1000"},
          {"amount", amount}};
}

class BatchTest : public JournalsStack {
 protected:
  // These are the expense and counter accounts that row() fills in.
  BatchTest() { add_accounts({"1000", "4000"}); }

  // The company is named twice, in the query and in the body. One test below builds its request by
  // hand to make the two differ.
  HttpResponse batch(const Json& items, const HeaderList& headers = as("boss")) const {
    return send("POST", "/api/v1/journals/book-batch?company_id=acme", {{"company_id", "acme"}, {"items", items}},
                headers);
  }
  // Counts over all companies, so a row that ended up in the wrong one would be noticed as well.
  std::int64_t transactions() const { return count("SELECT COUNT(*) FROM transactions"); }
};

TEST_F(BatchTest, EachRowIsReportedOnItsOwn) {
  // Closing February makes the second of the five rows fail, while the rows around it fall in open
  // periods.
  close_period("acme", 2024, 2);
  Json bad_month = row("2024-13-01", "5");
  const HttpResponse reply = batch({row("2024-01-15", "121.00"), row("2024-02-15", "50"), row("2024-03-01", "7"),
                                    bad_month, row("2024-03-01", "7")});
  ASSERT_EQ(reply.status, 200) << reply.body;
  // The whole body is compared as text, so the order of the keys is fixed too. The ids run 1, 2, 3
  // over the rows at index 0, 2 and 4: a failed row uses up no number.
  EXPECT_EQ(reply.body,
            R"({"status":"done","total":5,"success":3,"failed":2,"items":[)"
            R"({"index":0,"status":"ok","id":1,"date":"2024-01-15"},)"
            R"({"index":1,"status":"failed","error":"Period 2 of year 2024 is closed - no mutations allowed"},)"
            R"({"index":2,"status":"ok","id":2,"date":"2024-03-01"},)"
            R"({"index":3,"status":"failed","error":"invalid date '2024-13-01': input is out of range"},)"
            R"({"index":4,"status":"ok","id":3,"date":"2024-03-01"}]})");
  // Two identical rows are two bookings.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE date = '2024-03-01' AND description = 'rij'"), 2);
  // The expense account is debited and the counter account credited, both for the full amount.
  EXPECT_EQ(text("SELECT group_concat(debit_credit || account_id || ':' || amount, ' ') FROM transaction_lines "
                 "WHERE transaction_id = 1"),
            "Debit4000:121.00 Credit1000:121.00");

  // An empty list is no error: the batch is done, with zeros in its counts.
  const Json empty = body_of(batch(Json::array()));
  EXPECT_EQ(empty, Json::parse(R"({"status":"done","total":0,"success":0,"failed":0,"items":[]})"));
}

TEST_F(BatchTest, AMalformedRowRefusesTheWholeBody) {
  // Two ways to break the shape of a row: a field that is missing, and a number where the amount
  // must be text.
  Json no_date = row("2024-03-01", "1");
  no_date.erase("date");
  Json number_amount = row("2024-03-01", "1");
  number_amount["amount"] = 12;
  for (const Json& third : {no_date, number_amount}) {
    // The bad row comes last, after two good ones, so the empty table at the end shows that
    // nothing is booked before the whole body has been read.
    const HttpResponse reply = batch({row("2024-03-01", "1"), row("2024-03-02", "2"), third});
    EXPECT_EQ(reply.status, 422) << reply.body;
    EXPECT_NE(reply.body.find("items[2]"), std::string::npos) << reply.body;
  }
  EXPECT_EQ(transactions(), 0);
}

TEST_F(BatchTest, CallersWithoutTheBookingRightOrTheCompanyAreRefused) {
  testing::add_user(db.storage, "kees");
  add_session(db.storage, "s-kees", "kees");
  // kees is linked to acme, so it is the booking right that his group lacks, not access to the
  // company, that gets him refused.
  link_company(db.storage, "kees", "acme");
  join_group(db.storage, "kees", "acme", "Klant");
  const HttpResponse client = batch(Json::array({row("2024-03-01", "1")}), as("kees"));
  EXPECT_EQ(client.status, 400) << client.body;
  EXPECT_EQ(body_of(client)["error_key"], "error.permission_denied");
  // The query names acme but the body names elders, and the body's company is the one checked.
  const HttpResponse other = send("POST", "/api/v1/journals/book-batch?company_id=acme",
                                  {{"company_id", "elders"}, {"items", Json::array({row("2024-03-01", "1")})}}, as("bea"));
  EXPECT_EQ(body_of(other)["error"], "error.access_denied.company") << other.body;
  EXPECT_EQ(transactions(), 0);
}

TEST_F(BatchTest, ARowHeldByAHardRuleIsOkButStaysOutOfTheBooks) {
  TempDir mail_dir;
  SmtpSinkOptions options;
  SmtpSink sink(mail_dir.path(), options);
  configure_smtp(db.storage, sink, "none", options);
  // The address at which the approval mail is expected further down.
  storage::execute(*db.storage.acquire(), "UPDATE users SET email = 'boss@example.nl' WHERE id = 'boss'");
  add_rule("r-hard", R"({"type":"journal","journal_id":"VERK"})", "hard");
  add_accounts({"1000", "4000"});

  // The first row goes to MEMO and meets no rule. The second goes to VERK and is held, yet both
  // count as a success.
  const Json reply = body_of(batch({row("2024-03-01", "10"), row("2024-03-01", "99", "VERK")}));
  EXPECT_EQ(reply["success"], 2) << reply.dump();
  EXPECT_EQ(reply["items"][1]["status"], "ok");
  EXPECT_EQ(count("SELECT is_posted FROM transactions WHERE id = 2"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM approval_requests WHERE status = 'pending' AND transaction_id = 2"), 1);
  const Json tb = body_of(get("/api/v1/reports/trial-balance?company_id=acme&fiscal_year=2024"));
  // Only the 10 of the first row is in the totals. With the held row it would have been 109.00.
  EXPECT_EQ(tb["total_debit"], "10.00");
  const auto messages = sink.messages();
  // Stops the test here if no mail came, since the lines below read the first message. One message
  // means the free row sent none.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["to"], "boss@example.nl");
  EXPECT_EQ(messages[0]["subject"], "Goedkeuring gevraagd: boeking #2 in dagboek VERK");
}

TEST_F(BatchTest, ARowWhoseGateFailsIsNotStored) {
  add_rule("r-hard", R"({"type":"journal","journal_id":"VERK"})", "hard");
  // Without this table the approval request of a held row cannot be written, so the gate fails.
  storage::execute(*db.storage.acquire(), "DROP TABLE approval_requests");
  const Json reply = body_of(batch({row("2024-03-01", "99", "VERK"), row("2024-03-01", "10")}));
  EXPECT_EQ(reply["items"][0], Json::parse(R"({"index":0,"status":"failed",)"
                                           R"("error":"Internal storage error \u2014 see server logs"})"));
  // The row after the failed one is still booked: the undoing is limited to the row itself.
  EXPECT_EQ(reply["items"][1]["status"], "ok");
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions WHERE journal_id = 'VERK'"), 0);
  // The lines are checked apart from the header, so a posting left half undone would show.
  EXPECT_EQ(count("SELECT COUNT(*) FROM transaction_lines WHERE amount = '99'"), 0);
}

TEST_F(BatchTest, ARowIsBookedInTheFiscalPeriodThatHoldsItsDate) {
  // With a year that starts in April, February 2025 still belongs to 2024: April to December are
  // periods 1 to 9, January is 10 and February 11.
  set_setting("acme", "fiscal_year_start_month", "4");
  journal::create_fiscal_periods(db.storage, "acme", 2024);
  const HttpResponse r = batch(Json::array({row("2025-02-10", "5")}));
  ASSERT_EQ(body_of(r)["success"], 1) << r.body;
  EXPECT_EQ(text("SELECT fiscal_year || '/' || period_number FROM transactions WHERE id = 1"), "2024/11");
}

}  // namespace
}  // namespace brevanto::testing
