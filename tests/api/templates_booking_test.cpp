// Booking templates through real HTTP: run-one books on today's date and leaves the schedule,
// run-recurring catches up the company's due templates, refusals leave the schedule alone, and
// the hourly round and run-recurring started together book every date once. Today is fixed.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/clock.h"
#include "fixtures.h"
#include "templates/recurring.h"
#include "templates_stack.h"

namespace brevanto::testing {
namespace {

class TemplateBooking : public TemplatesStack {
 protected:
  // The rent lines book onto 4000 and 1100.
  TemplateBooking() : clock(core::parse_rfc3339("2024-04-15T12:00:00Z").value()) { add_accounts({"1100", "4000"}); }

  std::string recurring(const std::string& id, const std::string& next_run_date, std::optional<int> day,
                        const std::string& interval = "monthly") const {
    Json body = template_body("Huur " + id);
    body.update({{"id", id}, {"is_recurring", true}, {"recurrence_interval", interval},
                 {"next_run_date", next_run_date}});
    if (day) body["recurring_day"] = *day;
    return saved(body);
  }
  HttpResponse run_recurring(const HeaderList& headers = as("boss")) const {
    return send("POST", "/api/v1/templates/run-recurring?company_id=acme", {{"company_id", "acme"}}, headers);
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

TEST_F(TemplateBooking, RefusedBookingsLeaveTheSchedule) {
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
    expect_refused(reply, c.status, c.key);
    EXPECT_EQ(body_of(reply)["error"], c.error);
    EXPECT_TRUE(booked_dates("t").empty());
    EXPECT_EQ(column("t", "next_run_date"), "2024-03-15");
    EXPECT_EQ(column("t", "last_run_date"), std::nullopt);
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
