// The recurring run at service level: catch-up of missed dates, refusals that leave the
// template's schedule alone, a catch-up that fails part-way, two runs at once, and the round
// of the hourly loop with its log line. Company "acme" has the fiscal periods of 2024.

#include "templates/recurring.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "app/log_capture.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/log.h"
#include "journal/store.h"
#include "support/chart_rows.h"
#include "support/test_db.h"

namespace brevanto::templates {
namespace {

using core::Date;
using core::DomainError;

// One debit and one credit of 1250.00, so the booking balances on the two accounts the fixture
// adds.
constexpr const char* kRent =
    R"([{"account_id":"4000","description":"huur","amount":"1250.00","debit_credit":"Debit","relation_id":null},)"
    R"({"account_id":"1100","description":"huur","amount":"1250.00","debit_credit":"Credit","relation_id":null}])";

// Throws on text that does not parse, so a mistyped date stops the test instead of passing as some
// other day.
Date date(const char* text) { return core::try_parse_date(text).value(); }

// The columns as stored text rather than parsed dates, so that a test can see the exact spelling;
// NULL becomes nullopt.
struct Schedule {
  std::optional<std::string> next_run_date, last_run_date;
};

struct Posting {
  std::int64_t id;
  std::string date;
  std::int64_t fiscal_year, period_number;
};

// Each test starts with a new database. Company "acme" gets periods, two accounts and the journal
// MEMO, which the templates here book in; "default" exists without any of these being added here.
class RecurringRun : public ::testing::Test {
 protected:
  RecurringRun() {
    testing::add_test_companies(db.storage);
    journal::create_fiscal_periods(db.storage, "acme", 2024);
    testing::add_chart(db.storage, "acme", {"1100", "4000"}, {"MEMO"});
  }

  void add_template(const std::string& id, const std::string& next_run_date, std::optional<int> day,
                    const std::string& lines = kRent, std::optional<std::string> interval = "monthly",
                    const std::string& company = "acme") {
    // The id also serves as the template's name (?1 is used twice), and postings() relies on that
    // to find the bookings by description. The template is inserted directly, so a test can store
    // lines, dates and intervals as it likes. An empty interval or day is stored as NULL, and
    // last_run_date is not set.
    storage::execute(*db.storage.acquire(),
                     "INSERT INTO booking_templates (id, company_id, name, journal_id, lines, is_recurring, "
                     "recurrence_interval, recurring_day, next_run_date) VALUES (?1, ?2, ?1, 'MEMO', ?3, 1, ?4, ?5, ?6)",
                     id, company, lines, interval, day, next_run_date);
  }

  Schedule schedule(const std::string& id) const {
    Schedule s;
    storage::query(
        *db.storage.acquire(), "SELECT next_run_date, last_run_date FROM booking_templates WHERE id = ?1",
        [&](const storage::Row& row) { s = {row.opt_text("next_run_date"), row.opt_text("last_run_date")}; }, id);
    return s;
  }

  // The bookings of the template, in the order they were made.
  std::vector<Posting> postings(const std::string& id) const {
    std::vector<Posting> found;
    // Bookings are found by their description, the fixed prefix followed by the template's name,
    // so they can still be found after the template itself is deleted.
    storage::query(
        *db.storage.acquire(),
        "SELECT id, date, fiscal_year, period_number FROM transactions WHERE company_id = 'acme' AND description = ?1 "
        "ORDER BY id",
        [&](const storage::Row& row) {
          found.push_back({row.integer("id"), row.text("date"), row.integer("fiscal_year"), row.integer("period_number")});
        },
        "Vaste boeking \u2014 " + id);
    return found;
  }

  std::vector<std::string> posted_dates(const std::string& id) const {
    std::vector<std::string> dates;
    for (const Posting& p : postings(id)) dates.push_back(p.date);
    return dates;
  }

  // Gives nullopt when no reason is stored, and also when the template does not exist.
  std::optional<std::string> run_error(const std::string& id) const {
    std::optional<std::string> reason;
    storage::query(
        *db.storage.acquire(), "SELECT last_run_error FROM booking_templates WHERE id = ?1",
        [&](const storage::Row& row) { reason = row.opt_text("last_run_error"); }, id);
    return reason;
  }

  void set_period(int period, const char* status) {
    // The values are bound by number, not by place in the text: ?1 is the period, though ?2 comes
    // first in the statement.
    storage::execute(*db.storage.acquire(),
                     "UPDATE fiscal_periods SET status = ?2 WHERE company_id = 'acme' AND fiscal_year = 2024 AND "
                     "period_number = ?1",
                     period, status);
  }

