// Booking templates through real HTTP: run-one books on today's date and leaves the schedule,
// run-recurring catches up the company's due templates and answers those it could not book, and
// the hourly round and run-recurring started together book every date once. Today is fixed.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

#include "core/clock.h"
#include "fixtures.h"
#include "support/chart_rows.h"
#include "templates/recurring.h"
#include "templates_stack.h"

namespace brevanto::testing {
namespace {

class TemplateBooking : public TemplatesStack {
 protected:
  // The rent lines book onto 4000 and 1100.
  TemplateBooking() : clock(core::parse_rfc3339("2024-04-15T12:00:00Z").value()) { add_accounts({"1100", "4000"}); }

  std::string recurring(const std::string& id, const std::string& next_run_date, std::optional<int> day,
                        const std::string& interval = "monthly", const std::string& company = "acme") const {
    Json body = template_body("Huur " + id, company);
    body.update({{"id", id}, {"is_recurring", true}, {"recurrence_interval", interval},
                 {"next_run_date", next_run_date}});
    if (day) body["recurring_day"] = *day;
    return saved(body);
  }
  HttpResponse run_recurring(const HeaderList& headers = as("boss"), const std::string& company = "acme") const {
    return send("POST", "/api/v1/templates/run-recurring?company_id=" + company, {{"company_id", company}}, headers);
  }
  HttpResponse run_one(const std::string& id) const {
    return send("POST", "/api/v1/templates/run-one?company_id=acme", {{"company_id", "acme"}, {"id", id}});
  }
  // The dates and descriptions of the template's bookings, in booking order.
  std::vector<std::string> booked_dates(const std::string& id) const {
    std::vector<std::string> dates;
    storage::query(
        *db.storage.acquire(), "SELECT date FROM transactions WHERE company_id = 'acme' AND description = ?1 ORDER BY id",
        [&](const storage::Row& row) { dates.push_back(row.text("date")); }, "Vaste boeking \u2014 " + id);
    return dates;
  }

