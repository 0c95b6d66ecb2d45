// POST /api/v1/exports/accountant/email: the bundle mailed to a real SMTP sink over a plain,
// a STARTTLS and an implicit-TLS connection, parsed as received (two parts, the archive's
// name and bytes, the encoded subject), and the refusals before and after the bundle.

#include <stdlib.h>

#include "core/base64.h"
#include "exports/bundle_mail.h"
#include "mail/smtp.h"
#include "exports_stack.h"
#include "fixtures.h"
#include "support/smtp_sink.h"

namespace brevanto::testing {
namespace {

// Trusts the sink's self-signed certificate for as long as it lives.
class TrustCaFile {
 public:
  // setenv copies the path, so the file object need not outlive this call. The variable belongs to
  // the whole process, and an earlier value is overwritten.
  explicit TrustCaFile(const std::filesystem::path& file) { ::setenv(mail::kSmtpCaFileEnv, file.c_str(), 1); }
  // Removes the variable instead of putting an earlier value back, so of two overlapping instances
  // the first to go ends the trust for both.
  ~TrustCaFile() { ::unsetenv(mail::kSmtpCaFileEnv); }
  // A copy's destructor would unset the variable while the other object still counts on it.
  TrustCaFile(const TrustCaFile&) = delete;
  TrustCaFile& operator=(const TrustCaFile&) = delete;
};

// Fixture for mailing the bundle: the company stands both in the query and in the JSON body, and
// the two can be made to differ.
class BundleMail : public ExportsStack {
 protected:
  // The query names acme whatever the body says. Empty headers stand for the admin's session, so a
  // call without any headers cannot be made through this helper.
  HttpResponse send(const Json& body, const HeaderList& headers = {}) const {
    return post("/api/v1/exports/accountant/email?company_id=acme", body, headers.empty() ? admin : headers);
  }
  // Gives "" when error_params holds no reason, so a missing reason shows up as a failed
  // comparison wherever a text is expected.
  static std::string reason_of(const HttpResponse& reply) { return body_of(reply)["error_params"].value("reason", ""); }
};

TEST_F(BundleMail, ArrivesWithTheBundleAttachedOverEveryConnectionKind) {
  // Has to come before sale_id(), which looks up the posted sale among acme's bookings.
  seed_year();
  // The dash is outside ASCII, which makes the subject need encoding and puts the charset of the
  // text part to use.
  set_setting("acme", "company_name", "Acme — B.V.");
  document("d1", sale_id(), "bon.pdf", "bon");
  const Certificate cert = make_self_signed_certificate(db.dir.path());
  // Declared outside the loop so that the trust covers all the connection kinds; the sinks share
  // this one certificate.
  const TrustCaFile trust(cert.cert);
  // The sink and the setting name the same connection differently: "plain" goes with "none", and
  // "tls", encrypted from the first byte, with "ssl". The last field is what the sink must report
  // about the connection.
  const struct {
    const char* sink_mode;
    const char* smtp_tls;
    bool tls;
  } cases[] = {{"plain", "none", false}, {"starttls", "starttls", true}, {"tls", "ssl", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.smtp_tls);
    // Folder and sink are new on each turn, so the single message expected below is this turn's
    // own.
    TempDir dir;
    SmtpSinkOptions options;
    options.mode = c.sink_mode;
    options.certificate = cert;
    SmtpSink sink(dir.path(), options);
    configure_smtp(db.storage, sink, c.smtp_tls, options);

    const HttpResponse reply = send({{"company_id", "acme"}, {"year", 2025}, {"to", "Accountant <acc@example.nl>"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json answer = body_of(reply);
    // Counts the fields, status, to, filename and size_bytes, so that one added to the answer is
    // noticed here.
    EXPECT_EQ(answer.size(), 4u);
    EXPECT_EQ(answer["status"], "sent");
    EXPECT_EQ(answer["to"], "Accountant <acc@example.nl>");
    EXPECT_EQ(answer["filename"], "accountant-bundle-acme-2025.zip");

    const auto received = sink.messages();
    ASSERT_EQ(received.size(), 1u);
    const auto& m = received[0];
    EXPECT_EQ(m["tls"], c.tls);
    EXPECT_EQ(m["login"], "mailer");
    // The envelope takes the bare address, while the answer above repeats the recipient with its
    // display name.
    EXPECT_EQ(m["rcpt_tos"], nlohmann::json::array({"acc@example.nl"}));
    EXPECT_EQ(m["subject"], "Administratie 2025 — Acme — B.V.");
    // The subject compared above is already decoded, so the raw text is where its encoding can be
    // seen.
    EXPECT_NE(m["raw"].get<std::string>().find("Subject: =?utf-8?b?"), std::string::npos);  // encoded, not raw UTF-8
    EXPECT_EQ(m["content_type"], "multipart/mixed");
    ASSERT_EQ(m["parts"].size(), 2u);
    EXPECT_EQ(m["parts"][0]["content_type"], "text/plain");
    EXPECT_EQ(m["parts"][0]["charset"], "utf-8");
    EXPECT_EQ(m["parts"][0]["body"], exports::bundle_cover_text(2025, "Acme — B.V."));
    EXPECT_EQ(m["parts"][1]["content_type"], "application/zip");
    EXPECT_EQ(m["parts"][1]["disposition"], "attachment");
    EXPECT_EQ(m["parts"][1]["filename"], "accountant-bundle-acme-2025.zip");
    const auto zip = core::base64_decode(m["parts"][1]["data_base64"].get<std::string>());
    ASSERT_TRUE(zip.has_value());
    // The size reported is that of the archive itself, not of its base64 text, which is about a
    // third longer.
    EXPECT_EQ(answer["size_bytes"], zip->size());
    EXPECT_EQ(names_of(read_zip(*zip)).size(), 4u);  // XAF, CSV, README and the bon
  }
}

TEST_F(BundleMail, TheCoverTextTheAccountantAddressAndAHeaderThatCannotBeBroken) {
  seed_year();
  SmtpSinkOptions options;
  SmtpSink sink(db.dir.path(), options);
  configure_smtp(db.storage, sink, "none", options);
  // The request below has no "to", so the recipient has to come from this setting.
  set_setting("acme", "accountant_email", "boekhouder@example.nl");
  // The name goes into the subject, where a line break written as it stands would end that header
  // and start a Bcc one.
  set_setting("acme", "company_name", "Acme\r\nBcc: evil@example.nl");

  const HttpResponse reply = send({{"year", 2025}, {"company_id", "acme"}, {"message", "  Zie bijlage.\n"},
                                   {"include_attachments", false}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(body_of(reply)["to"], "boekhouder@example.nl");
  const auto received = sink.messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["rcpt_tos"], nlohmann::json::array({"boekhouder@example.nl"}));
  // The caller's text arrives untouched, with its leading blanks and final line break; trimming
  // serves at most to decide whether it is empty.
  EXPECT_EQ(received[0]["parts"][0]["body"], "  Zie bijlage.\n");
  const std::string raw = received[0]["raw"];
  // Searching the whole message works because this text is the caller's own and does not contain
  // the company name.
  EXPECT_EQ(raw.find("\nBcc:"), std::string::npos) << raw.substr(0, 600);
  // A line break could also hide inside the encoded subject, so the decoded form is checked as
  // well.
  EXPECT_EQ(received[0]["subject"].get<std::string>().find('\n'), std::string::npos);

  // A message of blanks alone gives the standard text.
  ASSERT_EQ(send({{"year", 2025}, {"company_id", "acme"}, {"message", " \n\t"}}).status, 200);
  // The sink keeps what it received earlier, so the new message is the one at index 1.
  ASSERT_EQ(sink.messages().size(), 2u);
  // The name's line break stays in the text, where it starts no header.
  EXPECT_EQ(sink.messages()[1]["parts"][0]["body"], exports::bundle_cover_text(2025, "Acme\nBcc: evil@example.nl"));
}

// Without a name setting of its own, a company is named as its record names it, in the mail
// and in the bundle's README; the installation's name is not a client's.
TEST_F(BundleMail, ACompanyIsNamedByItsRecordWithoutANameSettingOfItsOwn) {
  // Set so that a fallback to the installation's name would show up in the subject and the README.
  set_setting("default", "company_name", "Het Kantoor");
  ASSERT_EQ(post("/api/v1/companies", {{"id", "nieuw"}, {"name", "Nieuw & Co BV"}}, admin).status, 200);
  SmtpSinkOptions options;
  SmtpSink sink(db.dir.path(), options);
  configure_smtp(db.storage, sink, "none", options);

  // Posted directly because send() fixes acme in the query.
  const HttpResponse reply = post("/api/v1/exports/accountant/email?company_id=nieuw",
                                  {{"company_id", "nieuw"}, {"year", 2025}, {"to", "acc@example.nl"}}, admin);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const auto received = sink.messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["subject"], "Administratie 2025 \u2014 Nieuw & Co BV");
  EXPECT_EQ(received[0]["parts"][0]["body"], exports::bundle_cover_text(2025, "Nieuw & Co BV"));

  const HttpResponse bundle = get("/api/v1/exports/accountant?company_id=nieuw&year=2025");
  ASSERT_EQ(bundle.status, 200) << bundle.body;
  // Kept in a variable because find_entry returns a pointer into it.
  const std::vector<ZipEntry> entries = read_zip(bundle.body);
  const ZipEntry* readme = find_entry(entries, "README.txt");
  ASSERT_NE(readme, nullptr);
  // The line breaks on both sides pin the whole line, so a longer name would not match.
  EXPECT_NE(readme->content.find("\nBedrijf:        Nieuw & Co BV\n"), std::string::npos) << readme->content;
}

TEST_F(BundleMail, RefusalsAndFailuresSayWhy) {
  SmtpSinkOptions options;
  SmtpSink sink(db.dir.path(), options);
  const struct {
    const char* name;
    Json body;
    const char* smtp_host;  // nullptr: the sink
    int status;
    const char* key;
    const char* reason;  // the start of the reason
  } cases[] = {
      {"no recipient anywhere", {{"company_id", "acme"}, {"year", 2025}}, nullptr, 400,
       "error.accountant_email_missing", ""},
      {"no SMTP server", {{"company_id", "acme"}, {"year", 2025}, {"to", "a@example.nl"}}, "", 400,
       "error.email_send_failed", "Email not configured (smtp_host is empty)"},
      {"blanks as recipient", {{"company_id", "acme"}, {"year", 2025}, {"to", "   "}}, nullptr, 400,
       "error.email_send_failed", "Invalid to address: "},
      {"a recipient that adds a header", {{"company_id", "acme"}, {"year", 2025}, {"to", "a@example.nl\r\nBcc: b@x.nl"}},
       nullptr, 400, "error.email_send_failed", "Invalid to address: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores every setting on each turn; otherwise the empty host of one case would carry over
    // into the next.
    configure_smtp(db.storage, sink, "none", options);
    // Must follow configure_smtp, which would overwrite it. An empty string is a real value here,
    // unlike nullptr.
    if (c.smtp_host != nullptr) set_default_setting(db.storage, "smtp_host", c.smtp_host);
    const HttpResponse reply = send(c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(body_of(reply)["error_key"], c.key) << reply.body;
    // An empty expected reason matches anything, so the first case rests on its status and key.
    EXPECT_TRUE(reason_of(reply).starts_with(c.reason)) << reply.body;
  }
  EXPECT_TRUE(sink.messages().empty());

  // A refused login: the reason says so without the password.
  configure_smtp(db.storage, sink, "none", options);
  set_default_setting(db.storage, "smtp_password", "wrong-pw-4711");
  const HttpResponse refused = send({{"company_id", "acme"}, {"year", 2025}, {"to", "a@example.nl"}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(reason_of(refused).starts_with("Failed to send email: 535 ")) << refused.body;
  // Searches the whole answer, not just the reason, for the password.
  EXPECT_EQ(refused.body.find("wrong-pw-4711"), std::string::npos);

  // A message refused after DATA: the server's code and text.
  SmtpSinkOptions refusing = options;
  refusing.refuse_data = "552 5.3.4 Message size exceeds fixed limit";
  const SmtpSink refuser(db.dir.path(), refusing);
  configure_smtp(db.storage, refuser, "none", refusing);
  const HttpResponse too_big = send({{"company_id", "acme"}, {"year", 2025}, {"to", "a@example.nl"}});
  EXPECT_EQ(too_big.status, 400);
  // Compared in full: the server's code and text follow the fixed prefix unchanged.
  EXPECT_EQ(reason_of(too_big), "Failed to send email: 552 5.3.4 Message size exceeds fixed limit");

  // Bodies the reader refuses never reach the handler.
  EXPECT_EQ(send({{"company_id", "acme"}}).status, 422);
  EXPECT_EQ(send({{"year", "2025"}}).status, 422);
}

TEST_F(BundleMail, TheBodyCompanyMustBeOneTheCallerMayUseAndExportFrom) {
  add_user("clerk", "secret-2");
  join("clerk", "acme", "Boekhouder");
  // The clerk gets both a role in acme and a link to it; the guest below gets the link alone.
  link_company(db.storage, user_id("clerk"), "acme");
  const HeaderList clerk = with_session(login("clerk", "secret-2"));
  SmtpSinkOptions options;
  SmtpSink sink(db.dir.path(), options);
  configure_smtp(db.storage, sink, "none", options);

  // The query still names acme, which the clerk may use, so the refusal has to come from the
  // company in the body.
  const HttpResponse other = send({{"company_id", "beta"}, {"year", 2025}, {"to", "a@example.nl"}}, clerk);
  EXPECT_EQ(other.status, 403) << other.body;
  const HttpResponse own = send({{"company_id", "acme"}, {"year", 2025}, {"to", "a@example.nl"}}, clerk);
  EXPECT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(sink.messages().size(), 1u);

  // Sending a company's figures out takes the right to export them there.
  add_user("guest", "secret-3");
  link_company(db.storage, user_id("guest"), "acme");
  const HttpResponse guest = send({{"company_id", "acme"}, {"year", 2025}, {"to", "a@example.nl"}},
                                  with_session(login("guest", "secret-3")));
  EXPECT_EQ(error_of(guest), "error.permission_denied / error.permission_denied");
  // Still the clerk's one message: the guest's call was refused without anything being mailed.
  EXPECT_EQ(sink.messages().size(), 1u);
}

}  // namespace
}  // namespace brevanto::testing
