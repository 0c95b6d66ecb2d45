#include "reports/weekly_summary.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/clock.h"
#include "reports/mail_rows.h"
#include "support/scoped_zone.h"
#include "support/smtp_sink.h"
#include "support/test_db.h"

namespace brevanto::reports {
namespace {

using core::Date;
using core::Decimal;
using testing::MailBooking;
using testing::MailRows;

// Noon UTC: the same calendar date in every zone a test machine runs in.
core::Timestamp noon_utc(const std::string& date) { return core::parse_rfc3339(date + "T12:00:00Z").value(); }

TEST(WeeklySummaryText, TheWeekBeforeTodaysWholeWeek) {
  struct Case {
    const char* today;
    const char* subject;
  };
  const Case cases[] = {
      {"2025-01-13", "Weekoverzicht 06-01 t/m 12-01-2025 \u2014 Acme BV"},  // a Monday
      {"2025-01-19", "Weekoverzicht 06-01 t/m 12-01-2025 \u2014 Acme BV"},  // the Sunday after it
      {"2025-01-06", "Weekoverzicht 30-12 t/m 05-01-2025 \u2014 Acme BV"},  // across the year end
  };
  testing::TestDb db;
  testing::add_test_companies(db.storage);
  for (const Case& c : cases) {
    const WeeklyFigures f = collect_weekly_figures(db.storage, "acme", core::try_parse_date(c.today).value());
    EXPECT_EQ(f.period_end, f.period_start.add_days(6));
    EXPECT_EQ(weekly_summary_text("Acme BV", f).subject, c.subject) << c.today;
  }
}

TEST(WeeklySummaryText, BodyLayout) {
  WeeklyFigures f;
  f.period_start = Date::from_ymd(2025, 1, 6);
  f.period_end = Date::from_ymd(2025, 1, 12);
  f.transaction_count = 3;
  f.debit_total = Decimal::parse("1234.567");
  f.received_count = 2;
  f.pending_count = 5;
  f.revenue = Decimal::parse("0.5");
  f.costs = Decimal::parse("13");
  f.result = f.revenue - f.costs;
  EXPECT_EQ(weekly_summary_text("Acme BV", f).body,
            "Beste,\n"
            "\n"
            "Kort weekoverzicht voor Acme BV (06-01-2025 t/m 12-01-2025):\n"
            "\n"
            "BOEKINGEN\n"
            "---------\n"
            "  Aantal boekingen        : 3\n"
            "  Totaal debet            : \u20ac 1.234,56\n"
            "\n"
            "MAILBOX (BONNEN)\n"
            "----------------\n"
            "  Ontvangen deze week     : 2\n"
            "  Wachtend op verwerking  : 5\n"
            "\n"
            "WINST & VERLIES (week)\n"
            "----------------------\n"
            "  Opbrengsten             : \u20ac 0,50\n"
            "  Kosten                  : \u20ac 13,00\n"
            "  Resultaat (verlies)     : \u20ac -12,50\n"
            "\n"
            "Automatisch verzonden door Brevanto.\n");
  f.result = Decimal{};
  EXPECT_NE(weekly_summary_text("Acme BV", f).body.find("  Resultaat (winst)       : \u20ac 0,00\n"),
            std::string::npos);
}

TEST(WeeklySummaryText, WeekdayReadings) {
  const std::pair<const char*, unsigned> cases[] = {
      {"friday", 4}, {"Friday", 4}, {"FRIDAY", 4}, {"vrijdag", 0}, {" friday", 0}, {"", 0},
      {"sunday", 6}, {"Tuesday", 1}, {"monday", 0},
  };
  for (const auto& [text, day] : cases) EXPECT_EQ(summary_weekday(text), day) << '"' << text << '"';
}

TEST(WeeklyFigures, CountsTheWeekOutsideOpeningJournals) {
  testing::TestDb db;
  testing::add_test_companies(db.storage);
  MailRows acme(db.storage, "acme");
  acme.journal("M", "Memorial");
  acme.journal("OPEN", "Opening");
  acme.account("1000", "Bank", "Balance");
  acme.account("4000", "Kosten");
  acme.account("8000", "Omzet");
  // The week of 2025-01-06 to 2025-01-12.
  acme.book({"2025-01-06", "M", {{"4000", "Debit", "100"}, {"1000", "Credit", "100"}}});
  acme.book({"2025-01-12", "GONE", {{"1000", "Debit", "242"}, {"8000", "Credit", "200", "242"}}, 2025, 1, false});
  acme.book({"2025-01-08", "OPEN", {{"1000", "Debit", "5000"}, {"8000", "Credit", "5000"}}});
  acme.book({"2025-01-13", "M", {{"4000", "Debit", "7"}, {"1000", "Credit", "7"}}});  // the next week
  acme.book({"2025-01-05", "M", {{"4000", "Debit", "9"}, {"1000", "Credit", "9"}}});  // the week before
  acme.book({"2025-01-07", "M", {{"8000", "Debit", "1.5"}, {"9999", "Debit", "3"}, {"1000", "Credit", "4.5"}}});
  acme.mail_message("2025-01-06T00:00:00", "processed");
  acme.mail_message("2025-01-12T23:59:59", "pending");
  acme.mail_message("2025-01-12T23:59:59.5", "processed");  // sorts after the end of the week
  acme.mail_message("2024-12-01T10:00:00", "pending");
  MailRows(db.storage, "default").mail_message("2025-01-07T10:00:00", "pending");

  const WeeklyFigures f = collect_weekly_figures(db.storage, "acme", Date::from_ymd(2025, 1, 15));
  EXPECT_EQ(f.period_start, Date::from_ymd(2025, 1, 6));
  EXPECT_EQ(f.transaction_count, 3);              // held back for approval and journal row missing: counted
  EXPECT_EQ(f.debit_total, Decimal::parse("346.5"));  // 100 + 242 + 1.5 + 3
  EXPECT_EQ(f.received_count, 2);
  EXPECT_EQ(f.pending_count, 2);
  EXPECT_EQ(f.revenue, Decimal::parse("242"));  // the base amount; a debit on revenue is no netting
  EXPECT_EQ(f.costs, Decimal::parse("101.5"));  // account 9999 has no row
  EXPECT_EQ(f.result, Decimal::parse("140.5"));
}

// One round of the background run against a real SMTP sink, at a fixed moment.
class WeeklyRound : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::add_test_companies(db.storage);
    testing::configure_smtp(db.storage, sink, "none", options);
    acme.setting("weekly_summary_enabled", "true");
    acme.setting("weekly_summary_day", "friday");
    acme.setting("accountant_email", "boekhouder@example.nl");
  }
  // Runs one round; the recipients of the mails it sent.
  std::vector<std::string> round() {
    const std::size_t before = sink.messages().size();
    send_weekly_summaries(db.storage);
    std::vector<std::string> to;
    const auto all = sink.messages();
    for (std::size_t i = before; i < all.size(); ++i) to.push_back(all[i]["rcpt_tos"][0]);
    return to;
  }

