/*
 * Drives the VAT deadline reminder one round at a time against a test database, a fixed clock and
 * an SMTP sink, and checks the mails sent as well as the flag stored per quarter. A round sets the
 * clock, runs the reminder and returns just the mails that arrived during it. Database and sink
 * last for a whole test, so a flag or setting left by one round shapes the next, and the order of
 * rounds matters.
 */
#include "vat/deadline_reminder.h"

#include <gtest/gtest.h>

#include "core/clock.h"
#include "support/smtp_sink.h"
#include "support/test_db.h"

namespace brevanto::vat {
namespace {

using testing::set_default_setting;

// One round at noon UTC of a date (the same local date wherever the tests run) against a real
// SMTP sink.
class VatReminder : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::add_test_companies(db.storage);
    testing::configure_smtp(db.storage, sink, "none", options);
    set_default_setting(db.storage, "notification_email", "admin@example.nl");
  }
  // Runs one round on the date; the subjects and bodies of the mails it sent.
  std::vector<std::string> round_on(const std::string& date) {
    // remind_vat_deadline takes no date, so the clock has to be set before the call.
    clock.set(core::parse_rfc3339(date + "T12:00:00Z").value());
    // The sink keeps the mails of earlier rounds; this count marks where the new ones start.
    const std::size_t before = sink.messages().size();
    remind_vat_deadline(db.storage);
    std::vector<std::string> mails;
    const auto all = sink.messages();
    for (std::size_t i = before; i < all.size(); ++i) {
      EXPECT_EQ(all[i]["rcpt_tos"][0], "admin@example.nl");
      mails.push_back(all[i]["subject"].get<std::string>() + " | " + all[i]["body"].get<std::string>());
    }
    return mails;
  }
  std::string flag(const std::string& key) { return storage::get_setting(db.storage, "default", key, "<none>"); }

  // The sink is built from the database's directory and the options, so both must be declared
  // before it.
  testing::TestDb db;
  testing::SmtpSinkOptions options;
  testing::SmtpSink sink{db.dir.path(), options};
  core::FixedClock clock{core::now()};
  const std::vector<std::string> none;
};

std::string reminder(const char* quarter, const char* year, const char* days, const char* deadline) {
  return std::string("Brevanto - OB-aangifte deadline Q") + quarter + " " + year + " | De deadline voor de OB-aangifte Q" +
         quarter + " " + year + " is over " + days + " dagen (" + deadline +
         ").\n\nLog in om de aangifte te controleren.\n";
}

TEST_F(VatReminder, SendsOncePerQuarterWithinThirtyDays) {
  struct Case {
    const char* today;
    std::vector<std::string> mails;
    const char* flag_key;
    const char* flag_after;
  };
  // The rows share one database and run in this order: 30 April is silent only because the row of
  // 31 March stored the flag. The key carries the year of the quarter, not of the deadline, so 15
  // January 2026 sets 2025_Q4.
  const Case cases[] = {
      {"2026-03-30", {}, "ob_deadline_notified_2026_Q1", "<none>"},  // 31 days left
      {"2026-03-31", {reminder("1", "2026", "30", "30-04-2026")}, "ob_deadline_notified_2026_Q1", "true"},
      {"2026-04-30", {}, "ob_deadline_notified_2026_Q1", "true"},  // sent already
      {"2026-01-15", {reminder("4", "2025", "16", "31-01-2026")}, "ob_deadline_notified_2025_Q4", "true"},
      {"2026-07-31", {reminder("2", "2026", "0", "31-07-2026")}, "ob_deadline_notified_2026_Q2", "true"},
      {"2026-08-01", {}, "ob_deadline_notified_2026_Q3", "<none>"},  // 91 days left
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round_on(c.today), c.mails) << c.today;
    EXPECT_EQ(flag(c.flag_key), c.flag_after) << c.today;
  }
}

TEST_F(VatReminder, OnlyTheExactFlagTrueCountsAsSent) {
  // 1 October is 30 days before 31 October, so only the flag could hold the mail back. "TRUE" does
  // not, and the send replaces it with "true", which silences the next day.
  set_default_setting(db.storage, "ob_deadline_notified_2026_Q3", "TRUE");
  EXPECT_EQ(round_on("2026-10-01").size(), 1u);
  EXPECT_EQ(flag("ob_deadline_notified_2026_Q3"), "true");
  EXPECT_EQ(round_on("2026-10-02"), none);
}

TEST_F(VatReminder, NothingWithoutAddressOrMailServer) {
  set_default_setting(db.storage, "smtp_host", "");
  EXPECT_EQ(round_on("2026-04-01"), none);
  // A round that could not mail must leave the flag unset, or the quarter would lose its reminder
  // once the settings are filled in.
  EXPECT_EQ(flag("ob_deadline_notified_2026_Q1"), "<none>");
  testing::configure_smtp(db.storage, sink, "none", options);
  set_default_setting(db.storage, "notification_email", "");
  EXPECT_EQ(round_on("2026-04-01"), none);
  EXPECT_EQ(flag("ob_deadline_notified_2026_Q1"), "<none>");
}

// The flag is stored only after a successful send, so the same date mails as soon as the port is
// right again.
TEST_F(VatReminder, AFailedSendIsTriedAgainNextRound) {
  set_default_setting(db.storage, "smtp_port", "1");  // nobody listens there
  EXPECT_EQ(round_on("2026-04-01"), none);
  EXPECT_EQ(flag("ob_deadline_notified_2026_Q1"), "<none>");
  testing::configure_smtp(db.storage, sink, "none", options);
  EXPECT_EQ(round_on("2026-04-01"), std::vector<std::string>{reminder("1", "2026", "29", "30-04-2026")});
  EXPECT_EQ(flag("ob_deadline_notified_2026_Q1"), "true");
}

}  // namespace
}  // namespace brevanto::vat