  testing::TestDb db;
};

TEST_F(RecurringRun, CatchesUpEveryMissedDateOnce) {
  struct Case {
    const char* id;
    const char* next_run_date;
    std::optional<int> day;
    std::optional<std::string> interval;
    const char* today;
    std::vector<std::string> booked;
    const char* next;
  };
  // With day 31 the date falls back to 29 February and returns to 31 March; with no day set, each
  // date follows from the previous one, so after 29 February it stays on the 29th. In "day1" the
  // stored 15 March is booked first, and only later dates move to the 1st. A missing interval runs
  // as monthly, and a date equal to today is already due.
  const Case cases[] = {
      {"day31", "2024-01-31", 31, "monthly", "2024-04-15", {"2024-01-31", "2024-02-29", "2024-03-31"}, "2024-04-30"},
      {"no-day", "2024-01-31", std::nullopt, "monthly", "2024-04-15", {"2024-01-31", "2024-02-29", "2024-03-29"},
       "2024-04-29"},
      {"day15", "2024-03-15", 15, "monthly", "2024-06-20",
       {"2024-03-15", "2024-04-15", "2024-05-15", "2024-06-15"}, "2024-07-15"},
      {"day1", "2024-03-15", 1, "monthly", "2024-06-20", {"2024-03-15", "2024-04-01", "2024-05-01", "2024-06-01"},
       "2024-07-01"},
      {"null-interval", "2024-03-15", 15, std::nullopt, "2024-05-20", {"2024-03-15", "2024-04-15", "2024-05-15"},
       "2024-06-15"},
      {"due-today", "2024-06-20", std::nullopt, "weekly", "2024-06-20", {"2024-06-20"}, "2024-06-27"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Only the templates go; the bookings of earlier cases stay. Each case therefore needs an id
    // of its own, or postings() would count theirs as well.
    storage::execute(*db.storage.acquire(), "DELETE FROM booking_templates");
    add_template(c.id, c.next_run_date, c.day, kRent, c.interval);
    const std::vector<RunResult> results = run_due_templates(db.storage, "acme", date(c.today)).booked;
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].template_id, c.id);
    EXPECT_EQ(results[0].next_run_date.to_string(), c.next);
    const std::vector<Posting> booked = postings(c.id);
    EXPECT_EQ(posted_dates(c.id), c.booked);
    std::vector<std::int64_t> ids;
    for (const Posting& p : booked) {
      ids.push_back(p.id);
      EXPECT_EQ(p.fiscal_year, 2024);
      // The characters at 5 and 6 are the month: "2024-02-29" gives "02", so period 2.
      EXPECT_EQ(p.period_number, std::stoi(p.date.substr(5, 2)));  // the fiscal period of the date
    }
    // Both lists are in the order of booking, so the run must report its bookings in that order
    // too.
    EXPECT_EQ(results[0].created_transaction_ids, ids);
    EXPECT_EQ(schedule(c.id).next_run_date, c.next);
    // The last run is the day of the run, not the last date booked.
    EXPECT_EQ(schedule(c.id).last_run_date, c.today);
    // Nothing is due any more on the same day.
    EXPECT_TRUE(run_due_templates(db.storage, "acme", date(c.today)).booked.empty());
    EXPECT_EQ(postings(c.id).size(), booked.size());
  }
}

TEST_F(RecurringRun, StoredDatesInAnotherSpellingAreWrittenBackPlain) {
  // Both sort before "2024-06-08" as text; the first reads as a date on or before it, the
  // second as one after it.
  add_template("t1", "2024-06- 3", 3);
  // The space sorts before any digit, so a comparison as text would call 9 June due on 8 June.
  add_template("t2", "2024-06- 9", 3);
  const std::vector<RunResult> results = run_due_templates(db.storage, "acme", date("2024-06-08")).booked;
  // Both templates are reported, though the second has nothing to book; its date is still
  // rewritten in plain form and its last run set.
  EXPECT_EQ(results.size(), 2u);
  EXPECT_EQ(posted_dates("t1"), std::vector<std::string>{"2024-06-03"});
  EXPECT_EQ(schedule("t1").next_run_date, "2024-07-03");
  EXPECT_TRUE(postings("t2").empty());
  EXPECT_EQ(schedule("t2").next_run_date, "2024-06-09");
  EXPECT_EQ(schedule("t2").last_run_date, "2024-06-08");
}

TEST_F(RecurringRun, ARefusedBookingLeavesTheScheduleAloneAndKeepsItsReason) {
  struct Case {
    const char* lines;
    DomainError::Kind kind;
    std::string message;  // the start of the error's text
  };
  // In order: no lines at all, a side in the wrong case, a decimal comma, an amount that is a JSON
  // number instead of a string, and a single debit with nothing against it. Only the JSON number
  // counts as a storage error, since there the stored lines themselves cannot be read.
  const Case cases[] = {
      {"[]", DomainError::Kind::Validation, "Transaction must have at least one line"},
      {R"([{"account_id":"4000","description":"x","amount":"5","debit_credit":"debit"}])",
       DomainError::Kind::Validation, "invalid debit_credit 'debit' in template t"},
      {R"([{"account_id":"4000","description":"x","amount":"5,00","debit_credit":"Debit"}])",
       DomainError::Kind::Validation, "invalid amount in template t: "},
      {R"([{"account_id":"4000","description":"x","amount":5,"debit_credit":"Debit"}])", DomainError::Kind::Storage,
       "template lines invalid: "},
      {R"([{"account_id":"4000","description":"x","amount":"5","debit_credit":"Debit"}])",
       DomainError::Kind::NotBalanced, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    storage::execute(*db.storage.acquire(), "DELETE FROM booking_templates");
    add_template("t", "2024-03-15", 15, c.lines);
    const RunOutcome outcome = run_due_templates(db.storage, "acme", date("2024-05-20"));
    EXPECT_TRUE(outcome.booked.empty());
    ASSERT_EQ(outcome.failed.size(), 1u);
    const RunFailure& failure = outcome.failed[0];
    EXPECT_EQ(failure.template_id, "t");
    EXPECT_EQ(failure.next_run_date, "2024-03-15");
    EXPECT_EQ(failure.error.kind(), c.kind) << failure.error.diagnostic();
    // Compares only as many characters as the case gives; the empty message of the last case
    // matches any text, leaving its kind as the check.
    EXPECT_EQ(failure.error.text().substr(0, c.message.size()), c.message);
    EXPECT_TRUE(postings("t").empty());
    EXPECT_EQ(schedule("t").next_run_date, "2024-03-15");
    // No date was booked, so the run leaves no trace in the schedule, unlike a catch-up that fails
    // after its first booking.
    EXPECT_EQ(schedule("t").last_run_date, std::nullopt);
    // The reason the user sees: the error's own text, a database's kept to the log.
    EXPECT_EQ(run_error("t"), c.kind == DomainError::Kind::Storage ? "Storage error \u2014 see server logs"
                                                                    : failure.error.display());
  }
}

TEST_F(RecurringRun, LinesWithoutAmountsBookZero) {
  add_template("t", "2024-03-15", 15,
               R"([{"account_id":"4000","description":"x","debit_credit":"Debit"},)"
               R"({"account_id":"1100","description":"x","amount":null,"debit_credit":"Credit"}])");
  // An absent amount and a null one are both accepted, and the two sides still balance at zero.
  ASSERT_EQ(run_due_templates(db.storage, "acme", date("2024-03-15")).booked.size(), 1u);
  EXPECT_EQ(posted_dates("t"), std::vector<std::string>{"2024-03-15"});
}

// The closed month's template keeps its date and its reason; the open month's is booked all the
// same, and once the period opens the first is booked and its reason cleared.
TEST_F(RecurringRun, AClosedDateHoldsBackOnlyItsOwnTemplate) {
  add_template("closed", "2024-03-15", 15);
  add_template("open", "2024-04-01", 1);
  // Period 3 covers 15 March, the first template's date; the second template's 1 April lies in
  // period 4, which stays open.
  set_period(3, "Closed");
  const RunOutcome outcome = run_due_templates(db.storage, "acme", date("2024-04-20"));
  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_EQ(outcome.failed[0].template_id, "closed");
  EXPECT_EQ(outcome.failed[0].error.kind(), DomainError::Kind::PeriodClosed);
  EXPECT_EQ(outcome.failed[0].error.year(), 2024);
  EXPECT_EQ(outcome.failed[0].error.period(), 3);
  ASSERT_EQ(outcome.booked.size(), 1u);
  EXPECT_EQ(outcome.booked[0].template_id, "open");
  EXPECT_EQ(posted_dates("open"), std::vector<std::string>{"2024-04-01"});
  EXPECT_TRUE(postings("closed").empty());
  EXPECT_EQ(schedule("closed").next_run_date, "2024-03-15");
  EXPECT_EQ(schedule("closed").last_run_date, std::nullopt);
  EXPECT_EQ(run_error("closed"), outcome.failed[0].error.display());
  EXPECT_EQ(run_error("open"), std::nullopt);

  set_period(3, "Open");
  // By 20 April the held-back template is due twice, so one run books both 15 March and 15 April.
  // The other template's next date is already past this day.
  const RunOutcome later = run_due_templates(db.storage, "acme", date("2024-04-20"));
  EXPECT_TRUE(later.failed.empty());
  EXPECT_EQ(posted_dates("closed"), (std::vector<std::string>{"2024-03-15", "2024-04-15"}));
  EXPECT_EQ(run_error("closed"), std::nullopt);
}

TEST_F(RecurringRun, AFailedCatchUpKeepsWhatItBookedAndResumesAtTheFailedDate) {
  add_template("t", "2024-01-15", 15);
  set_period(3, "Closed");
  const RunOutcome outcome = run_due_templates(db.storage, "acme", date("2024-04-20"));
  // The same template appears in both lists: January and February were booked before March was
  // refused.
  ASSERT_EQ(outcome.booked.size(), 1u);
  EXPECT_EQ(outcome.booked[0].created_transaction_ids.size(), 2u);
  ASSERT_EQ(outcome.failed.size(), 1u);
  EXPECT_EQ(outcome.failed[0].next_run_date, "2024-03-15");
  EXPECT_EQ(posted_dates("t"), (std::vector<std::string>{"2024-01-15", "2024-02-15"}));
  // The schedule stands at the refused date, so the next run starts there and does not repeat the
  // two earlier months. The last run is set because something was booked.
  EXPECT_EQ(schedule("t").next_run_date, "2024-03-15");
  EXPECT_EQ(schedule("t").last_run_date, "2024-04-20");

  set_period(3, "Open");
  // Run as of 20 March, so only the refused date is due, and 15 April becomes the next one.
  const std::vector<RunResult> results = run_due_templates(db.storage, "acme", date("2024-03-20")).booked;
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].created_transaction_ids.size(), 1u);
  EXPECT_EQ(posted_dates("t"), (std::vector<std::string>{"2024-01-15", "2024-02-15", "2024-03-15"}));
  EXPECT_EQ(schedule("t").next_run_date, "2024-04-15");
}