  core::FixedClock clock;
};

TEST_F(TemplateBooking, RunOneBooksTodayEveryTimeAndLeavesTheSchedule) {
  recurring("huur", "2024-06-01", 1);
  const HttpResponse first = run_one("huur");
  const HttpResponse second = run_one("huur");
  ASSERT_EQ(first.status, 200) << first.body;
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_EQ(body_of(first)["status"], "created");
  EXPECT_NE(body_of(first)["transaction_id"], body_of(second)["transaction_id"]);
  EXPECT_EQ(booked_dates("huur"), (std::vector<std::string>{"2024-04-15", "2024-04-15"}));
  EXPECT_EQ(column("huur", "next_run_date"), "2024-06-01");
  EXPECT_EQ(column("huur", "last_run_date"), std::nullopt);

  Json other = template_body("Van default", "default");
  other["id"] = "andere";
  saved(other);
  expect_refused(run_one("andere"), 404, "error.not_found");
  EXPECT_TRUE(booked_dates("andere").empty());
  expect_refused(send("POST", "/api/v1/templates/run-one?company_id=acme", {{"company_id", "acme"}}), 422,
                 "Failed to deserialize the JSON body into the target type: missing field `id`");
}

TEST_F(TemplateBooking, RunRecurringCatchesUpTheDueTemplates) {
  const HttpResponse none = run_recurring();
  EXPECT_EQ(none.status, 200) << none.body;
  EXPECT_EQ(none.body, R"({"status":"ok","count":0,"items":[]})");

  recurring("huur", "2024-01-31", 31);
  recurring("later", "2024-05-01", 1);
  const HttpResponse reply = run_recurring();
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json answer = body_of(reply);
  EXPECT_EQ(answer["count"], 1);
  const Json item = answer["items"][0];
  EXPECT_EQ(item["template_id"], "huur");
  EXPECT_EQ(item["created_transaction_ids"].size(), 3u);
  EXPECT_EQ(item["next_run_date"], "2024-04-30");
  EXPECT_EQ(booked_dates("huur"), (std::vector<std::string>{"2024-01-31", "2024-02-29", "2024-03-31"}));
  EXPECT_EQ(column("huur", "last_run_date"), "2024-04-15");
  EXPECT_TRUE(booked_dates("later").empty());

  EXPECT_EQ(run_recurring(as("rita")).status, 403);  // read-only: refused by the authentication layer
}

// A template that cannot be booked is answered with its reason beside what was booked; its
// schedule stays.
TEST_F(TemplateBooking, RefusedBookingsLeaveTheScheduleAndAreAnswered) {
  close_period("acme", 2024, 3);
  struct Case {
    const char* what;
    std::string lines;  // stored text, "" for the rent lines
    int status;
    const char* key;
    const char* error;
  };
  const Case cases[] = {
      {"closed period", "", 403, "error.period_closed", "Period 3 of year 2024 is closed"},
      {"no lines", "[]", 400, "error.validation", "Transaction must have at least one line"},
      {"lower-case side",
       R"([{"account_id":"4000","description":"x","amount":"5","debit_credit":"debit","relation_id":null}])", 400,
       "error.validation", "invalid debit_credit 'debit' in template t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    storage::execute(*db.storage.acquire(), "DELETE FROM booking_templates");
    recurring("t", "2024-03-15", 15);
    if (!c.lines.empty()) set_column("t", "lines", c.lines);
    const HttpResponse reply = run_recurring();
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json answer = body_of(reply);
    EXPECT_EQ(answer["status"], "partial");
    EXPECT_EQ(answer["count"], 0);
    ASSERT_EQ(answer["failed"].size(), 1u);
    const Json failed = answer["failed"][0];
    EXPECT_EQ(failed["template_id"], "t");
    EXPECT_EQ(failed["name"], "Huur t");
    EXPECT_EQ(failed["next_run_date"], "2024-03-15");
    EXPECT_EQ(failed["error"]["error_key"], c.key);
    EXPECT_EQ(failed["error"]["error"], c.error);
    EXPECT_TRUE(booked_dates("t").empty());
    EXPECT_EQ(column("t", "next_run_date"), "2024-03-15");
    EXPECT_EQ(column("t", "last_run_date"), std::nullopt);
    EXPECT_NE(column("t", "last_run_error"), std::nullopt);
  }
}

// A template due in a closed month and one due in an open month, in "acme" and in a company made
// at run time: the second is booked, the first keeps its date and shows why in its own status
// in the list and as an action item on the start screen; saving the template clears it.
TEST_F(TemplateBooking, AClosedMonthHoldsBackOnlyItsOwnTemplateAndIsShown) {
  const HttpResponse made = send("POST", "/api/v1/companies", {{"id", "nieuw"}, {"name", "Nieuw BV"}});
  ASSERT_EQ(made.status, 200) << made.body;
  add_chart(db.storage, "nieuw", {"1100", "4000"}, {"MEMO"});
  for (const std::string company : {"acme", "nieuw"}) {
    SCOPED_TRACE(company);
    storage::execute(*db.storage.acquire(),
                     "UPDATE fiscal_periods SET status = 'Closed' WHERE company_id = ?1 AND fiscal_year = 2024 "
                     "AND period_number = 3",
                     company);
    if (db.storage.acquire()->changes() == 0) close_period(company, 2024, 3);
    const std::string closed = recurring(company + "-dicht", "2024-03-15", 15, "monthly", company);
    const std::string open = recurring(company + "-open", "2024-04-01", 1, "monthly", company);

    const HttpResponse reply = run_recurring(as("boss"), company);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json answer = body_of(reply);
    EXPECT_EQ(answer["status"], "partial");
    ASSERT_EQ(answer["count"], 1);
    EXPECT_EQ(answer["items"][0]["template_id"], open);
    ASSERT_EQ(answer["failed"].size(), 1u);
    EXPECT_EQ(answer["failed"][0]["template_id"], closed);
    EXPECT_EQ(answer["failed"][0]["error"]["error_params"], Json({{"year", 2024}, {"period", 3}}));
    EXPECT_EQ(column(open, "next_run_date"), "2024-05-01");
    EXPECT_EQ(column(closed, "next_run_date"), "2024-03-15");

    const std::string reason = "Period 3 of year 2024 is closed - no mutations allowed";
    const Json list = body_of(get("/api/v1/templates?company_id=" + company));
    std::map<std::string, Json> listed;
    for (const Json& t : list["items"]) listed[t["id"].get<std::string>()] = t;
    EXPECT_EQ(listed[closed]["last_run_error"], reason);
    EXPECT_TRUE(listed[open]["last_run_error"].is_null());

    const auto recurring_items = [&] {
      const Json reply = body_of(get("/api/v1/action-items?company_id=" + company));
      std::vector<Json> found;
      for (const Json& item : reply["items"]) {
        if (item["type"] == "recurring_failed") found.push_back(item);
      }
      return found;
    };
    const std::vector<Json> items = recurring_items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["title_params"], Json({{"template", "Huur " + closed}, {"reason", reason}}));
    EXPECT_EQ(items[0]["severity"], "attention");

    recurring(company + "-dicht", "2024-04-15", 15, "monthly", company);  // moved past the closed month
    EXPECT_EQ(column(closed, "last_run_error"), std::nullopt);
    EXPECT_TRUE(recurring_items().empty());
  }
}

TEST_F(TemplateBooking, TheHourlyRoundAndARunOnRequestBookEveryDateOnce) {
  // Weekly templates three months behind, so that both runs find work on each.
  for (const char* id : {"a", "b", "c", "d"}) recurring(id, "2024-01-01", std::nullopt, "weekly");
  HttpResponse reply;
  {
    std::jthread round([&] { templates::run_recurring_bookings(db.storage); });
    reply = run_recurring();
  }
  ASSERT_EQ(reply.status, 200) << reply.body;
  for (const char* id : {"a", "b", "c", "d"}) {
    SCOPED_TRACE(id);
    const std::vector<std::string> dates = booked_dates(id);
    EXPECT_EQ(dates.size(), 16u);  // the Mondays from 1 January to 15 April
    EXPECT_EQ(std::set<std::string>(dates.begin(), dates.end()).size(), dates.size());
    EXPECT_EQ(dates.front(), "2024-01-01");
    EXPECT_EQ(dates.back(), "2024-04-15");
    EXPECT_EQ(column(id, "next_run_date"), "2024-04-22");
  }
}

}  // namespace
}  // namespace brevanto::testing
