// The fiscal periods group over HTTP: listing, creating the twelve months of a year, and
// closing a period with its notice mailed to a real SMTP sink.

#include <gtest/gtest.h>

#include "reports_fixture.h"
#include "support/smtp_sink.h"

namespace brevanto::testing {
namespace {

// Drives the period routes through real HTTP requests and compares whole JSON replies as text, so
// field order counts as well as values. This builder writes the expected row in the order the
// listing returns it. The main fixture prepares company "acme" with one March 2025 booking and an
// SMTP sink; each test then creates a year before it closes or lists its periods. A second,
// smaller fixture covers single-user mode.
Json period(const std::string& company, int year, int number, const std::string& start, const std::string& end,
            const std::string& status = "Open") {
  return {{"company_id", company}, {"fiscal_year", year},      {"period_number", number},
          {"description", "Periode " + std::to_string(number)}, {"start_date", start},
          {"end_date", end},       {"status", status}};
}

// The administrator of "default" manages "acme" too; "acme" mails its accountant through the sink.
class Periods : public Reports {
 protected:
  // The booking balances 1100 against revenue account 8000, so the March profit and loss has a
  // line to mail.
  Periods() {
    join("admin", "acme", "Admin");
    configure_smtp(db.storage, sink, "none", options);
    set_setting("acme", "accountant_email", "boekhouder@example.nl");
    account("acme", "8000", "Omzet", core::AccountType::ProfitLoss);
    book("acme", 2025, 3, {{"1100", 'D', "1234.50"}, {"8000", 'C', "1234.50"}});
  }
  HttpResponse post(const std::string& target) const { return client().post_json(target, "", admin); }
  // Demands a 200, so tests of refusals call post instead. The check is an EXPECT because gtest's
  // ASSERT macros cannot be used in a function that returns a value.
  Json post_json(const std::string& target) const {
    const HttpResponse reply = post(target);
    EXPECT_EQ(reply.status, 200) << target << ": " << reply.body;
    return body_of(reply);
  }

