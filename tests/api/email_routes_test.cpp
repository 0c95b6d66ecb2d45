// The e-mail group over real HTTP through every layer, with a real SMTP sink receiving the
// mails: the weekly summary and the monthly profit and loss, for the body's company.

#include <gtest/gtest.h>

#include "auth_routes_stack.h"
#include "core/clock.h"
#include "fixtures.h"
#include "reports/mail_rows.h"
#include "support/smtp_sink.h"

namespace brevanto::testing {
namespace {

// clara: accountant (Boekhouder) of "acme" only. otto: linked to "acme" without any group, so
// he holds no key there. ann: administrator of "default" and "acme", who may use every company.
class EmailRoutes : public AuthRoutes {
 protected:
  // The users come first, because joining and linking look them up. Mail settings are written
  // after start(), and tests change them again between requests, so the routes must read them anew
  // for each mail.
  void SetUp() override {
    for (const char* user : {"clara", "otto", "ann"}) add_user(user, "secret-1");
    join("clara", "acme", "Boekhouder");
    join("ann", "default", "Admin");
    join("ann", "acme", "Admin");
    link_company(db.storage, user_id("clara"), "acme");
    link_company(db.storage, user_id("otto"), "acme");
    start();
    configure_smtp(db.storage, sink, "none", options);
    acme.setting("accountant_email", "boekhouder@example.nl");
  }
  // Logs in again for every request. The query always names acme, so the company in the body can
  // agree or disagree with it.
  HttpResponse post_as(const std::string& user, const std::string& path, const Json& body) {
    return post("/api/v1/email/" + path + "?company_id=acme", body, with_session(login(user, "secret-1")));
  }

  // Must stay above the sink: members are initialised in the order of their declaration, and the
  // sink's constructor takes these options.
  SmtpSinkOptions options;
  SmtpSink sink{db.dir.path(), options};
  MailRows acme{db.storage, "acme"};
};

TEST_F(EmailRoutes, WeeklySummaryGoesToTheAccountantWhateverTheSchedule) {
  acme.setting("weekly_summary_enabled", "false");
  acme.setting("weekly_summary_recipient", "");
  // The empty "to" counts as absent and the summary's own recipient is empty too, so the address
  // falls through to accountant_email.
  const HttpResponse reply = post_as("clara", "send-weekly-summary", {{"company_id", "acme"}, {"to", ""}});
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"status":"sent","to":"boekhouder@example.nl"})");
  const auto received = sink.messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["rcpt_tos"][0], "boekhouder@example.nl");
  // Only the start of the subject is compared.
  EXPECT_EQ(received[0]["subject"].get<std::string>().rfind("Weekoverzicht ", 0), 0u);
  // A successful send leaves its time in the company's own settings, in a form the clock's parser
  // accepts.
  EXPECT_TRUE(core::parse_rfc3339(acme.own_setting("weekly_summary_last_sent_at").value_or("")).has_value());
}

TEST_F(EmailRoutes, MonthlyProfitAndLossIsMailed) {
  acme.setting("company_name", "Acme BV");
  acme.account("8000", "Omzet");
  acme.book({"2025-03-03", "M", {{"8000", "Credit", "1234.5"}}, 2025, 3});
  // The address in the request goes before the accountant_email that SetUp stored.
  const HttpResponse reply =
      post_as("clara", "send-monthly-pl", {{"company_id", "acme"}, {"year", 2025}, {"month", 3}, {"to", "jan@example.nl"}});
  EXPECT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"status":"sent","to":"jan@example.nl"})");
  const auto received = sink.messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["subject"], "Winst & Verlies maart 2025 \u2014 Acme BV");
  // The credit of 1234.5 on the revenue account shows as a positive amount, with a point for
  // thousands and a comma for decimals. The spaces are part of the check, since the mail lines up
  // its columns with them.
  EXPECT_NE(received[0]["body"].get<std::string>().find(
                "  8000      Omzet                                     \u20ac     1.234,50\n"),
            std::string::npos);
}