  // The companies whose own last-sent stamp is set.
  std::int64_t count_own_stamps() const {
    return storage::query_int(*db.storage.acquire(),
                              "SELECT COUNT(*) FROM settings WHERE key = 'weekly_summary_last_sent_at'");
  }

  testing::TestDb db;
  testing::SmtpSinkOptions options;
  testing::SmtpSink sink{db.dir.path(), options};
  MailRows acme{db.storage, "acme"};
  MailRows deflt{db.storage, "default"};
  core::FixedClock clock{noon_utc("2025-01-17")};  // a Friday
  const std::vector<std::string> to_acme{"boekhouder@example.nl"};
  const std::vector<std::string> none;
};

TEST_F(WeeklyRound, SendsOnTheConfiguredWeekdayAndStampsTheSend) {
  EXPECT_EQ(round(), to_acme);
  EXPECT_EQ(sink.messages().back()["subject"], "Weekoverzicht 06-01 t/m 12-01-2025 \u2014 acme");
  EXPECT_EQ(acme.own_setting("weekly_summary_last_sent_at"), "2025-01-17T12:00:00+00:00");
  EXPECT_EQ(round(), none);  // held back by the stamp
  clock.set(noon_utc("2025-01-16"));
  acme.setting("weekly_summary_last_sent_at", "");
  EXPECT_EQ(round(), none);  // a Thursday
}

TEST_F(WeeklyRound, OnlyTheExactTextTrueSwitchesItOn) {
  for (const char* value : {"True", "TRUE", "1", " true", "false"}) {
    acme.setting("weekly_summary_enabled", value);
    EXPECT_EQ(round(), none) << value;
  }
  // The fallback to company "default" switches it on too.
  db.storage.acquire()->exec("DELETE FROM settings WHERE company_id = 'acme' AND key = 'weekly_summary_enabled'");
  deflt.setting("weekly_summary_enabled", "true");
  EXPECT_EQ(round(), to_acme);  // "default" itself is not due on a Friday
}

// Today is Friday 2025-01-17 in Amsterdam: a send on that local date or later in its week holds
// the round back, one on an earlier day or in another week does not.
TEST_F(WeeklyRound, ASendOnTheWeekdayOrLaterThatWeekHoldsBack) {
  const testing::ScopedZone zone("Europe/Amsterdam");
  struct Case {
    const char* stamp;
    bool sends;
  };
  const Case cases[] = {
      {"2025-01-16T23:30:00+00:00", false},    // 00:30 on the Friday in Amsterdam
      {"2025-01-17T23:59:59+01:00", false},    // later that same local day
      {"2025-01-16 22:59:59Z", true},          // 23:59:59 on the Thursday before
      {"2025-01-19t22:00:00.000001Z", false},  // the Sunday after: the clock was set back
      {"2025-01-19T23:00:00Z", true},          // Monday of the next week
      {"2025-01-10T12:00:00+00:00", true},     // last week's Friday
      {"not a moment", true},
      {"", true},
  };
  for (const Case& c : cases) {
    acme.setting("weekly_summary_last_sent_at", c.stamp);
    EXPECT_EQ(round(), c.sends ? to_acme : none) << c.stamp;
  }
}

