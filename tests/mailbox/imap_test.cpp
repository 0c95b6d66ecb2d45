// The IMAP client against the scripted server (which answers as its script says) and the MIME
// reading of fetched mail.

#include <glib.h>
#include <gtest/gtest.h>

#include "core/log.h"
#include "mailbox/imap.h"
#include "mailbox/mime.h"
#include "support/imap_servers.h"
#include "app/log_capture.h"
#include "support/raw_server.h"

namespace brevanto::mailbox {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedImapServer;
using Answer = ScriptedImapServer::Answer;

// Compared byte for byte with the attachment that comes back from the fetch.
const std::string kPdf = "%PDF-1.4 factuur";

// Runs the client against a scripted TLS server on the loopback address. The server records each
// command with its tag, so the tests check both what the client returns and what it sent. One test
// CA serves the whole suite and signs the servers' certificates.
class ImapClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Made once for the suite, before its first test, rather than for each test.
    ca_ = new testing::TestCa();
    trust_ = new testing::TrustTestCa(*ca_);
  }
  static void TearDownTestSuite() {
    // The trust object was built from the CA, so it goes first, while the CA still exists.
    delete trust_;
    delete ca_;
  }

  ImapConfig config(int port, std::string host = "127.0.0.1") const {
    ImapConfig c;
    c.host = std::move(host);
    c.port = static_cast<std::uint16_t>(port);
    c.username = "jan@example.com";
    // The quote and the backslash have to be escaped in the LOGIN command. They also make the raw
    // and the escaped password differ, which matters when errors hide it.
    c.password = "ge\"heim\\1";
    c.timeout = 5s;
    return c;
  }

  // Three unseen messages: 11 and 13 with a PDF, 12 with a spreadsheet only.
  static std::map<std::uint32_t, std::string> three() {
    // The keys are the uids the server will report. Message 13 carries a JPEG, which counts as a
    // document just like the PDF in 11; the spreadsheet in 12 does not.
    return {{11, testing::test_mail("Jan <Jan@Example.COM>", "Factuur 11", {{"f11.pdf", "application/pdf", kPdf}})},
            {12, testing::test_mail("piet@example.com", "Cijfers", {{"c.xlsx", "application/vnd.ms-excel", "xx"}})},
            {13, testing::test_mail("kees@example.com", "Bon 13", {{"bon.jpg", "image/jpeg", "\xff\xd8jpeg"}})}};
  }

  // The default filter set has no filters and is permissive, so mail is accepted for its document
  // alone. The result is the number of messages accepted, and a caller that needs only this count
  // can leave out the vector.
  static std::size_t fetch(const ImapConfig& c, std::vector<FetchedMail>* stored = nullptr) {
    return fetch_imap_mailbox(c, MailboxFilterSet{}, [&](const FetchedMail& m) {
      if (stored != nullptr) stored->push_back(m);
    });
  }

  static inline testing::TestCa* ca_ = nullptr;
  static inline testing::TrustTestCa* trust_ = nullptr;
};

TEST_F(ImapClient, FetchesTheAcceptedMailAndMarksOnlyThem) {
  ScriptedImapServer server(*ca_, ScriptedImapServer::mailbox(three()));
  std::vector<FetchedMail> stored;
  EXPECT_EQ(fetch(config(server.port()), &stored), 2u);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].uid, 11u);
  // The display name is dropped, and the letter case of the address is kept.
  EXPECT_EQ(stored[0].sender, "Jan@Example.COM");
  EXPECT_EQ(stored[0].subject, "Factuur 11");
  EXPECT_EQ(stored[0].received_at, "2024-03-01T10:15:00+01:00");
  ASSERT_EQ(stored[0].attachments.size(), 1u);  // the text body is no attachment
  EXPECT_EQ(stored[0].attachments[0].filename, "f11.pdf");
  EXPECT_EQ(stored[0].attachments[0].content_type, "application/pdf");
  EXPECT_EQ(stored[0].attachments[0].bytes, kPdf);
  EXPECT_EQ(stored[1].uid, 13u);
  // The whole session in order. BODY.PEEK reads a message without setting \Seen, so the later
  // STORE alone decides what is marked, and it names 11 and 13 but not 12. One FETCH asks for the
  // three messages together.
  EXPECT_EQ(server.commands(), (std::vector<std::string>{
                                   R"(A1 LOGIN "jan@example.com" "ge\"heim\\1")", R"(A2 SELECT "INBOX")",
                                   "A3 UID SEARCH UNSEEN", "A4 UID FETCH 11,12,13 (UID BODY.PEEK[])",
                                   R"(A5 UID STORE 11,13 +FLAGS (\Seen))", "A6 LOGOUT"}));
  // The spreadsheet mail stays unseen and comes again.
  std::vector<FetchedMail> again;
  // The same server remembers the flags from the first session, so its search now finds only 12.
  EXPECT_EQ(fetch(config(server.port()), &again), 0u);
  const auto commands = server.commands();  // nothing accepted: no STORE
  // Compares the end of the list, past the LOGIN and SELECT that open the second session. The tags
  // begin again at A1 for a new connection.
  EXPECT_EQ(std::vector<std::string>(commands.end() - 3, commands.end()),
            (std::vector<std::string>{"A3 UID SEARCH UNSEEN", "A4 UID FETCH 12 (UID BODY.PEEK[])", "A5 LOGOUT"}));
}