  // Must stay declared before the sink, which is built from it: members are initialised in
  // declaration order.
  SmtpSinkOptions options;
  SmtpSink sink{db.dir.path(), options};
};

// Closing without a query also falls back to period 1, the January row at index 0.
TEST_F(Periods, WithoutAQueryTheYearIs2025OfTheDefaultCompany) {
  EXPECT_EQ(get_json("/api/v1/periods").dump(), "[]");
  EXPECT_EQ(post("/api/v1/periods").body, R"({"status":"created","year":2025})");
  const Json periods = get_json("/api/v1/periods");
  ASSERT_EQ(periods.size(), 12u);
  EXPECT_EQ(periods[0].dump(), period("default", 2025, 1, "2025-01-01", "2025-01-31").dump());
  EXPECT_EQ(periods[11].dump(), period("default", 2025, 12, "2025-12-01", "2025-12-31").dump());
  const Json closed = post_json("/api/v1/periods/close");
  EXPECT_EQ(closed.dump(), R"({"status":"closed","year":2025,"period":1,"email_status":null,"budget_alert_status":null})");
  EXPECT_EQ(get_json("/api/v1/periods")[0]["status"], "Closed");
}

// The second creation answers the same as the first, yet adds no rows and leaves period 3 closed.
TEST_F(Periods, CreatingAnExistingYearKeepsItsClosedPeriod) {
  post_json("/api/v1/periods?company_id=acme&year=2024");
  post_json("/api/v1/periods/close?company_id=acme&year=2024&period=3");
  EXPECT_EQ(post_json("/api/v1/periods?company_id=acme&year=2024").dump(), R"({"status":"created","year":2024})");
  const Json periods = get_json("/api/v1/periods?company_id=acme&year=2024");
  ASSERT_EQ(periods.size(), 12u);
  for (const Json& p : periods) {
    EXPECT_EQ(p["status"], p["period_number"] == 3 ? "Closed" : "Open") << p.dump();
  }
  EXPECT_EQ(get_json("/api/v1/periods?company_id=acme&year=2023").dump(), "[]");
}

// With start month 7, period 6 is December 2024 and period 7 is January 2025, while fiscal_year
// stays 2024 in every row compared.
TEST_F(Periods, AYearStartingInJulyRunsIntoTheNextCalendarYear) {
  set_setting("acme", "fiscal_year_start_month", "7");
  post_json("/api/v1/periods?company_id=acme&year=2024");
  const Json periods = get_json("/api/v1/periods?company_id=acme&year=2024");
  ASSERT_EQ(periods.size(), 12u);
  EXPECT_EQ(periods[0].dump(), period("acme", 2024, 1, "2024-07-01", "2024-07-31").dump());
  EXPECT_EQ(periods[5].dump(), period("acme", 2024, 6, "2024-12-01", "2024-12-31").dump());
  EXPECT_EQ(periods[6].dump(), period("acme", 2024, 7, "2025-01-01", "2025-01-31").dump());
}

// Each case reuses the same year, so period 3 is closed three times. The last close still sends
// its mail, which shows that the notice does not depend on the period having been open. Periods 0
// and 13 are answered as closed too, but without a notice.
TEST_F(Periods, AClosedMonthIsMailedOnlyWhenTheSettingIsExactlyTrue) {
  set_setting("acme", "company_name", "Acme BV");
  post_json("/api/v1/periods?company_id=acme&year=2025");
  struct Case {
    std::string setting;
    int period;
    Json email_status;
  };
  const Case cases[] = {
      {"True", 3, nullptr},
      {"yes", 3, nullptr},
      {"true", 0, nullptr},
      {"true", 13, nullptr},
      {"true", 3, "sent to boekhouder@example.nl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting + " " + std::to_string(c.period));
    set_setting("acme", "email_on_period_close", c.setting);
    const Json reply = post_json("/api/v1/periods/close?company_id=acme&year=2025&period=" + std::to_string(c.period));
    const Json expected = {{"status", "closed"},           {"year", 2025},
                           {"period", c.period},           {"email_status", c.email_status},
                           {"budget_alert_status", nullptr}};
    EXPECT_EQ(reply.dump(), expected.dump());
  }
  // Read once after all five cases, so a mail sent by one of the four null cases would raise the
  // count above 1.
  const auto received = sink.messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["rcpt_tos"][0], "boekhouder@example.nl");
  EXPECT_EQ(received[0]["subject"], "Winst & Verlies maart 2025 \u2014 Acme BV");
  EXPECT_NE(received[0]["body"].get<std::string>().find("Omzet"), std::string::npos);
}

// The address of "default" is emptied as well, so no fallback to it can supply a recipient. The
// mail failure shows only in email_status: the close still answers 200.
TEST_F(Periods, AFailedNoticeIsReportedAndThePeriodStaysClosed) {
  post_json("/api/v1/periods?company_id=acme&year=2025");
  set_setting("acme", "email_on_period_close", "true");
  set_setting("acme", "accountant_email", "");
  set_setting("default", "accountant_email", "");
  const Json reply = post_json("/api/v1/periods/close?company_id=acme&year=2025&period=3");
  EXPECT_EQ(reply["email_status"], "failed: accountant_email is not configured");
  EXPECT_EQ(get_json("/api/v1/periods?company_id=acme&year=2025")[2]["status"], "Closed");
  EXPECT_TRUE(sink.messages().empty());
}

// These values fail while the query is being parsed, before the handler's JSON replies apply. The
// bound is that of the number's type and not of the calendar: 13 passes in the mailing test, 256
// does not.
TEST_F(Periods, AQueryOutOfRangeIsRefusedAsPlainText) {
  for (const char* target : {"/api/v1/periods/close?company_id=acme&period=256",
                             "/api/v1/periods/close?company_id=acme&period=-1", "/api/v1/periods?year=2025x"}) {
    const HttpResponse reply = post(target);
    EXPECT_EQ(reply.status, 400) << target;
    EXPECT_EQ(reply.body.rfind("Failed to deserialize query string: ", 0), 0u) << reply.body;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE status = 'Closed'"), 0);
}

// In single-user mode no group decides, so the company trigger is what refuses a company that
// does not exist.
class PeriodsSingleUser : public AuthRoutes {
 protected:
  // The user and the membership are stored before the server starts, and the test logs in
  // afterwards.
  PeriodsSingleUser() {
    add_user("admin", "secret-1");
    join("admin", "default", "Admin");
    start(/*single_user=*/true);
  }
};

TEST_F(PeriodsSingleUser, AnUnknownCompanyGetsNoPeriods) {
  const HttpResponse reply = client().post_json("/api/v1/periods?company_id=nope&year=2025", "",
                                                with_session(login("admin", "secret-1")));
  EXPECT_EQ(reply.status, 400) << reply.body;
  EXPECT_EQ(body_of(reply).value("error_key", ""), "error.invalid_company_id");
  EXPECT_EQ(count("SELECT COUNT(*) FROM fiscal_periods WHERE company_id = 'nope'"), 0);
}

}  // namespace
}  // namespace brevanto::testing
