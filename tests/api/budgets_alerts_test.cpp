// The budget overrun alerts over HTTP, mailed to a real SMTP sink: the dry run, the mail with its
// fixed-width lines, the recipient rules, and the alert that a period close sends, which never
// undoes the close.

#include <gtest/gtest.h>

#include "budgets_stack.h"
#include "support/smtp_sink.h"

namespace brevanto::testing {
namespace {

// Through March 2025 in "acme" (budget / actual, percent used):
//   4000 Huur        3000 / 3300    110
//   4100 Auto        300 / 400      133.3 (its description holds CR and LF)
//   8000 Omzet       15000 / 16500  110   (revenue: credit counts)
//   4400 Reiskosten  200 / 210      105
//   4200 Kantoor     1000 / 999.99  below 100; its April posting does not count
//   4300 Porto       no budget, 50 posted
class BudgetAlerts : public BudgetsStack {
 protected:
  // Runs after `options` and `sink` exist, so the stored SMTP settings can point at the running
  // sink. Rows go through the API helpers, and each test starts from the same books.
  BudgetAlerts() {
    configure_smtp(db.storage, sink, "none", options);
    const struct {
      const char* id;
      const char* description;
      const char* monthly_budget;
      const char* posted;  // in March
    } accounts[] = {{"4000", "Huur", "1000", "3300"},      {"4100", "Auto\r\nBcc: evil@example.nl", "100", "400"},
                    {"8000", "Omzet", "5000", "16500"},    {"4400", "Reiskosten", "66.66", "210"},
                    {"4200", "Kantoor", "333.33", "999.99"}, {"4300", "Porto", "0", "50"}};
    // The bank account is the other leg of each booking. It has no budget, so it does not turn up
    // among the overruns.
    account("acme", "1000", "Bank", core::AccountType::Balance);
    for (const auto& a : accounts) {
      account("acme", a.id, a.description, core::AccountType::ProfitLoss);
      for (int month = 1; month <= 3; ++month) cell("acme", 2025, a.id, month, a.monthly_budget);
      // An account id starting with 8 is booked on the credit side and the bank takes the opposite
      // side, so each booking balances.
      const bool revenue = a.id[0] == '8';
      book("acme", 2025, 3, {{a.id, revenue ? 'C' : 'D', a.posted}, {"1000", revenue ? 'D' : 'C', a.posted}});
    }
    // Replaces the March cell from the loop so the quarter adds up exactly: 66.66 + 66.66 + 66.68
    // = 200.00.
    cell("acme", 2025, "4400", 3, "66.68");
    // 333.33 + 333.33 + 333.34 = 1000.00 against 999.99 posted is 99.999%. That would print as
    // 100.0, so leaving 4200 out shows that the threshold is compared with the unrounded
    // percentage. Without this line the budget would be 999.99 and the account would stand at
    // exactly 100%.
    cell("acme", 2025, "4200", 3, "333.34");
    // Brings 4200 to 5999.99 against 1000.00 once April is included, which makes it the fifth
    // overrun for `through_month` 4.
    book("acme", 2025, 4, {{"4200", 'D', "5000"}, {"1000", 'C', "5000"}});
  }

  // `extra` overwrites the defaults key by key, so a test can move the year or the month bound.
  // `ok` expects a 200, so requests that should be refused call `post` themselves.
  Json alerts(const Json& extra) const {
    Json body = {{"company_id", "acme"}, {"year", 2025}, {"through_month", 3}};
    body.update(extra);
    return ok("/api/v1/budgets/send-alerts", body);
  }
  // Keeps the order of the reply, so comparing the result also checks the sorting.
  static std::vector<std::string> ids(const Json& reply) {
    std::vector<std::string> out;
    for (const Json& i : reply["items"]) out.push_back(i["account_id"]);
    return out;
  }