TEST_F(ImapClient, AnEmptyFolderIsSearchedOnly) {
  ScriptedImapServer server(*ca_, ScriptedImapServer::mailbox({}));
  EXPECT_EQ(fetch(config(server.port())), 0u);
  // With no uid found there is nothing to name in a FETCH or STORE, so the session goes straight
  // to LOGOUT.
  EXPECT_EQ(server.commands(), (std::vector<std::string>{R"(A1 LOGIN "jan@example.com" "ge\"heim\\1")",
                                                         R"(A2 SELECT "INBOX")", "A3 UID SEARCH UNSEEN", "A4 LOGOUT"}));
}

TEST_F(ImapClient, EachFailureHasItsText) {
  struct Case {
    std::string name;
    ScriptedImapServer::Script overrides;
    std::string text;  // the start of the error's display text
  };
  // Builds an override for commands that start with the prefix. The prefix is matched without the
  // tag, and the tag is put before the reply, as the client needs it to recognise the end of its
  // command.
  const auto on = [](std::string prefix, std::string reply, Answer::Then then = Answer::Then::Go) {
    // Captures by copy, since the returned function outlives this call. Returning nullopt leaves a
    // command to the normal mailbox script, so that a session runs as usual up to the failing
    // step.
    return [=](const std::string& tag, const std::string& command) -> std::optional<Answer> {
      if (!command.starts_with(prefix)) return std::nullopt;
      return Answer{reply.empty() ? "" : tag + " " + reply + "\r\n", then};
    };
  };
  const std::vector<Case> cases = {
      {"login refused", on("LOGIN", "NO [AUTHENTICATIONFAILED] Authentication failed."),
       "IMAP login failed: NO [AUTHENTICATIONFAILED] Authentication failed."},
      {"folder missing", on("SELECT", "NO Mailbox doesn't exist: INBOX"),
       "IMAP folder select failed: NO Mailbox doesn't exist: INBOX"},
      {"search refused", on("UID SEARCH", "BAD Error in IMAP command"), "IMAP search failed: BAD Error in IMAP command"},
      {"fetch refused", on("UID FETCH", "NO fetch refused"), "IMAP fetch failed: NO fetch refused"},
      {"connection lost in the middle of the fetch",
       [](const std::string&, const std::string& command) -> std::optional<Answer> {
         if (!command.starts_with("UID FETCH")) return std::nullopt;
         const std::string first = three().at(11);
         // Message 11 arrives whole, with its true length announced. Message 12 announces 500
         // bytes, but the connection closes after three. The client must then discard 11 as well,
         // as the check on stored below requires.
         return Answer{"* 1 FETCH (UID 11 BODY[] {" + std::to_string(first.size()) + "}\r\n" + first + ")\r\n* 2 FETCH (UID 12 BODY[] {500}\r\nabc",
                       Answer::Then::Close};
       },
       "IMAP fetch failed: "},
      {"an item that cannot be read",
       [](const std::string& tag, const std::string& command) -> std::optional<Answer> {
         if (!command.starts_with("UID FETCH")) return std::nullopt;
         // The quoted string has no closing quote before the line ends. The tagged OK follows all
         // the same, so the error must come from reading the item and not from the server's
         // verdict.
         return Answer{"* 1 FETCH (UID 11 BODY[] \"unterminated)\r\n" + tag + " OK done\r\n"};
       },
       "IMAP fetch failed: unterminated string"},
      {"the password echoed back is hidden", on("LOGIN", R"(BAD no such "ge\"heim\\1" or ge"heim\1)"),
       "IMAP login failed: BAD no such *** or ***"},
  };
  for (const Case& c : cases) {
    ScriptedImapServer server(*ca_, ScriptedImapServer::mailbox(three(), c.overrides));
    std::size_t stored = 0;
    try {
      fetch_imap_mailbox(config(server.port()), MailboxFilterSet{}, [&](const FetchedMail&) { ++stored; });
      ADD_FAILURE() << c.name << ": no error";
    } catch (const MailboxError& e) {
      // Only the start is compared, because some cases leave the rest of the text open.
      EXPECT_TRUE(std::string(e.what()).starts_with(c.text)) << c.name << ": " << e.what();
      // "heim" occurs in both the raw and the escaped password, so one search finds either form.
      EXPECT_EQ(std::string(e.what()).find("heim"), std::string::npos) << c.name << ": " << e.what();
    }
    EXPECT_EQ(stored, 0u) << c.name;  // nothing of a failed fetch reaches the inbox
    for (const std::string& command : server.commands()) {
      // After a failure nothing may be marked as seen, and the session ends without a LOGOUT.
      EXPECT_FALSE(command.find("STORE") != std::string::npos || command.ends_with("LOGOUT")) << c.name << ": " << command;
    }
  }
}

