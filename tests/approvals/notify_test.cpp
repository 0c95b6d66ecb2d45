/*
 * Covers the mail to approvers: its text, who receives it, which settings switch it off and how
 * the SMTP port is read. The text test calls format_approval_mail directly. The fixture tests
 * point the SMTP settings at a local sink that keeps the messages, cause a notification through a
 * booking, an entity change or notify_approvers itself, and then read the sink. Messages add up in
 * the sink during a test, so repeated sends are judged by the growth in their number.
 */
#include "approvals/notify.h"

#include <gtest/gtest.h>

#include <set>

#include "approvals/engine.h"
#include "approvals/entity.h"
#include "support/smtp_sink.h"
#include "stack.h"
#include "support/temp_dir.h"

namespace brevanto::testing {
namespace {

using approvals::ApprovalMail;
using approvals::BookingMailSubject;
using approvals::EntityMailSubject;

TEST(ApprovalMailText, BookingAndEntitySubjects) {
  const approvals::ApprovalMail booking = approvals::format_approval_mail("Grote uitgaven", "hard", approvals::BookingMailSubject{42, "MEMO", "Laptop"});
  EXPECT_EQ(booking.subject, "Goedkeuring gevraagd: boeking #42 in dagboek MEMO");
  EXPECT_EQ(booking.body,
            "Beste,\n\nEr staat een goedkeuringsverzoek op je te wachten.\n\nRegel: Grote uitgaven\n"
            "Modus: BLOKKEREND \u2014 telt niet mee tot er een beslissing is\n"
            "Boeking #42 in dagboek MEMO\nOmschrijving: Laptop\n\n"
            "Open Brevanto \u2192 Goedkeuringen om te beslissen.\n\n"
            "(Deze mail is automatisch verstuurd. Wil je geen meldingen meer? Zet 'Goedkeuringen \u2192 E-mail' uit "
            "in Instellingen.)\n");
  struct Case {
    approvals::EntityMailSubject subject;
    const char* short_description;
    // Line eight of the body, right after the entity line; a booking has its description there.
    const char* line8;
  };
  // Without an entity id both the subject and the body drop the "#" part.
  const Case cases[] = {{{"journal", "create", std::nullopt}, "journal-create", "Bewerking: create\n"},
                        {{"journal", "create", std::string("MEMO")}, "journal-create #MEMO", "Bewerking: create #MEMO\n"}};
  for (const Case& c : cases) {
    const approvals::ApprovalMail mail = approvals::format_approval_mail("r", "soft", c.subject);
    EXPECT_EQ(mail.subject, std::string("Goedkeuring gevraagd: ") + c.short_description);
    EXPECT_NE(mail.body.find("Entiteit: journal\n" + std::string(c.line8)), std::string::npos);
  }
  // The mode is compared exactly: an empty one or "HARD" gives the soft text.
  for (const char* mode : {"soft", "", "HARD"}) {
    EXPECT_NE(approvals::format_approval_mail("r", mode, approvals::BookingMailSubject{}).body.find("Modus: ZACHT \u2014 "),
              std::string::npos)
        << mode;
  }
  // Values with line breaks cannot break the subject out of its header.
  const approvals::ApprovalMail hostile = approvals::format_approval_mail("r", "soft", approvals::BookingMailSubject{-7, "M\r\nBcc: x@y.nl", "a\nb"});
  // CR and LF each become one space, hence the two spaces before "Bcc". The body keeps the line
  // break in the description.
  EXPECT_EQ(hostile.subject, "Goedkeuring gevraagd: boeking #-7 in dagboek M  Bcc: x@y.nl");
  EXPECT_NE(hostile.body.find("Omschrijving: a\nb\n"), std::string::npos);
}

class ApprovalMailTest : public ApprovalsStack {
 protected:
  // Adds to grp_ctrl an inactive member and a second user with anna's address, so a mail too many
  // shows up in tests that notify this group.
  ApprovalMailTest() : sink(mail_dir.path(), options) {
    configure_smtp(storage(), sink, "none", options);
    add_user("inactief", "weg@example.nl", false);
    join("inactief", "grp_ctrl");
    add_user("dubbel", "anna@example.nl");
    join("dubbel", "grp_ctrl");
  }
  // A multiset, so that two mails to one address count as two and the order of delivery does not
  // matter.
  std::multiset<std::string> recipients() const {
    std::multiset<std::string> out;
    for (const auto& m : sink.messages()) out.insert(m["to"].get<std::string>());
    return out;
  }
  void notify(const std::string& group = "grp_ctrl", const std::string& company = "acme") {
    approvals::notify_approvers(storage(), company, group, "Grote uitgaven", "hard", approvals::BookingMailSubject{42, "MEMO", "Laptop"});
  }

