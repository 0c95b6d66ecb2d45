// The mailbox routes: the filters, the connection test and poll-now, against a real dovecot
// and, for the failures a real server does not produce, the scripted IMAP server.

#include <gtest/gtest.h>

#include "journals_stack.h"
#include "mailbox/imap.h"
#include "settings/secrets.h"
#include "support/imap_servers.h"

namespace brevanto::testing {
namespace {

using namespace std::chrono_literals;

// Sends HTTP requests to the mailbox routes and checks both the replies and the rows they leave in
// the database. The filter test walks one company's filters through creation, replacement, refusal
// and deletion. The dovecot test runs the connection test and poll-now against real mail, and
// reads the same mailbox directly through an ImapSession to learn the UIDs and see what stays
// unseen. The last test points the settings at a scripted server that fails at a chosen step.
// Settings name one port per company, so configure() has to run again whenever a test starts
// another server.
const std::string kFilters = "/api/v1/mailbox/filters";
// The spaces and double quotes are deliberate test data: an IMAP login with this password only
// succeeds if the quotes survive both storage and the login command.
const std::string kPassword = "Geheim wachtwoord \"1\"";

class MailboxRoutes : public JournalsStack {
 protected:
  static void SetUpTestSuite() {
    // One authority serves the whole suite. The trust object is built from it, so it is created
    // second and deleted first.
    ca_ = new TestCa();
    trust_ = new TrustTestCa(*ca_);
  }
  static void TearDownTestSuite() {
    delete trust_;
    delete ca_;
  }

  Json items(const std::string& company = "acme") const {
    return body_of(get(kFilters + "?company_id=" + company, as("bea")))["items"];
  }
  // The company's own mailbox rows, the password sealed as the settings routes store it.
  void configure(const std::string& company, int port, const std::string& password = kPassword) {
    // Leaves mailbox_imap_folder alone, so a test that changes the folder has to set it back
    // itself.
    set_setting(company, "mailbox_imap_host", "localhost");
    set_setting(company, "mailbox_imap_port", std::to_string(port));
    set_setting(company, "mailbox_imap_username", "jan");
    set_setting(company, "mailbox_imap_password",
                settings::stored_setting_value(db.storage, "mailbox_imap_password", password));
  }
  HttpResponse post_as_bea(const std::string& path, const Json& body) const {
    // The query always names "acme" while the body is passed as given, so a test can leave the
    // company out of the body or name another one there.
    return send("POST", "/api/v1/mailbox/" + path + "?company_id=acme", body, as("bea"));
  }