TEST_F(ImapClient, AFailedStoreIsAWarning) {
  // The capture must exist before the fetch, which is what writes the warning.
  testing::LogCapture capture(core::module_logger("brevanto_mailbox"));
  ScriptedImapServer server(*ca_, ScriptedImapServer::mailbox(three(), [](const std::string& tag, const std::string& command)
                                                                          -> std::optional<Answer> {
    // Other commands keep their normal answers, so the failure comes after the messages were
    // handed over.
    if (!command.starts_with("UID STORE")) return std::nullopt;
    return Answer{tag + " NO [CANNOT] read-only folder\r\n"};
  }));
  // The messages are already stored by then, so the refusal does not change the count or raise an
  // error.
  EXPECT_EQ(fetch(config(server.port())), 2u);
  EXPECT_NE(capture.text().find("Failed to mark IMAP messages as Seen: NO [CANNOT] read-only folder"), std::string::npos)
      << capture.text();
  // The session is still closed in the normal way.
  EXPECT_EQ(server.commands().back(), "A6 LOGOUT");
}

TEST_F(ImapClient, WhatTheStoreDidNotTakeStaysUnseen) {
  ScriptedImapServer server(*ca_, ScriptedImapServer::mailbox(three()));
  std::size_t calls = 0;
  EXPECT_THROW(fetch_imap_mailbox(config(server.port()), MailboxFilterSet{},
                                  [&](const FetchedMail& m) {
                                    ++calls;
                                    // Message 11 was taken before this throw and 13 was not.
                                    // Marking 13 would lose it, because a later search for unseen
                                    // mail would pass it by.
                                    if (m.uid == 13) throw std::runtime_error("disk full");
                                  }),
               std::runtime_error);
  // The two calls are for 11 and 13; the spreadsheet mail is filtered out before the callback.
  EXPECT_EQ(calls, 2u);
  const auto commands = server.commands();
  // The last command but one. The exception reaches the caller only after the STORE for 11 has
  // gone out, so 11 is not fetched a second time.
  EXPECT_EQ(commands[commands.size() - 2], R"(A5 UID STORE 11 +FLAGS (\Seen))");
}

TEST_F(ImapClient, AMessageOverTheCapIsSkippedAndStaysUnseen) {
  auto messages = three();
  // The body alone is as long as the cap, so the header takes the message over it.
  messages[12] = "Subject: groot\r\n\r\n" + std::string(kMaxMessageBytes, 'x');
  ScriptedImapServer server(*ca_, ScriptedImapServer::mailbox(messages));
  std::vector<FetchedMail> stored;
  // One filter without conditions in whitelist mode accepts any mail. Message 12 has no document
  // here, and the default filter set would have dropped it for that reason instead of its size.
  MailboxFilterSet everything{{MailboxFilter{}}, true};
  // Fifty megabytes through TLS on a busy machine can pause longer than the usual wait.
  ImapConfig patient = config(server.port());
  patient.timeout = 120s;
  EXPECT_EQ(fetch_imap_mailbox(patient, everything, [&](const FetchedMail& m) { stored.push_back(m); }), 2u);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].uid, 11u);
  EXPECT_EQ(stored[1].uid, 13u);
  // The fifth command is the STORE, and 12 is missing from it.
  EXPECT_EQ(server.commands()[4], R"(A5 UID STORE 11,13 +FLAGS (\Seen))");
}