// The hourly round waits an hour after the previous one ends, so it starts a little later each
// time; across a week with a daylight-saving Sunday it still mails once on the weekday, and a
// restart (the first round five minutes after start) changes nothing, since the state is in the
// settings alone.
TEST_F(WeeklyRound, DriftingHourlyRoundsMailOncePerWeek) {
  struct Case {
    const char* zone;
    const char* weekday;
    const char* first_round;  // local midnight of the first day, and then some
    std::vector<std::string> mailed_on;  // the local dates of the mails
  };
  const Case cases[] = {
      {"Europe/Amsterdam", "sunday", "2027-03-20T00:05:00+01:00", {"2027-03-21", "2027-03-28", "2027-04-04"}},
      {"Europe/Amsterdam", "sunday", "2027-10-23T00:05:00+02:00", {"2027-10-24", "2027-10-31", "2027-11-07"}},
      {"Europe/Amsterdam", "wednesday", "2027-03-23T00:05:00+01:00", {"2027-03-24", "2027-03-31", "2027-04-07"}},
      {"UTC", "wednesday", "2027-10-26T00:05:00+00:00", {"2027-10-27", "2027-11-03", "2027-11-10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.first_round);
    const testing::ScopedZone zone(c.zone);
    acme.setting("weekly_summary_day", c.weekday);
    acme.setting("weekly_summary_last_sent_at", "");
    clock.set(core::parse_rfc3339(c.first_round).value());
    const core::Timestamp end = core::now() + std::chrono::days(16);
    std::vector<std::string> mailed_on;
    for (int n = 0; core::now() < end; ++n) {
      if (!round().empty()) mailed_on.push_back(core::today_local().to_string());
      // A round of a few minutes, then the hour's wait; every fiftieth round a restart.
      clock.advance(n % 50 == 49 ? std::chrono::minutes(5) : std::chrono::minutes(65));
    }
    EXPECT_EQ(mailed_on, c.mailed_on);
  }
}

TEST_F(WeeklyRound, AStampOfDefaultHoldsBackNoOtherCompany) {
  deflt.setting("weekly_summary_last_sent_at", "2025-01-17T11:00:00+00:00");
  EXPECT_EQ(round(), to_acme);
}

TEST_F(WeeklyRound, RecipientFallbackAndAFailingCompanyHoldsBackNoOther) {
  acme.setting("weekly_summary_recipient", "summary@example.nl");
  EXPECT_EQ(round(), std::vector<std::string>{"summary@example.nl"});

  // "default" is due as well but has no recipient at all; "acme" still gets its mail.
  deflt.setting("weekly_summary_enabled", "true");
  deflt.setting("weekly_summary_day", "friday");
  acme.setting("weekly_summary_last_sent_at", "");
  EXPECT_EQ(round(), std::vector<std::string>{"summary@example.nl"});
  EXPECT_EQ(deflt.own_setting("weekly_summary_last_sent_at"), std::nullopt);
}

// The system's own company and a what-if copy of acme (whose settings are acme's) are not
// mailed, however their settings read.
TEST_F(WeeklyRound, TheSystemCompanyAndScenariosAreNotMailed) {
  db.storage.acquire()->exec(
      "INSERT INTO companies (id, name) VALUES ('system', 'System');"
      "INSERT INTO companies (id, name, parent_company_id, is_scenario) "
      "VALUES ('acme__scn_20250110_090000', 'acme — lening', 'acme', 1);"
      "INSERT INTO settings (company_id, key, value) SELECT 'acme__scn_20250110_090000', key, value "
      "FROM settings WHERE company_id = 'acme';"
      "INSERT INTO settings (company_id, key, value) SELECT 'system', key, value FROM settings "
      "WHERE company_id = 'acme';");
  EXPECT_EQ(round(), to_acme);
  EXPECT_EQ(count_own_stamps(), 1);
}

TEST_F(WeeklyRound, AFailedSendIsNotStampedAndAnEmptyHostDoesNothing) {
  acme.setting("accountant_email", "not an address");
  EXPECT_EQ(round(), none);
  EXPECT_EQ(acme.own_setting("weekly_summary_last_sent_at"), std::nullopt);
  acme.setting("accountant_email", "boekhouder@example.nl");
  testing::set_default_setting(db.storage, "smtp_host", "");
  EXPECT_EQ(round(), none);
  EXPECT_EQ(acme.own_setting("weekly_summary_last_sent_at"), std::nullopt);
}

TEST(WeeklyMail, NoRecipientReadsNothingFurther) {
  testing::TestDb db;
  testing::add_test_companies(db.storage);
  const MailOutcome outcome = mail_weekly_summary(db.storage, "acme", std::string(""), Date::from_ymd(2025, 1, 17));
  EXPECT_EQ(outcome.error, "error.weekly_summary.no_recipient");
}

}  // namespace
}  // namespace brevanto::reports
