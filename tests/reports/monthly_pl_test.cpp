/*
 * Runs send_monthly_pl against a test database and an SMTP sink, and checks the mail that arrives.
 * The fixture sets up the mail settings, journals and accountant address for "acme"; tests add
 * accounts and book lines, after which march_body() sends March 2025 and returns the last body
 * received. Two tests compare the whole body, so padding, blank lines and number format all count.
 * The last test calls the sender itself to check recipients and refusals.
 */
#include "reports/monthly_pl.h"

#include <gtest/gtest.h>

#include "reports/mail_rows.h"
#include "support/smtp_sink.h"
#include "support/test_db.h"

namespace brevanto::reports {
namespace {

using testing::MailBooking;
using testing::MailRows;

class MonthlyPlMail : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::add_test_companies(db.storage);
    testing::configure_smtp(db.storage, sink, "none", options);
    acme.journal("M", "Memorial");
    acme.journal("OPEN", "Opening");
    acme.account("1000", "Bank", "Balance");
    acme.setting("company_name", "Acme BV");
    acme.setting("accountant_email", "boekhouder@example.nl");
  }
  // Books the lines in March 2025, period 3.
  void book(std::vector<testing::MailLine> lines, const std::string& journal = "M", bool posted = true) {
    acme.book({"2025-03-10", journal, std::move(lines), 2025, 3, posted});
  }
  // Sends March 2025 and answers the mail's body.
  std::string march_body() {
    const MailOutcome outcome = send_monthly_pl(db.storage, "acme", 2025, 3, std::nullopt);
    // These are EXPECT checks because ASSERT cannot be used in a function that returns a value.
    // The run therefore goes on after a failure, and the return below must handle an empty list
    // itself.
    EXPECT_EQ(outcome.error, std::nullopt);
    EXPECT_EQ(outcome.to, "boekhouder@example.nl");
    const auto received = sink.messages();
    EXPECT_FALSE(received.empty());
    return received.empty() ? "" : received.back()["body"].get<std::string>();
  }

  // The order of these members matters: sink is built from db's folder and options, and acme from
  // db.storage, so db and options have to be constructed first.
  testing::TestDb db;
  testing::SmtpSinkOptions options;
  testing::SmtpSink sink{db.dir.path(), options};
  MailRows acme{db.storage, "acme"};
};

// With nothing booked there are no account rows, only the totals, and a result of exactly zero is
// labelled "winst".
TEST_F(MonthlyPlMail, AnEmptyPeriodStillSendsBothHeadingsAndZeros) {
  EXPECT_EQ(march_body(),
            "Beste,\n"
            "\n"
            "Hierbij de Winst & Verliesrekening voor maart 2025.\n"
            "\n"
            "OPBRENGSTEN\n"
            "-----------\n"
            "  Totaal opbrengsten                                  \u20ac         0,00\n"
            "\n"
            "KOSTEN\n"
            "------\n"
            "  Totaal kosten                                       \u20ac         0,00\n"
            "\n"
            "RESULTAAT (winst)                                   \u20ac         0,00\n"
            "\n"
            "\n"
            "Automatisch verzonden door Brevanto.\n");
  EXPECT_EQ(sink.messages().back()["subject"], "Winst & Verlies maart 2025 \u2014 Acme BV");
}