TEST_F(ImapClient, ConnectionFailures) {
  // A plain server on the port: the handshake fails and no command goes out in clear.
  ScriptedImapServer plain(*ca_, ScriptedImapServer::mailbox(three()), false);
  try {
    // The client starts TLS at once, and a server that answers in clear cannot complete the
    // handshake.
    imap_connect(config(plain.port()));
    ADD_FAILURE() << "connected";
  } catch (const MailboxError& e) {
    EXPECT_EQ(e.kind(), MailboxError::Kind::Connection);
    EXPECT_TRUE(std::string(e.what()).starts_with("IMAP connection failed: TLS: ")) << e.what();
  }
  // LOGIN would carry the user name and password, so it must not appear among what the plain
  // server received.
  for (const std::string& command : plain.commands()) EXPECT_EQ(command.find("LOGIN"), std::string::npos) << command;

  struct Case {
    std::string name;
    ImapConfig config;
    std::string text;
  };
  // Nothing needs to listen on port 1, as the expected error is about the missing TLS and not
  // about the connection.
  ImapConfig no_tls = config(1);
  no_tls.use_tls = false;
  ScriptedImapServer server(*ca_, ScriptedImapServer::mailbox(three()));
  // A server whose certificate comes from a CA nobody trusts.
  const testing::TestCa stranger;
  // Only the suite's own CA was made trusted, so a certificate from another one must fail
  // verification.
  ScriptedImapServer untrusted(stranger, ScriptedImapServer::mailbox(three()));
  ImapConfig folder_break = config(server.port());
  folder_break.folder = "IN\nBOX";
  ImapConfig password_break = config(server.port());
  // Sent as it is, the CRLF would end the LOGIN line and the server would read the rest as a
  // second command, tagged A9. The client has to refuse it before sending.
  password_break.password = "a\r\nA9 DELETE INBOX";
  const std::vector<Case> cases = {
      {"TLS switched off", no_tls, "IMAP connection failed: error.mailbox.tls_required"},
      {"nobody listens", config(testing::free_loopback_port()), "IMAP connection failed: TCP: Connection refused"},
      {"unknown host", config(993, "no-such-host.invalid"), "IMAP connection failed: TCP: "},
      {"untrusted certificate", config(untrusted.port(), "localhost"),
       "IMAP connection failed: TLS: certificate verify failed (unable to get local issuer certificate)"},
      {"line break in the folder", folder_break, "IMAP folder select failed: the folder name holds a line break"},
      {"line break in the password", password_break, "IMAP login failed: the user name or password holds a line break"},
  };
  for (const Case& c : cases) {
    try {
      // Each case should throw in imap_connect, so logout runs only if a connection was wrongly
      // made.
      imap_connect(c.config).logout();
      ADD_FAILURE() << c.name << ": connected";
    } catch (const MailboxError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.text)) << c.name << ": " << e.what();
    }
  }
  // Looks on the server's side as well, so that an error raised after the command had gone out
  // would still fail the test.
  for (const std::string& command : server.commands()) EXPECT_EQ(command.find("DELETE"), std::string::npos);
}

TEST_F(ImapClient, ASilentServerTimesOut) {
  // Silent before the handshake, and silent after LOGIN.
  testing::RawServer mute;
  ImapConfig c = config(mute.port());
  // Short enough to keep the test quick. The same value appears in the error text, so the two
  // change together.
  c.timeout = 200ms;
  try {
    imap_connect(c);
    ADD_FAILURE() << "connected";
  } catch (const MailboxError& e) {
    // The TCP connection succeeds and the wait is for the handshake, so the text names TLS as the
    // stage.
    EXPECT_EQ(std::string(e.what()), "IMAP connection failed: TLS: no answer within 200 ms");
  }
  // This server completes the handshake but answers no command, which moves the timeout to the
  // login.
  ScriptedImapServer server(*ca_, [](const std::string&, const std::string&) -> std::optional<Answer> {
    return Answer{"", Answer::Then::Silence};
  });
  // The configuration is reused with its 200 ms limit; just the port changes.
  c.port = static_cast<std::uint16_t>(server.port());
  try {
    imap_connect(c);
    ADD_FAILURE() << "logged in";
  } catch (const MailboxError& e) {
    EXPECT_EQ(std::string(e.what()), "IMAP login failed: no answer within 200 ms");
  }
}