  // Must stay above `sink`: members are initialised in declaration order and the sink is built
  // from these options.
  SmtpSinkOptions options;
  SmtpSink sink{db.dir.path(), options};
};

// The lines at a threshold of 110, highest percentage first; 4000 and 8000 tie at 110.0 and follow
// in account order. The CR and LF in the description of 4100 each become a space, so its "Bcc:"
// stays inside the line.
const std::string kMarchLines =
    "  4100      Auto  Bcc: evil@example.nl                133.3% gebruikt  (begroot \u20ac     300.00, werkelijk "
    "\u20ac     400.00)\n"
    "  4000      Huur                                      110.0% gebruikt  (begroot \u20ac    3000.00, werkelijk "
    "\u20ac    3300.00)\n"
    "  8000      Omzet                                     110.0% gebruikt  (begroot \u20ac   15000.00, werkelijk "
    "\u20ac   16500.00)\n";

// The dry run names no recipient and its reply has no `to`.
TEST_F(BudgetAlerts, DryRunListsTheOverrunsAtTheThresholdAndSendsNothing) {
  const Json at_100 = alerts({{"dry_run", true}});
  EXPECT_EQ(at_100["status"], "preview");
  EXPECT_EQ(at_100["count"], 4);
  EXPECT_FALSE(at_100.contains("to"));
  EXPECT_EQ(ids(at_100), (std::vector<std::string>{"4100", "4000", "8000", "4400"}));
  // The JSON keeps the description's line break, which the mail replaces. The budget is a sum of
  // cells kept in cents, the actual keeps the scale it was booked with, and 400 / 300 is cut to
  // one decimal.
  EXPECT_EQ(at_100["items"][0].dump(),
            R"({"account_id":"4100","description":"Auto\r\nBcc: evil@example.nl","budget":"300.00","actual":"400",)"
            R"("pct_used":"133.3"})");
  EXPECT_EQ(at_100["items"][3].dump(),
            R"({"account_id":"4400","description":"Reiskosten","budget":"200.00","actual":"210","pct_used":"105.0"})");

  // The threshold is inclusive: 4000 and 8000 stand at exactly 110 and stay, while 4400 at 105
  // drops out.
  set_setting("acme", "budget_alert_threshold_pct", "110");
  EXPECT_EQ(ids(alerts({{"dry_run", true}})), (std::vector<std::string>{"4100", "4000", "8000"}));
  set_setting("acme", "budget_alert_threshold_pct", "veel");  // not a number: 100
  EXPECT_EQ(alerts({{"dry_run", true}})["count"], 4);
  // Months after the bound do not count (4200's April posting), a bound of 0 counts January only.
  EXPECT_EQ(alerts({{"dry_run", true}, {"through_month", 4}})["count"], 5);
  // January has budgets but no postings, so no account reaches the threshold.
  EXPECT_EQ(alerts({{"dry_run", true}, {"through_month", 0}})["count"], 0);
  EXPECT_TRUE(sink.messages().empty());
}

// The threshold of 110 is needed for the body to match `kMarchLines`, which has no line for 4400.
// The reply repeats the recipient as given, while the SMTP envelope holds the bare address.
TEST_F(BudgetAlerts, TheMailArrivesWithItsSubjectAndFixedWidthLines) {
  set_setting("acme", "budget_alert_threshold_pct", "110");
  const Json sent = alerts({{"to", "Jan de Vries <jan@example.nl>"}});
  EXPECT_EQ(sent["status"], "sent");
  EXPECT_EQ(sent["count"], 3);
  EXPECT_EQ(sent["to"], "Jan de Vries <jan@example.nl>");

  const auto received = sink.messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["rcpt_tos"], nlohmann::json::array({"jan@example.nl"}));
  EXPECT_EQ(received[0]["subject"], "Brevanto - Budget-overschrijding t/m maart 2025");
  EXPECT_EQ(received[0]["body"],
            "Beste,\n\nHieronder staan de rekeningen die YTD t/m maart 2025 over de ingestelde budget-drempel zijn:\n\n" +
                kMarchLines +
                "\n\nBekijk de volledige variantie-tabel op /budget.html in je Brevanto-installatie.\n");
}

// Storing the SMTP settings again moves the mail from the fixture's sink to a second one that
// refuses the message data. The server's code and text must reach the caller in `reason`.
TEST_F(BudgetAlerts, AMailTheServerRefusesIsAnsweredWithItsCodeAndText) {
  SmtpSinkOptions refusing = options;
  refusing.refuse_data = "554 5.7.1 Message refused as spam";
  const SmtpSink refuser(db.dir.path(), refusing);
  configure_smtp(db.storage, refuser, "none", refusing);
  set_setting("acme", "notification_email", "boss@example.nl");
  const HttpResponse reply =
      post("/api/v1/budgets/send-alerts", {{"company_id", "acme"}, {"year", 2025}, {"through_month", 3}}, admin);
  EXPECT_EQ(reply.status, 400) << reply.body;
  EXPECT_EQ(body_of(reply)["error_key"], "error.email_send_failed");
  EXPECT_EQ(body_of(reply)["error_params"]["reason"], "Failed to send email: 554 5.7.1 Message refused as spam");
}

TEST_F(BudgetAlerts, TheRecipientComesFromTheRequestOrTheSetting) {
  struct Case {
    const char* name;
    Json body;
    const char* setting;
    int status;
    Json reply_to;  // the `to` of a 200, else the error key
  };
  // Only the second case sends a mail. A line break in a recipient is refused, not replaced as it
  // is in an account description.
  const Case cases[] = {
      {"no recipient anywhere", Json::object(), "", 400, "error.notification_email_missing"},
      {"an empty `to` falls back to the setting", {{"to", ""}}, "boss@example.nl", 200, "boss@example.nl"},
      {"a recipient with a line break", {{"to", "jan@example.nl\r\nBcc: evil@example.nl"}}, "", 400,
       "error.notification_email_invalid"},
      {"a setting that is no address", Json::object(), "boss", 400, "error.notification_email_invalid"},
      {"nothing to alert needs no recipient", {{"year", 2030}}, "", 200, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written for each case, also when empty, so the setting of one case does not carry over to
    // the next.
    set_setting("acme", "notification_email", c.setting);
    Json body = {{"company_id", "acme"}, {"year", 2025}, {"through_month", 3}};
    body.update(c.body);
    const HttpResponse reply = post("/api/v1/budgets/send-alerts", body, admin);
    ASSERT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 200) {
      EXPECT_EQ(body_of(reply)["to"], c.reply_to);
    } else {
      EXPECT_EQ(body_of(reply)["error_key"], c.reply_to);
    }
  }
  // The last case left the setting empty, so this full reply also shows that an empty list is
  // answered before a recipient is asked for.
  EXPECT_EQ(alerts({{"year", 2030}}).dump(), R"({"status":"nothing_to_alert","count":0,"to":null,"items":[]})");
  const auto received = sink.messages();
  // One mail after the whole table: the refused cases and the year without overruns sent nothing.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["rcpt_tos"], nlohmann::json::array({"boss@example.nl"}));

  // The query names a company the clerk may use, so the refusal comes from the company in the
  // body.
  const HttpResponse other =
      post("/api/v1/budgets/send-alerts?company_id=acme", {{"company_id", "beta"}, {"year", 2025}}, clerk);
  EXPECT_EQ(other.status, 403);
  EXPECT_EQ(body_of(other)["error"], "error.access_denied.company");
}

TEST_F(BudgetAlerts, APeriodCloseMailsTheOverrunsAndStandsWhenTheAlertFails) {
  set_setting("acme", "budget_alert_threshold_pct", "110");
  set_setting("acme", "notification_email", "boss@example.nl");
  ok("/api/v1/periods?company_id=acme&year=2025", Json());
  // Goes through `ok`, so each close must answer 200, also when its alert fails.
  const auto close = [&](int period) {
    return ok("/api/v1/periods/close?company_id=acme&year=2025&period=" + std::to_string(period), Json());
  };

  set_setting("acme", "budget_alert_enabled", "True");  // only the exact text counts
  // Null means the alert was not tried; an enabled alert without overruns would answer "nothing to
  // alert".
  EXPECT_TRUE(close(1)["budget_alert_status"].is_null());

  set_setting("acme", "budget_alert_enabled", "true");
  EXPECT_EQ(close(3)["budget_alert_status"], "sent to boss@example.nl (3 accounts)");
  auto received = sink.messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["subject"], "Brevanto - Budget-overschrijding t/m maart 2025");
  EXPECT_NE(received[0]["body"].get<std::string>().find(kMarchLines), std::string::npos);