  // The sink is built from the directory and the options, so both must be declared before it:
  // members are initialised in order of declaration.
  TempDir mail_dir;
  SmtpSinkOptions options;
  SmtpSink sink;
};

TEST_F(ApprovalMailTest, BookingApproversGetTheirMail) {
  // Controllers: anna, carl without an address, an inactive member and a second user with
  // anna's address: one message, to anna.
  create_rule("Grote uitgaven", {{"type", "amount_over"}, {"amount", "1000"}, {"side", "debit"}}, "grp_ctrl", "hard");
  const HttpResponse r =
      book(make_booking("acme", "2024-03-01", {debit("4000", "1500"), credit("1300", "1500")}, "Laptop", "MEMO"));
  ASSERT_EQ(r.status, 200) << r.body;
  const auto messages = sink.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]["to"], "anna@example.nl");
  EXPECT_EQ(messages[0]["subject"],
            "Goedkeuring gevraagd: boeking #" + std::to_string(body_of(r)["id"].get<std::int64_t>()) +
                " in dagboek MEMO");
  EXPECT_NE(messages[0]["body"].get<std::string>().find("Regel: Grote uitgaven\nModus: BLOKKEREND"), std::string::npos);
  EXPECT_EQ(messages[0]["content_type"], "text/plain");
  EXPECT_EQ(messages[0]["charset"], "utf-8");
}

TEST_F(ApprovalMailTest, EntityChangeApproversGetTheirMail) {
  create_rule("Dagboeken", {{"type", "entity_change"}, {"entity_type", "journal"}, {"operation", "any"}}, "grp_dir",
              "soft");
  create_rule("Dagboeken hard", {{"type", "entity_change"}, {"entity_type", "journal"}, {"operation", "create"}},
              "grp_dir", "hard");
  approvals::gate_entity_change(storage(), "acme", "journal", "create", std::nullopt, "{}", std::nullopt);
  const auto messages = sink.messages();
  ASSERT_EQ(messages.size(), 2u);  // one per matching rule
  // Dirk gets both mails, for the soft rule as well as the hard one: recipients are made unique
  // within one request, not across the requests of two rules.
  EXPECT_EQ(recipients(), (std::multiset<std::string>{"dirk@example.nl", "dirk@example.nl"}));
  EXPECT_EQ(messages[0]["subject"], "Goedkeuring gevraagd: journal-create");
}

TEST_F(ApprovalMailTest, SwitchesAndRecipients) {
  struct Case {
    const char* company_value;  // nullptr: no row of the company
    const char* default_value;  // nullptr: no row of "default"
    bool mailed;
  };
  // A row of the company wins over that of "default", as "true" over "false" shows; with neither
  // row mail is on. "1" and "true" switch it on, while "TRUE" and "yes" count as off.
  const Case cases[] = {{nullptr, nullptr, true},  {"1", nullptr, true},      {"true", "false", true},
                        {"TRUE", nullptr, false}, {"yes", nullptr, false},   {"0", nullptr, false},
                        {nullptr, "false", false}};
  for (const Case& c : cases) {
    storage::execute(*storage().acquire(), "DELETE FROM settings WHERE key = 'approval.notify.email'");
    if (c.company_value) set_setting("acme", "approval.notify.email", c.company_value);
    if (c.default_value) set_setting("default", "approval.notify.email", c.default_value);
    const std::size_t before = sink.messages().size();
    notify();
    EXPECT_EQ(sink.messages().size() - before, c.mailed ? 1u : 0u)
        << (c.company_value ? c.company_value : "-") << "/" << (c.default_value ? c.default_value : "-");
  }
  storage::execute(*storage().acquire(), "DELETE FROM settings WHERE key = 'approval.notify.email'");
  const std::size_t before = sink.messages().size();
  // An empty or unknown group has nobody to mail and must pass without an error.
  notify("");
  notify("no-such-group");
  EXPECT_EQ(sink.messages().size(), before);
  notify("grp_dir");
  EXPECT_EQ(sink.messages().back()["to"], "dirk@example.nl");
  // An empty host stops the sending; the one message more is the mail to dirk just before.
  set_setting("default", "smtp_host", "");
  notify();
  EXPECT_EQ(sink.messages().size(), before + 1);
}

TEST_F(ApprovalMailTest, ABadAddressIsSkippedAndTheOthersMailed) {
  add_user("kapot", "geen adres");
  join("kapot", "grp_dir");
  notify("grp_dir");
  EXPECT_EQ(recipients(), (std::multiset<std::string>{"dirk@example.nl"}));
  const auto smtp = mail::read_smtp_settings(storage());
  // The direct call returns the error as text, with the failing field in front; notify_approvers
  // above went on past the same address.
  const auto error = approvals::send_approval_mail(smtp, "geen adres", approvals::ApprovalMail{"s", "b"});
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("to: ")) << *error;
}

using ApprovalSmtpSettings = ApprovalsStack;

TEST_F(ApprovalSmtpSettings, PortSetting) {
  struct Case {
    const char* text;
    std::uint16_t port;
  };
  // A leading plus is accepted. Text that is no number, is negative, has a blank in front or
  // exceeds 65535, the most a uint16_t holds, falls back to 587.
  const Case cases[] = {{"+25", 25}, {"2525", 2525}, {"abc", 587}, {"", 587}, {"70000", 587}, {"-25", 587}, {" 25", 587}};
  for (const Case& c : cases) {
    set_setting("default", "smtp_port", c.text);
    EXPECT_EQ(mail::read_smtp_settings(storage()).server.port, c.port) << c.text;
  }
}

}  // namespace
}  // namespace brevanto::testing