TEST_F(MonthlyPlMail, NetsEachAccountAndListsThemInByteOrder) {
  acme.account("8100", "Omzet diensten");
  // A name longer than 40 characters is cut to 39 plus an ellipsis, so it still fills 40 columns;
  // the 40-character name of 4200 stays whole.
  acme.account("80000", "Omzet handelsgoederen met een heel lange omschrijving");  // 53 characters
  acme.account("4000", "Huisvestingskosten en energie voor het pand");    // 43 characters
  acme.account("4100", "Kantoorkosten, porti en abonnementen 2025");      // 41 characters
  acme.account("4200", "Autokosten en reiskosten van personeel 1");        // 40 characters
  acme.account("4300", "Gelijk");
  // Codes are padded to 8 characters and followed by two spaces, so this 9-character code shifts
  // its own row one column to the right.
  acme.account("123456789", "Lange code");
  book({{"4000", "Debit", "750"}, {"4000", "Credit", "50"}, {"1000", "Credit", "700"}});
  book({{"8100", "Debit", "10"}, {"8100", "Credit", "1500.5"}, {"1000", "Debit", "1490.5"}});
  // Debit and credit cancel out, so 4300 gets no row in the expected body.
  book({{"4300", "Debit", "100"}, {"4300", "Credit", "100"}});
  book({{"80000", "Credit", "200", "12.345"}, {"1000", "Debit", "12.345"}});  // the base amount counts
  // Unposted, and in a journal the fixture does not create, yet counted. Spaces around an amount
  // are ignored and "letters" adds nothing, which leaves 4200 at 1,00.
  book({{"4100", "Debit", " 12.50 "}, {"4200", "Debit", "letters"}, {"4200", "Debit", "1"}}, "GONE", false);
  book({{"123456789", "Debit", "1000"}});
  book({{"8100", "Credit", "99999"}}, "OPEN");  // opening entries count nowhere
  acme.book({"2025-04-01", "M", {{"8100", "Credit", "5"}}, 2025, 4});  // another period

  // Amounts are summed unrounded and cut to cents only when shown. Revenue is 1490.5 + 12.345 =
  // 1502.845, shown as 1.502,84; less costs of 1713.5 that is -210.655, shown as -210,65.
  // Subtracting the printed totals would give -210,66. Codes sort as text, so 80000 comes before
  // 8100.
  EXPECT_EQ(march_body(),
            "Beste,\n"
            "\n"
            "Hierbij de Winst & Verliesrekening voor maart 2025.\n"
            "\n"
            "OPBRENGSTEN\n"
            "-----------\n"
            "  80000     Omzet handelsgoederen met een heel lang\u2026  \u20ac        12,34\n"
            "  8100      Omzet diensten                            \u20ac     1.490,50\n"
            "  Totaal opbrengsten                                  \u20ac     1.502,84\n"
            "\n"
            "KOSTEN\n"
            "------\n"
            "  123456789  Lange code                                \u20ac     1.000,00\n"
            "  4000      Huisvestingskosten en energie voor het \u2026  \u20ac       700,00\n"
            "  4100      Kantoorkosten, porti en abonnementen 20\u2026  \u20ac        12,50\n"
            "  4200      Autokosten en reiskosten van personeel 1  \u20ac         1,00\n"
            "  Totaal kosten                                       \u20ac     1.713,50\n"
            "\n"
            "RESULTAAT (verlies)                                 \u20ac      -210,65\n"
            "\n"
            "\n"
            "Automatisch verzonden door Brevanto.\n");
}

TEST_F(MonthlyPlMail, ALossShowsVerlies) {
  acme.account("4000", "Kosten");
  acme.account("8000", "Omzet");
  book({{"4000", "Debit", "362.34"}, {"8000", "Credit", "100"}});
  EXPECT_NE(march_body().find("RESULTAAT (verlies)                                 \u20ac      -262,34\n"),
            std::string::npos);
}

TEST_F(MonthlyPlMail, RecipientAndMonthChecks) {
  struct Case {
    const char* name;
    const char* accountant;
    std::optional<std::string> to;
    std::uint8_t month;
    MailOutcome expected;
  };
  const Case cases[] = {
      {"empty to falls back", "boekhouder@example.nl", "", 3, MailOutcome::sent("boekhouder@example.nl")},
      {"to is used unchanged", "boekhouder@example.nl", " jan@example.nl ", 3, MailOutcome::sent(" jan@example.nl ")},
      {"no recipient before the month", "", std::nullopt, 13,
       MailOutcome::failed("accountant_email is not configured")},
      {"month 13", "boekhouder@example.nl", std::nullopt, 13,
       MailOutcome::failed("Validation error: error.invalid_month|month=13")},
      {"month 0", "boekhouder@example.nl", std::nullopt, 0,
       MailOutcome::failed("Validation error: error.invalid_month|month=0")},
  };
  for (const Case& c : cases) {
    acme.setting("accountant_email", c.accountant);
    const MailOutcome outcome = send_monthly_pl(db.storage, "acme", 2025, c.month, c.to);
    EXPECT_EQ(outcome.to, c.expected.to) << c.name;
    EXPECT_EQ(outcome.error, c.expected.error) << c.name;
  }
  // Only the first two cases reach the sink; the three refused ones send nothing.
  EXPECT_EQ(sink.messages().size(), 2u);
  // The envelope address is trimmed, although the outcome reports the recipient with its spaces.
  EXPECT_EQ(sink.messages()[1]["rcpt_tos"][0], "jan@example.nl");

  // The last case left accountant_email filled, so with a valid month only the empty host can
  // cause the refusal.
  testing::set_default_setting(db.storage, "smtp_host", "");
  EXPECT_EQ(send_monthly_pl(db.storage, "acme", 2025, 3, std::nullopt).error,
            "Email not configured (smtp_host is empty)");
}

}  // namespace
}  // namespace brevanto::reports
