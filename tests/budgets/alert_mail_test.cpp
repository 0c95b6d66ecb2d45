// The overrun mail: its fixed-width lines beside the 40-character labels of the other mails,
// and the subject and body around them.

#include <gtest/gtest.h>

#include <string>

#include "budgets/alerts.h"
#include "core/unicode.h"

namespace brevanto::budgets {
namespace {

// Keeps the scale of the text, which shows in the percentage: "125.0" is printed as 125.0% and
// "100" as 100%.
core::Decimal dec(const char* text) { return core::Decimal::parse(text); }

TEST(BudgetAlertMail, LinesHaveFixedColumnsAndLabelsFitForty) {
  struct Case {
    const char* name;
    BudgetOverrun overrun;
    std::string label;  // truncate_label of the description
    std::string line;
  };
  // A line is two blanks, the id padded to eight, two blanks, the description cut or padded to
  // forty characters, two blanks and the percentage as it stands; after either euro sign the
  // amount is right-aligned over eleven characters. Since the percentage is not padded, what
  // follows it shifts with its length. An id of eleven characters pushes the rest to the right.
  const Case cases[] = {
      {"short label, amounts padded to two decimals",
       {"4000", "Huur", dec("1000"), dec("1250"), dec("125.0")},
       "Huur",
       "  4000      Huur                                      125.0% gebruikt  (begroot \u20ac    1000.00, werkelijk "
       "\u20ac    1250.00)\n"},
      {"exactly forty characters",
       {"4100", std::string(40, 'x'), dec("1200"), dec("1200"), dec("100")},
       std::string(40, 'x'),
       "  4100      xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx  100% gebruikt  (begroot \u20ac    1200.00, werkelijk "
       "\u20ac    1200.00)\n"},
      {"forty-one characters: the line cuts, the label ends in an ellipsis",
       {"4200", "Kantoorkosten, drukwerk en vakliteratuur!", dec("200.00"), dec("221"), dec("110.5")},
       "Kantoorkosten, drukwerk en vakliteratuu\u2026",
       "  4200      Kantoorkosten, drukwerk en vakliteratuur  110.5% gebruikt  (begroot \u20ac     200.00, werkelijk "
       "\u20ac     221.00)\n"},
      {"non-ASCII text counts characters, not bytes",
       {"8000", "Omzet binnenland \u2014 hoog tarief (21%) \u00c9\u00e9n caf\u00e9", dec("45000.5"), dec("-1500"),
        dec("-3.3")},
       "Omzet binnenland \u2014 hoog tarief (21%) \u00c9\u00e9\u2026",
       "  8000      Omzet binnenland \u2014 hoog tarief (21%) \u00c9\u00e9n  -3.3% gebruikt  (begroot \u20ac   "
       "45000.50, werkelijk \u20ac   -1500.00)\n"},
      {"a long id is not cut; CR and LF become blanks",
       {"12345678901", "Huur\r\nBcc: evil@example.nl", dec("10"), dec("25"), dec("250")},
       "Huur\r\nBcc: evil@example.nl",
       "  12345678901  Huur  Bcc: evil@example.nl                250% gebruikt  (begroot \u20ac      10.00, "
       "werkelijk \u20ac      25.00)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::truncate_label(c.overrun.description), c.label);
    // The ellipsis counts towards the forty: a description of forty-one characters keeps its first
    // thirty-nine. The count is in characters, since the ellipsis alone takes three bytes in
    // UTF-8.
    EXPECT_LE(core::char_count(core::truncate_label(c.overrun.description)), 40u);
    EXPECT_EQ(budget_alert_line(c.overrun), c.line);
  }
}

TEST(BudgetAlertMail, SubjectAndBodyNameTheMonthAsGiven) {
  const std::vector<BudgetOverrun> overruns = {{"4000", "Huur", dec("1000"), dec("1250"), dec("125.0")},
                                               {"4100", "Auto", dec("500"), dec("500"), dec("100.0")}};
  struct Case {
    std::uint8_t month;
    const char* named;
  };
  // Numbers outside 1 to 12, here 0 and 13, get a question mark for a name, and the mail is still
  // made.
  for (const Case c : {Case{3, "maart"}, Case{12, "december"}, Case{0, "?"}, Case{13, "?"}}) {
    SCOPED_TRACE(c.named);
    const MailText mail = budget_alert_mail_text(2025, c.month, overruns);
    EXPECT_EQ(mail.subject, std::string("Brevanto - Budget-overschrijding t/m ") + c.named + " 2025");
    // The expected body reuses budget_alert_line, so the columns are pinned by the other test
    // alone. An overrun line brings its own newline, so the two that follow leave two empty lines
    // before the closing sentence.
    EXPECT_EQ(mail.body, std::string("Beste,\n\nHieronder staan de rekeningen die YTD t/m ") + c.named +
                             " 2025 over de ingestelde budget-drempel zijn:\n\n" + budget_alert_line(overruns[0]) +
                             budget_alert_line(overruns[1]) +
                             "\n\nBekijk de volledige variantie-tabel op /budget.html in je Brevanto-installatie.\n");
  }
}

}  // namespace
}  // namespace brevanto::budgets