  static inline TestCa* ca_ = nullptr;
  static inline TrustTestCa* trust_ = nullptr;
};

TEST_F(MailboxRoutes, Filters) {
  EXPECT_EQ(get(kFilters + "?company_id=acme", as("bea")).body, R"({"items":[]})");
  const HttpResponse created = post_as_bea("filters", {{"company_id", "acme"}, {"name", "Alles"}});
  ASSERT_EQ(created.status, 200) << created.body;
  const std::int64_t all = body_of(created)["id"].get<std::int64_t>();
  EXPECT_EQ(created.body, R"({"id":)" + std::to_string(all) + "}");
  // Created second but with sort_order -5, so it must be listed ahead of "Alles", which has the
  // default 0. The spaces around the sender pattern must come back untouched.
  const std::int64_t first =
      body_of(post_as_bea("filters", {{"company_id", "acme"}, {"name", "Leveranciers"}, {"enabled", false},
                                      {"sender_pattern", " acme , example "}, {"subject_pattern", nullptr},
                                      {"require_attachment", "yes"}, {"sort_order", -5}}))["id"]
          .get<std::int64_t>();
  // The second row shows the defaults for a filter created with only a name: enabled, no patterns,
  // attachment requirement "any" and sort_order 0.
  EXPECT_EQ(items().dump(),
            Json::array({{{"id", first}, {"name", "Leveranciers"}, {"enabled", false}, {"sender_pattern", " acme , example "},
                          {"subject_pattern", nullptr}, {"require_attachment", "yes"}, {"sort_order", -5}},
                         {{"id", all}, {"name", "Alles"}, {"enabled", true}, {"sender_pattern", nullptr},
                          {"subject_pattern", nullptr}, {"require_attachment", "any"}, {"sort_order", 0}}})
                .dump());

  // Replaced whole: the patterns left out are cleared.
  const std::string path = kFilters + "/" + std::to_string(first) + "?company_id=acme";
  EXPECT_EQ(send("PUT", path, {{"company_id", "acme"}, {"name", "Leveranciers"}}, as("bea")).body, R"({"status":"ok"})");
  EXPECT_EQ(items()[0]["sender_pattern"], nullptr);
  EXPECT_EQ(items()[0]["enabled"], true);

  // Refusals change nothing.
  const std::string before = items().dump();
  // The value is case-sensitive: "yes" was accepted above, "YES" is not.
  expect_refused(post_as_bea("filters", {{"company_id", "acme"}, {"name", "X"}, {"require_attachment", "YES"}}), 400,
                 "error.invalid_attachment_req");
  expect_refused(send("PUT", path, {{"company_id", "acme"}, {"name", "X"}, {"require_attachment", "ja"}}, as("bea")), 400,
                 "error.invalid_attachment_req");
  EXPECT_EQ(post_as_bea("filters", {{"company_id", "acme"}}).status, 422);
  // An explicit null is not the same as leaving the member out: without sort_order the filter gets
  // 0, with null the body is refused.
  EXPECT_EQ(post_as_bea("filters", {{"company_id", "acme"}, {"name", "X"}, {"sort_order", nullptr}}).status, 422);
  // Without "mailbox.read", read-only, or for a company outside the caller's reach.
  expect_refused(send("POST", kFilters + "?company_id=acme", {{"company_id", "acme"}, {"name", "X"}}, as("ada")), 400,
                 "error.permission_denied");
  EXPECT_EQ(send("POST", kFilters + "?company_id=acme", {{"company_id", "acme"}, {"name", "X"}}, as("rita")).status, 403);
  EXPECT_EQ(post_as_bea("filters", {{"name", "X"}}).status, 403);  // no company in the body: "default"
  EXPECT_EQ(send("DELETE", path, Json::object(), as("ada")).status, 400);
  EXPECT_EQ(items().dump(), before);
  // Counts the rows of every company, so a filter stored by mistake under "default" would show
  // here although items() lists only "acme".
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_filters"), 2);

  // An id of another company, or none at all: not found, and nothing changes.
  EXPECT_EQ(send("DELETE", kFilters + "/" + std::to_string(first) + "?company_id=default", Json::object()).status,
            404);
  EXPECT_EQ(send("DELETE", kFilters + "/99999?company_id=acme", Json::object(), as("bea")).status, 404);
  EXPECT_EQ(send("PUT", kFilters + "/99999?company_id=acme", {{"company_id", "acme"}, {"name", "X"}}, as("bea")).status,
            404);
  // An id that is not a number is a bad request, unlike a well-formed id that matches nothing.
  EXPECT_EQ(send("DELETE", kFilters + "/abc?company_id=acme", Json::object(), as("bea")).status, 400);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_filters"), 2);
  EXPECT_EQ(send("DELETE", path, Json::object(), as("bea")).body, R"({"status":"ok"})");
  EXPECT_EQ(items().size(), 1u);
}

TEST_F(MailboxRoutes, AgainstDovecot) {
  // GTEST_SKIP returns from the test, so nothing below runs without a server to talk to.
  if (!DovecotServer::installed()) GTEST_SKIP() << "dovecot-imapd is not installed (scripts/install-deps.sh)";
  DovecotServer dovecot(*ca_, "jan", kPassword);
  const std::string pdf = "%PDF-1.4 factuur";
  // Two mails carry a PDF and the third only a spreadsheet; the counts of the poll below rest on
  // that split. This sender has a display name, which the stored row must not keep.
  dovecot.deliver("1.a", test_mail("Jan <jan@leverancier.nl>", "Factuur A", {{"a.pdf", "application/pdf", pdf}}));
  dovecot.deliver("2.b", test_mail("kees@leverancier.nl", "Factuur B", {{"b.pdf", "application/pdf", pdf}}));
  dovecot.deliver("3.c", test_mail("piet@example.com", "Cijfers", {{"c.xlsx", "application/vnd.ms-excel", "xlsx"}}));

  // Nothing configured, then the connection test against the real server.
  expect_refused(post_as_bea("test-connection", {{"company_id", "acme"}}), 400, "error.mailbox.not_configured");
  set_setting("default", "mailbox_imap_host", "localhost");  // "acme" has no fallback to it
  set_setting("default", "mailbox_imap_username", "jan");
  expect_refused(post_as_bea("test-connection", {{"company_id", "acme"}}), 400, "error.mailbox.not_configured");
  configure("acme", dovecot.port());
  EXPECT_EQ(post_as_bea("test-connection", {{"company_id", "acme"}}).body, R"({"status":"ok"})");
  struct Case {
    std::string name, folder, password, reason;
  };
  // Only the start of the reason is compared, up to the server's NO, because the text after it is
  // dovecot's own wording.
  for (const Case& c : std::vector<Case>{{"wrong password", "INBOX", "fout", "IMAP login failed: NO "},
                                         {"missing folder", "Bonnen", kPassword, "IMAP folder select failed: NO "}}) {
    // Each round writes the password and the folder again, so the second case has the right
    // password and fails on its folder alone.
    configure("acme", dovecot.port(), c.password);
    set_setting("acme", "mailbox_imap_folder", c.folder);
    const HttpResponse reply = post_as_bea("test-connection", {{"company_id", "acme"}});
    expect_refused(reply, 400, "error.mailbox.connection_failed");
    const std::string reason = body_of(reply)["error_params"].value("reason", "");
    EXPECT_TRUE(reason.starts_with(c.reason)) << c.name << ": " << reply.body;
    // The first letter is left out of the search so that the password is found whether or not its
    // capital is kept.
    EXPECT_EQ(reply.body.find("eheim"), std::string::npos) << reply.body;
  }
  configure("acme", dovecot.port());
  set_setting("acme", "mailbox_imap_folder", "INBOX");

  // Which UID is which, read without marking anything.
  mailbox::ImapConfig config{"localhost", static_cast<std::uint16_t>(dovecot.port()), "jan", kPassword, "INBOX"};
  const mailbox::MailboxFilterSet everything{{mailbox::MailboxFilter{}}, true};
  std::map<std::string, std::uint32_t> uids;
  {
    mailbox::ImapSession session = mailbox::imap_connect(config);
    // The server hands out the UIDs, so they are looked up by subject instead of assumed.
    for (const auto& mail : session.fetch_unseen(everything)) uids[mail.subject] = mail.uid;
    session.logout();
  }
  // Stops here if a mail is absent, since uids.at() below would throw on a subject that was not
  // fetched.
  ASSERT_EQ(uids.size(), 3u);
  // "Factuur B" came in before.
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO mailbox_messages (company_id, imap_uid, folder, received_at) VALUES ('acme', ?1, "
                   "'INBOX', '2024-01-01T00:00:00Z')",
                   uids.at("Factuur B"));

  const HttpResponse polled = post_as_bea("poll-now", {{"company_id", "acme"}});
  // Fetched counts the two PDF mails, not the spreadsheet. "Factuur A" is saved; "Factuur B" is
  // skipped because its UID already has a row for this company and folder.
  EXPECT_EQ(polled.body, R"({"status":"ok","fetched":2,"saved":1,"skipped":1})");
  // The row is picked by UID because the table also holds the one inserted by hand for "Factuur
  // B". The sender is reduced to the bare address and the date keeps its +01:00 offset.
  EXPECT_EQ(text("SELECT sender || '|' || subject || '|' || received_at || '|' || attachment_count FROM "
                 "mailbox_messages WHERE imap_uid = " + std::to_string(uids.at("Factuur A"))),
            "jan@leverancier.nl|Factuur A|2024-03-01T10:15:00+01:00|1");
  EXPECT_EQ(text("SELECT filename || '|' || content_type || '|' || CAST(bytes AS TEXT) FROM mailbox_attachments"),
            "a.pdf|application/pdf|" + pdf);
  // The two stored messages are seen now; the spreadsheet mail stays unseen.
  {
    mailbox::ImapSession session = mailbox::imap_connect(config);
    const auto left = session.fetch_unseen(everything);
    // Logs out before the assertions, because a failing ASSERT leaves the test at once.
    session.logout();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].subject, "Cijfers");
  }
  // A repeated poll finds nothing new: both PDF mails are seen, and the spreadsheet mail, though
  // unseen, is still not counted.
  EXPECT_EQ(post_as_bea("poll-now", {{"company_id", "acme"}}).body, R"({"status":"ok","fetched":0,"saved":0,"skipped":0})");
}