TEST_F(EmailRoutes, RefusalsSendNothing) {
  // Month 256, one more than a byte holds, fails while the body is read and gives a 422. Month 0
  // is read without trouble and is refused by the month check with a 400.
  struct Case {
    const char* name;
    const char* user;
    const char* path;
    Json body;
    int status;
    const char* error_key;  // of a JSON error reply; empty for a bare or plain-text refusal
  };
  // The body's company must be the request's ("acme"), even for a caller who may use both.
  const Case cases[] = {
      {"weekly: another company", "clara", "send-weekly-summary", {{"company_id", "beta"}}, 403,
       "error.access_denied"},
      {"monthly: another company", "clara", "send-monthly-pl", {{"company_id", "beta"}, {"year", 2025}, {"month", 3}},
       403, "error.access_denied"},
      {"weekly: absent company is default", "clara", "send-weekly-summary", Json::object(), 403,
       "error.access_denied"},
      {"weekly: an administrator names default", "ann", "send-weekly-summary", {{"company_id", "default"}}, 403,
       "error.access_denied"},
      {"monthly: an administrator names no company", "ann", "send-monthly-pl", {{"year", 2025}, {"month", 3}}, 403,
       "error.access_denied"},
      {"weekly: no key in the company", "otto", "send-weekly-summary", {{"company_id", "acme"}}, 400,
       "error.permission_denied"},
      {"monthly: month out of range", "clara", "send-monthly-pl", {{"company_id", "acme"}, {"year", 2025}, {"month", 256}},
       422, ""},
      {"monthly: month missing", "clara", "send-monthly-pl", {{"company_id", "acme"}, {"year", 2025}}, 422, ""},
      {"monthly: month 0", "clara", "send-monthly-pl", {{"company_id", "acme"}, {"year", 2025}, {"month", 0}}, 400,
       "error.invalid_month"},
  };
  for (const Case& c : cases) {
    const HttpResponse reply = post_as(c.user, c.path, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    // Rows without a key expect a reply that need not be JSON, so only the status is compared.
    if (*c.error_key) {
      EXPECT_EQ(body_of(reply).value("error_key", ""), c.error_key) << c.name;
    }
    // Every refusal over the company carries this same text beside its key.
    if (c.status == 403) {
      EXPECT_EQ(body_of(reply).value("error", ""), "error.access_denied.company") << c.name;
    }
  }
  // Checked once after the loop, so it covers all rows of the table.
  EXPECT_TRUE(sink.messages().empty());
  EXPECT_EQ(acme.own_setting("weekly_summary_last_sent_at"), std::nullopt);
  // The line above looks at acme only; this counts every company, in case a refused request
  // stamped the one named in its body.
  EXPECT_EQ(count("SELECT COUNT(*) FROM settings WHERE key = 'weekly_summary_last_sent_at'"), 0);

  // The same administrator mails acme's own figures.
  EXPECT_EQ(post_as("ann", "send-weekly-summary", {{"company_id", "acme"}}).status, 200);
  // One mail arriving here shows that the sink works and that its emptiness above came from the
  // refusals.
  EXPECT_EQ(sink.messages().size(), 1u);
}

TEST_F(EmailRoutes, AMailTheServerRefusesIsAnsweredWithItsCodeAndText) {
  // A company made at run time: ann, who makes it, is its administrator.
  const HeaderList ann = with_session(login("ann", "secret-1"));
  const HttpResponse made = post("/api/v1/companies", {{"id", "klant"}, {"name", "Klant BV"}}, ann);
  ASSERT_EQ(made.status, 200) << made.body;
  // Without a recipient the requests for klant would be refused before the mail server is reached.
  MailRows(db.storage, "klant").setting("accountant_email", "boekhouder@example.nl");
  for (const char* refusal : {"554 5.7.1 Message refused as spam", "451 4.3.0 Try again later"}) {
    // A copy, so that the fixture's own options stay without a refusal.
    SmtpSinkOptions refusing = options;
    refusing.refuse_data = refusal;
    const SmtpSink refuser(db.dir.path(), refusing);
    // Points the mail settings at this round's sink, which lives until the end of the round and so
    // outlasts the requests below.
    configure_smtp(db.storage, refuser, "none", refusing);
    for (const char* company : {"acme", "klant"}) {
      for (const char* path : {"send-weekly-summary", "send-monthly-pl"}) {
        SCOPED_TRACE(std::string(refusal) + " " + company + " " + path);
        // Posted directly, because post_as() would name acme in the query for klant too. The same
        // body serves both routes, though only the monthly one needs year and month.
        const HttpResponse reply = post(std::string("/api/v1/email/") + path + "?company_id=" + company,
                                        {{"company_id", company}, {"year", 2025}, {"month", 3}}, ann);
        // A lasting refusal (554) and a temporary one (451) get the same status; the caller can
        // tell them apart only by the reason.
        EXPECT_EQ(reply.status, 400) << reply.body;
        const Json body = body_of(reply);
        EXPECT_EQ(body.value("error_key", ""), "error.email_send_failed");
        // The server's line is passed on unchanged after the fixed prefix, code included.
        EXPECT_EQ(body["error_params"].value("reason", ""), std::string("Failed to send email: ") + refusal);
      }
    }
  }
  // Not sent, so not stamped: the next round tries again.
  EXPECT_EQ(acme.own_setting("weekly_summary_last_sent_at"), std::nullopt);

  // Without a server to reach, the same answer with the client's reason.
  set_default_setting(db.storage, "smtp_port", "1");
  // Clara reaches the same error key as ann did, so it does not depend on a mail server having
  // answered.
  const HttpResponse unreachable = post_as("clara", "send-weekly-summary", {{"company_id", "acme"}});
  EXPECT_EQ(unreachable.status, 400) << unreachable.body;
  EXPECT_EQ(body_of(unreachable).value("error_key", ""), "error.email_send_failed");
  EXPECT_TRUE(sink.messages().empty());
}

TEST_F(EmailRoutes, ARequestThatLeavesNothingToSendIsRefusedWithWhatIsMissingNamed) {
  struct Case {
    const char* path;
    const char* accountant;
    int month;
    const char* key;
    const char* param;
    const char* value;
  };
  // The order of the checks shows here. The second row lacks a recipient and also has month 13,
  // and the recipient is reported; the third has a recipient, so the month is reached. The weekly
  // route takes no notice of the month.
  const Case cases[] = {
      {"send-weekly-summary", "", 3, "error.weekly_summary.no_recipient", "setting", "weekly_summary_recipient"},
      {"send-monthly-pl", "", 13, "error.email.no_recipient", "setting", "accountant_email"},
      {"send-monthly-pl", "boekhouder@example.nl", 13, "error.invalid_month", "month", "13"},
  };
  for (const Case& c : cases) {
    // Set again for each row, replacing both SetUp's address and the previous row's value.
    acme.setting("accountant_email", c.accountant);
    const HttpResponse reply = post_as("clara", c.path, {{"company_id", "acme"}, {"year", 2025}, {"month", c.month}});
    EXPECT_EQ(reply.status, 400) << c.path << " " << reply.body;
    const auto body = body_of(reply);
    EXPECT_EQ(body.value("error_key", ""), c.key) << reply.body;
    // Parameters arrive as text, so month 13 is compared as "13".
    EXPECT_EQ(body["error_params"].value(c.param, ""), c.value) << reply.body;
  }
  EXPECT_TRUE(sink.messages().empty());
}

}  // namespace
}  // namespace brevanto::testing