  EXPECT_EQ(close(2)["budget_alert_status"], "nothing to alert");  // the March postings do not count yet

  set_setting("acme", "notification_email", "");
  // Overruns exist through May, so a recipient is needed and its absence is reported in the status
  // instead of failing the close.
  EXPECT_EQ(close(5)["budget_alert_status"], "failed: error.notification_email_missing");

  set_setting("acme", "notification_email", "boss@example.nl");
  // Set on "default" although acme closes the period: the mail server settings are read from
  // there, the alert settings from acme.
  set_setting("default", "smtp_port", "1");  // nothing listens there
  const std::string status = close(6)["budget_alert_status"];
  // Only the start is compared, since the rest is the text of the connection error.
  EXPECT_EQ(status.rfind("failed: error.email_send_failed|reason=Failed to send email: ", 0), 0u) << status;

  const Json periods = get_json("/api/v1/periods?company_id=acme&year=2025");
  // Periods 5 and 6 are closed although their alerts failed; 4 was skipped and stays open.
  for (int period = 1; period <= 12; ++period) {
    EXPECT_EQ(periods[period - 1]["status"], period <= 3 || period == 5 || period == 6 ? "Closed" : "Open") << period;
  }
  EXPECT_EQ(sink.messages().size(), 1u);
}

}  // namespace
}  // namespace brevanto::testing