TEST_F(MailboxRoutes, PollNowFailuresAndRefusals) {
  using Answer = ScriptedImapServer::Answer;
  // Builds a script that answers only commands starting with the prefix.
  const auto on = [](std::string prefix, std::string reply, Answer::Then then = Answer::Then::Go) {
    // Captures by copy, because prefix and reply are gone once on() has returned and the server
    // calls the script later.
    return [=](const std::string& tag, const std::string& command) -> std::optional<Answer> {
      if (!command.starts_with(prefix)) return std::nullopt;
      // A reply starting with "*" is untagged data and goes out as it stands. Any other gets the
      // client's tag in front, which completes the command: "NO gone" for tag "A3" becomes "A3 NO
      // gone".
      return Answer{reply.starts_with("*") ? reply : tag + " " + reply, then};
    };
  };
  const std::map<std::uint32_t, std::string> one = {
      {7, test_mail("jan@example.com", "Factuur", {{"f.pdf", "application/pdf", "%PDF"}})}};
  // Missing settings are no error for a poll, while the connection test refuses them with 400.
  EXPECT_EQ(post_as_bea("poll-now", {{"company_id", "acme"}}).body, R"({"status":"skipped","reason":"mailbox_not_configured"})");
  struct Case {
    std::string name;
    ScriptedImapServer::Script overrides;
    bool tls = true;
  };
  // The lost connection announces a literal of 99 bytes, sends only "abc" and closes, so the
  // client is left with half a message. The plain port overrides no command and fails only because
  // the server runs without TLS.
  const std::vector<Case> cases = {
      {"login", on("LOGIN", "NO [AUTHENTICATIONFAILED] nope\r\n")},
      {"select", on("SELECT", "NO no such folder\r\n")},
      {"search", on("UID SEARCH", "BAD nope\r\n")},
      {"fetch", on("UID FETCH", "NO gone\r\n")},
      {"connection lost during the fetch", on("UID FETCH", "* 7 FETCH (UID 7 BODY[] {99}\r\nabc", Answer::Then::Close)},
      {"plain port", {}, false},
  };
  for (const Case& c : cases) {
    // A fresh server for each case; it must be up before configure() can store its port.
    ScriptedImapServer server(*ca_, ScriptedImapServer::mailbox(one, c.overrides), c.tls);
    configure("acme", server.port());
    const HttpResponse failed = post_as_bea("poll-now", {{"company_id", "acme"}});
    // Whatever the step that failed, the poll answers with the same 500, not with the connection
    // test's 400.
    expect_refused(failed, 500, "error.storage");
    EXPECT_EQ(failed.body.find("eheim"), std::string::npos) << c.name << ": " << failed.body;
    EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages"), 0) << c.name;
  }
  // A company outside the caller's reach, or a caller without "mailbox.read": no connection.
  ScriptedImapServer server(*ca_, ScriptedImapServer::mailbox(one));
  configure("acme", server.port());
  // "default" gets working settings too, so its 403 cannot come from a missing configuration and a
  // stray connection would be counted.
  configure("default", server.port());
  EXPECT_EQ(post_as_bea("poll-now", {{"company_id", "default"}}).status, 403);
  EXPECT_EQ(post_as_bea("test-connection", {{"company_id", "default"}}).status, 403);
  expect_refused(send("POST", "/api/v1/mailbox/poll-now?company_id=acme", {{"company_id", "acme"}}, as("ada")), 400,
                 "error.permission_denied");
  // Must come before the successful poll below, which does connect.
  EXPECT_EQ(server.connections(), 0);
  // Shows that the same server and settings do work, so the zero connections above came from the
  // refusals.
  EXPECT_EQ(post_as_bea("poll-now", {{"company_id", "acme"}}).body, R"({"status":"ok","fetched":1,"saved":1,"skipped":0})");
}

}  // namespace
}  // namespace brevanto::testing
