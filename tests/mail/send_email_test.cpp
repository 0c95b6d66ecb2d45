/*
 * Sends mail through send_email and send_test_email to a local SMTP sink and checks what arrived
 * there. A test starts an SmtpSink, lets configure_smtp write the matching settings to the
 * fixture's database, changes single settings after that, and then sends. send_email reports
 * through its return value, nullopt for success and otherwise the error text, while
 * send_test_email throws a DomainError. The sink's messages come back as JSON with both the
 * envelope and the parsed headers, so the two can be compared separately.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/error.h"
#include "mail/send_email.h"
#include "mail/smtp.h"
#include "support/smtp_sink.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace brevanto::mail {
namespace {

using testing::SmtpSink;
using testing::SmtpSinkOptions;

// Trusts the sink's self-signed certificate for as long as it lives.
class TrustCaFile {
 public:
  // The environment belongs to the whole process, so the object must live through every send that
  // needs the certificate. The destructor removes the variable rather than restoring an earlier
  // value, so two of these must not overlap.
  explicit TrustCaFile(const std::filesystem::path& file) { ::setenv(kSmtpCaFileEnv, file.c_str(), 1); }
  ~TrustCaFile() { ::unsetenv(kSmtpCaFileEnv); }
};

// GoogleTest builds a new fixture for each test, so settings written by one test do not reach the
// next.
class SendEmail : public ::testing::Test {
 protected:
  void SetUp() override { testing::add_test_companies(db.storage); }
  void set(const std::string& key, const std::string& value) { testing::set_default_setting(db.storage, key, value); }
  std::optional<std::string> send(const std::string& to = "Jan de Vries <jan@example.nl>") {
    // The subject holds "€" and an en dash, so it has to pass through header encoding, and the
    // body has no final line break.
    return send_email(db.storage, to, "Weekoverzicht € – week 12", "Beste Jan,\n\nDe omzet is gestegen.\nGroet");
  }
  testing::Certificate certificate() { return testing::make_self_signed_certificate(db.dir.path()); }

  testing::TestDb db;
};

TEST_F(SendEmail, PlainSessionLogsInWithPlainAndDeliversTheMessage) {
  SmtpSinkOptions options;
  SmtpSink sink(db.dir.path(), options);
  testing::configure_smtp(db.storage, sink, "none", options);

  // A fatal assertion, because the checks below index the first received message.
  ASSERT_EQ(send(), std::nullopt);

  const auto received = sink.messages();
  ASSERT_EQ(received.size(), 1u);
  const auto& m = received[0];
  // The envelope carries the bare address; the display name appears only in the From header
  // checked further down.
  EXPECT_EQ(m["mail_from"], "backup@example.nl");
  EXPECT_EQ(m["rcpt_tos"], nlohmann::json::array({"jan@example.nl"}));
  // The client names itself by an address literal, an IP address in brackets.
  EXPECT_EQ(m["greeting"], "[127.0.0.1]");
  EXPECT_EQ(m["tls"], false);
  EXPECT_EQ(m["login"], "mailer");
  EXPECT_EQ(m["mechanism"], "PLAIN");
  EXPECT_EQ(m["from"], "Brevanto <backup@example.nl>");
  EXPECT_EQ(m["to"], "Jan de Vries <jan@example.nl>");
  EXPECT_EQ(m["subject"], "Weekoverzicht € – week 12");
  EXPECT_EQ(m["content_type"], "text/plain");
  EXPECT_EQ(m["charset"], "utf-8");
  // The body arrives with one line break more than was sent, as the last line is closed.
  EXPECT_EQ(m["body"], "Beste Jan,\n\nDe omzet is gestegen.\nGroet\n");
}

TEST_F(SendEmail, UsesLoginWhenTheServerDoesNotOfferPlain) {
  SmtpSinkOptions options;
  // With PLAIN withheld the client has to choose another mechanism from the server's offer, and
  // picks LOGIN.
  options.exclude_mechanisms = {"PLAIN"};
  SmtpSink sink(db.dir.path(), options);
  testing::configure_smtp(db.storage, sink, "none", options);

  ASSERT_EQ(send(), std::nullopt);
  ASSERT_EQ(sink.messages().size(), 1u);
  EXPECT_EQ(sink.messages()[0]["mechanism"], "LOGIN");
}

TEST_F(SendEmail, TlsModesDeliverOverAVerifiedConnection) {
  const auto cert = certificate();
  // Declared outside the loop so that the certificate stays trusted in each round.
  const TrustCaFile trust(cert.cert);
  struct Case {
    const char* sink_mode;
    const char* smtp_tls;
  };
  // "starttls" begins in clear and upgrades, "ssl" speaks TLS from the first byte. The middle case
  // shows that the setting need not be the exact lower-case word.
  for (const Case c : {Case{"starttls", "starttls"}, Case{"starttls", "STARTTLS-anything"}, Case{"tls", "ssl"}}) {
    SCOPED_TRACE(c.smtp_tls);
    testing::TempDir dir;
    SmtpSinkOptions options;
    options.mode = c.sink_mode;
    options.certificate = cert;
    SmtpSink sink(dir.path(), options);
    // Each round has a new sink, so the settings must be written again before the send.
    testing::configure_smtp(db.storage, sink, c.smtp_tls, options);

    ASSERT_EQ(send(), std::nullopt);
    const auto received = sink.messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["tls"], true);
    EXPECT_EQ(received[0]["login"], "mailer");
    EXPECT_EQ(received[0]["subject"], "Weekoverzicht € – week 12");
  }
}

TEST_F(SendEmail, RefusesUnverifiedOrUnsecuredServers) {
  const auto cert = certificate();
  struct Case {
    const char* name;
    const char* sink_mode;
    const char* smtp_tls;
    const char* host;
    bool trust;
  };
  const Case cases[] = {
      {"self-signed certificate not trusted", "tls", "ssl", "127.0.0.1", false},
      {"certificate for another host", "tls", "ssl", "localhost", true},
      {"STARTTLS required but not offered", "plain", "starttls", "127.0.0.1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    SmtpSinkOptions options;
    options.mode = c.sink_mode;
    options.certificate = cert;
    SmtpSink sink(dir.path(), options);
    // The host is set after this call, so that the case's host is the one in force.
    testing::configure_smtp(db.storage, sink, c.smtp_tls, options);
    set("smtp_host", c.host);
    // An optional sets the variable only for the cases that want it, and clears it when the round
    // ends.
    std::optional<TrustCaFile> trust;
    if (c.trust) trust.emplace(cert.cert);

    const auto error = send();
    ASSERT_TRUE(error.has_value());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(error->rfind("Failed to send email: ", 0), 0u) << *error;
    EXPECT_TRUE(sink.messages().empty());
  }
}

TEST_F(SendEmail, WrongPasswordFailsAndIsNotInTheErrorText) {
  SmtpSinkOptions options;
  SmtpSink sink(db.dir.path(), options);
  // The settings first match the sink's login; the password is then replaced, which leaves it as
  // the only thing wrong.
  testing::configure_smtp(db.storage, sink, "none", options);
  set("smtp_password", "not-the-password");

  const auto error = send();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->rfind("Failed to send email: 535 ", 0), 0u) << *error;  // the server's refusal
  EXPECT_EQ(error->find("not-the-password"), std::string::npos);
  EXPECT_TRUE(sink.messages().empty());
}

TEST_F(SendEmail, ARefusalOfTheMessageKeepsTheServersCodeAndText) {
  // A permanent refusal and one that may pass later, told apart by their codes.
  for (const char* refusal : {"554 5.7.1 Message refused as spam", "451 4.3.0 Try again later"}) {
    SCOPED_TRACE(refusal);
    testing::TempDir dir;
    SmtpSinkOptions options;
    options.refuse_data = refusal;
    SmtpSink sink(dir.path(), options);
    testing::configure_smtp(db.storage, sink, "none", options);
    // The comparison covers the whole text, so the reply must pass through unchanged, both the
    // three-digit code and the words after it.
    EXPECT_EQ(send(), std::string("Failed to send email: ") + refusal);
  }
}

TEST_F(SendEmail, PortSettingTakesAPlusAndFallsBackTo587WhenOutOfRange) {
  SmtpSinkOptions options;
  SmtpSink sink(db.dir.path(), options);
  testing::configure_smtp(db.storage, sink, "none", options);

  set("smtp_port", "+" + std::to_string(sink.port()));
  EXPECT_EQ(send(), std::nullopt);
  // The sink's port plus 65536 is no port: the send goes to 587, not to the sink. STARTTLS
  // with a certificate for 127.0.0.1 keeps it from reaching any other local server there.
  set("smtp_port", std::to_string(sink.port() + 65536));
  set("smtp_tls", "starttls");
  EXPECT_NE(send(), std::nullopt);
  // Still the one message from the first send. A port cut to 16 bits would wrap back to the sink:
  // 2525 + 65536 is 68061, which truncates to 2525, and a second message could then arrive.
  EXPECT_EQ(sink.messages().size(), 1u);
}

TEST_F(SendEmail, HeaderInjectionThroughTheSubjectStaysInTheSubject) {
  SmtpSinkOptions options;
  SmtpSink sink(db.dir.path(), options);
  testing::configure_smtp(db.storage, sink, "none", options);

  ASSERT_EQ(send_email(db.storage, "jan@example.nl", "Hallo\r\nBcc: other@example.nl", "x"), std::nullopt);
  const auto received = sink.messages();
  ASSERT_EQ(received.size(), 1u);
  // The envelope is checked as well as the header, since an extra recipient could be added in
  // either.
  EXPECT_EQ(received[0]["rcpt_tos"], nlohmann::json::array({"jan@example.nl"}));
  EXPECT_EQ(received[0]["subject"], "Hallo  Bcc: other@example.nl");
  // The raw text shows whether a line of its own begins with "Bcc:", which the parsed subject
  // alone would not tell.
  EXPECT_EQ(received[0]["raw"].get<std::string>().find("\r\nBcc:"), std::string::npos);
}

TEST_F(SendEmail, ConfigurationErrorsComeBeforeAnyConnection) {
  struct Case {
    const char* host;
    const char* from;
    const char* to;
    const char* error;
  };
  // No sink runs here, so the texts must come from checking the settings and addresses. The second
  // case has two bad addresses and reports the sender, which shows that it is checked first. In
  // the third, the two dots leave an empty label in the domain.
  const Case cases[] = {
      {"", "a@example.nl", "b@example.nl", "Email not configured (smtp_host is empty)"},
      {"127.0.0.1", "not-an-address", "also not", "Invalid from address: missing '@'"},
      {"127.0.0.1", "a@example.nl", "Jan <jan@example..nl>", "Invalid to address: invalid domain"},
  };
  for (const auto& c : cases) {
    set("smtp_host", c.host);
    set("smtp_from", c.from);
    EXPECT_EQ(send_email(db.storage, c.to, "s", "b"), c.error);
  }
}

TEST_F(SendEmail, TestMailGoesOutWithItsFixedText) {
  SmtpSinkOptions options;
  SmtpSink sink(db.dir.path(), options);
  testing::configure_smtp(db.storage, sink, "none", options);

  // There is no result to check: a failed send would throw and fail the test.
  send_test_email(db.storage, std::string("Beheer <beheer@example.nl>"));
  const auto received = sink.messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["subject"], "Brevanto - Test Email");
  EXPECT_EQ(received[0]["body"],
            "Dit is een test email van uw Brevanto applicatie.\n\n"
            "Als u dit bericht ontvangt, is de SMTP configuratie correct.\n");
}

TEST_F(SendEmail, TestMailRefusals) {
  // A missing recipient and an empty one are refused alike.
  for (const std::optional<std::string>& to : {std::optional<std::string>(), std::optional<std::string>("")}) {
    try {
      send_test_email(db.storage, to);
      ADD_FAILURE() << "accepted";
    } catch (const core::DomainError& e) {
      EXPECT_EQ(e.kind(), core::DomainError::Kind::Validation);
      EXPECT_EQ(e.text(), "Email address is required");
    }
  }
  // The address is valid, but this test configures no smtp_host, so the send itself fails. Its
  // error text is carried after "reason=" behind a message key.
  try {
    send_test_email(db.storage, std::string("jan@example.nl"));
    ADD_FAILURE() << "accepted";
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.text(), "error.email_send_failed|reason=Email not configured (smtp_host is empty)");
  }
}

}  // namespace
}  // namespace brevanto::mail