TEST(MailReading, HeadersDatesAndParts) {
  const std::string raw =
      "From: \"Jansen, Jan\" <Jan.Jansen@Example.NL>, other@example.com\r\n"
      "Subject: =?UTF-8?Q?Factuur_caf=C3=A9?=\r\n"
      "Date: Fri, 1 Mar 2024 10:15:00 +0000\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: multipart/alternative; boundary=\"c\"\r\n\r\n"
      "--c\r\nContent-Type: text/plain\r\n\r\ntekst\r\n--c\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n--c--\r\n"
      "--b\r\nContent-Type: image/png\r\nContent-Disposition: inline\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw==\r\n"
      "--b\r\nContent-Disposition: attachment; filename=\"Scan.PDF\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
      "%PDF=3D1\r\n"
      "--b\r\nContent-Type: application/pdf; name=\"via-name.pdf\"\r\n\r\n%PDF\r\n"
      "--b--\r\n";
  // The text nests a multipart/alternative inside a multipart/mixed, followed by three parts that
  // count as attachments for different reasons: an inline image, a part marked as attachment, and
  // a PDF named only in its content type.
  const auto mail = parse_mail(5, raw);
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->uid, 5u);
  // The first of the two addresses is taken. The comma inside the quoted name does not split it.
  EXPECT_EQ(mail->sender, "Jan.Jansen@Example.NL");
  EXPECT_EQ(mail->subject, "Factuur café");
  // A zero offset in the header is written as Z.
  EXPECT_EQ(mail->received_at, "2024-03-01T10:15:00Z");
  // The plain text and HTML alternatives are the message body and are left out.
  ASSERT_EQ(mail->attachments.size(), 3u);
  // The image has no name in any of its headers, so it gets this fixed one.
  EXPECT_EQ(mail->attachments[0].filename, "attachment");
  EXPECT_EQ(mail->attachments[0].content_type, "image/png");
  // "iVBORw==" decodes to the four bytes 89 50 4E 47.
  EXPECT_EQ(mail->attachments[0].bytes, std::string("\x89PNG", 4));
  EXPECT_EQ(mail->attachments[1].filename, "Scan.PDF");
  // This part states no content type, and as an attachment it is reported as plain binary data.
  EXPECT_EQ(mail->attachments[1].content_type, "application/octet-stream");
  EXPECT_EQ(mail->attachments[1].bytes, "%PDF=1");  // the line break before the boundary is the boundary's
  EXPECT_EQ(mail->attachments[2].filename, "via-name.pdf");

  const std::vector<std::pair<std::string, std::string>> dates = {
      {"Fri, 1 Mar 2024 10:15:00 +0100", "2024-03-01T10:15:00+01:00"},
      {"Fri, 1 Mar 2024 10:15:00 -0430", "2024-03-01T10:15:00-04:30"},
  };
  for (const auto& [header, text] : dates) {
    // The offset is kept and the clock time is not converted to UTC.
    EXPECT_EQ(parse_mail(1, "Date: " + header + "\r\n\r\nx")->received_at, text) << header;
  }
  const auto bare = parse_mail(1, "X-Nothing: here\r\n\r\nbody\r\n");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->sender, "");
  EXPECT_EQ(bare->subject, "");
  // Without a Date header a time is still filled in. Its zero offset is written as +00:00, unlike
  // the Z for a dated mail.
  EXPECT_TRUE(bare->received_at.ends_with("+00:00")) << bare->received_at;
  EXPECT_TRUE(bare->attachments.empty());
}

// A message fetched as zero bytes is no message, and is read so without a fault of the MIME
// library (which here ends the program).
TEST(MailReading, AnEmptyMessage) {
  // Makes GLib end the program on a critical message, so that misuse of the library cannot pass as
  // a mere log line. The call returns the earlier mask.
  const GLogLevelFlags before = g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FATAL_MASK));
  // A default string_view has a null data pointer as well as zero length.
  const auto mail = parse_mail(1, std::string_view());
  // The mask applies to the whole process, so it is put back before other tests run.
  g_log_set_always_fatal(before);
  EXPECT_FALSE(mail);
}

}  // namespace
}  // namespace brevanto::mailbox