TEST_F(RecurringRun, TwoRunsAtOnceBookEveryDateOnce) {
  // Weekly templates a year behind: long catch-ups, so the runs meet on the same templates.
  for (const char* id : {"a", "b", "c"}) add_template(id, "2024-01-01", std::nullopt, kRent, "weekly");
  const Date today = date("2024-12-31");
  std::vector<RunResult> first, second;
  {
    // Each thread fills a vector of its own, and the threads are joined at the end of this block,
    // before the results are read.
    std::jthread one([&] { first = run_due_templates(db.storage, "acme", today).booked; });
    std::jthread two([&] { second = run_due_templates(db.storage, "acme", today).booked; });
  }
  // Either run may have booked part of a template's dates, so the counts of both are added; a
  // booking reported by both runs, or by neither, would make the sum differ from the bookings
  // found.
  std::map<std::string, std::size_t> reported;
  for (const auto* results : {&first, &second}) {
    for (const RunResult& r : *results) reported[r.template_id] += r.created_transaction_ids.size();
  }
  for (const char* id : {"a", "b", "c"}) {
    SCOPED_TRACE(id);
    const std::vector<std::string> dates = posted_dates(id);
    // 1 January 2024 is a Monday, and 52 weeks later is 30 December, still within the year: 53
    // dates, with 6 January 2025 as the next.
    EXPECT_EQ(dates.size(), 53u);  // every Monday of 2024
    // A set drops duplicates, so equal sizes mean that no date was booked twice.
    EXPECT_EQ(std::set<std::string>(dates.begin(), dates.end()).size(), dates.size());
    EXPECT_EQ(reported[id], dates.size());
    EXPECT_EQ(schedule(id).next_run_date, "2025-01-06");
  }
}

TEST_F(RecurringRun, TheLoopRoundSweepsEveryCompanyAndLogs) {
  add_template("due", "2024-03-15", 15);
  add_template("later", "2024-09-15", 15);
  // Belongs to the other company and has no lines, so it is refused; the sweep must still get
  // through the templates of "acme".
  add_template("broken", "2024-03-15", 15, "[]", "monthly", "default");
  // The round takes no date as an argument; the fixed clock makes its today 20 April 2024 and has
  // to stay in scope while it runs.
  core::FixedClock clock(core::parse_rfc3339("2024-04-20T12:00:00Z").value());
  testing::LogCapture capture(core::module_logger("brevanto"));
  run_recurring_bookings(db.storage);
  const std::string logged = capture.text();
  // The count is 1 because the September template is not due yet; it counts templates, not the two
  // bookings made.
  EXPECT_NE(logged.find("Recurring sweep: 1 template(s) processed for company acme"), std::string::npos) << logged;
  EXPECT_NE(logged.find("Recurring template broken of company default not booked on 2024-03-15: "), std::string::npos)
      << logged;
  EXPECT_EQ(posted_dates("due"), (std::vector<std::string>{"2024-03-15", "2024-04-15"}));
}

}  // namespace
}  // namespace brevanto::templates
