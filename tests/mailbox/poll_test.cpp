// The inbox store, the company poll and the cycle of the mailbox loop, over a real database
// and the scripted IMAP server.

#include <gtest/gtest.h>

#include "app/log_capture.h"
#include "core/error.h"
#include "core/log.h"
#include "mailbox/config.h"
#include "mailbox/inbox_store.h"
#include "mailbox/poll.h"
#include "mailbox/wire.h"
#include "settings/secrets.h"
#include "storage/own_setting.h"
#include "support/imap_servers.h"
#include "support/test_db.h"

namespace brevanto::mailbox {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedImapServer;
using Answer = ScriptedImapServer::Answer;

// Runs mails from a scripted IMAP server through the poll into the database, and checks the rows,
// the replies, the log and the commands the server received. A test starts a server, writes its
// port into a company's settings with configure(), then calls poll_mailbox for one company or
// poll_mailboxes for a whole cycle. The server takes its certificate from an authority shared by
// the whole suite, while the database is new for each test. The mails here carry uids 11 to 13,
// and the boom.pdf in mail 12 is the name the failing triggers look for.
std::map<std::uint32_t, std::string> three() {
  return {{11, testing::test_mail("jan@example.com", "Factuur 11", {{"f11.pdf", "application/pdf", "%PDF 11"}})},
          {12, testing::test_mail("piet@example.com", "Factuur 12", {{"boom.pdf", "application/pdf", "%PDF 12"}})},
          {13, testing::test_mail("kees@example.com", "Bon 13", {{"bon.jpg", "image/jpeg", "jpeg"}})}};
}

class MailboxPoll : public ::testing::Test {
 protected:
  // Made once for the suite and shared by its tests. The trust object is built from the authority,
  // so the authority must come first here and be deleted last.
  static void SetUpTestSuite() {
    ca_ = new testing::TestCa();
    trust_ = new testing::TrustTestCa(*ca_);
  }
  static void TearDownTestSuite() {
    delete trust_;
    delete ca_;
  }

  MailboxPoll() {
    testing::add_test_companies(db.storage);
    // 'system' and the scenario child of 'acme' exist so that the cycle has companies it must pass
    // over even when their mailbox is enabled.
    execute("INSERT INTO companies (id, name) VALUES ('system', 'System')");
    execute("INSERT INTO companies (id, name, is_scenario, parent_company_id) VALUES ('acme_wat_als', 'W', 1, 'acme')");
  }

  template <class... Args>
  void execute(const std::string& sql, const Args&... args) {
    storage::execute(*db.storage.acquire(), sql, args...);
  }
  // Returns the first column of the last row, or 0 when there is no row, so it also serves to read
  // a single integer column.
  std::int64_t count(const std::string& sql) {
    std::int64_t n = 0;
    storage::query(*db.storage.acquire(), sql, [&](const storage::Row& row) { n = row.integer_at(0); });
    return n;
  }
  void set(const std::string& company, const std::string& key, const std::string& value) {
    storage::set_setting(*db.storage.acquire(), company, key, value);
  }
  // The company's own mailbox rows, pointing at the port.
  void configure(const std::string& company, int port, bool enabled = true) {
    set(company, "mailbox_enabled", enabled ? "true" : "false");
    set(company, "mailbox_imap_host", "localhost");
    set(company, "mailbox_imap_port", std::to_string(port));
    set(company, "mailbox_imap_username", "jan");
    set(company, "mailbox_imap_password", "geheim-wachtwoord");
  }
  // Returns the text of the failure so that a test can compare it whole. A poll that succeeds
  // gives "no failure", which matches none of the expected texts; an exception of another type
  // passes through and fails the test.
  std::string poll_failure(const std::string& company) {
    try {
      poll_mailbox(db.storage, company, 5s);
    } catch (const core::DomainError& e) {
      EXPECT_EQ(e.kind(), core::DomainError::Kind::Storage);
      return e.text();
    }
    return "no failure";
  }

  testing::TestDb db;
  static inline testing::TestCa* ca_ = nullptr;
  static inline testing::TrustTestCa* trust_ = nullptr;
};

TEST_F(MailboxPoll, InboxInserts) {
  // The explicit length of 6 keeps the zero byte and the x after it; built from the bare literal,
  // the string would end after %PDF.
  FetchedMail mail{42, "a@b.nl", "Factuur", "2024-03-01T10:15:00Z", {{"f.pdf", "application/pdf", std::string("%PDF\0x", 6)}}};
  EXPECT_EQ(store_fetched_mail(db.storage, "acme", "INBOX", mail), StoreOutcome::Saved);
  // Puts the stored row in a state that a second store could overwrite, so that the next check
  // shows a skipped mail leaves status and error text alone.
  execute("UPDATE mailbox_messages SET status = 'error', error_message = 'kapot'");
  EXPECT_EQ(store_fetched_mail(db.storage, "acme", "INBOX", mail), StoreOutcome::Skipped);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages WHERE status = 'error' AND error_message = 'kapot'"), 1);
  // A uid counts as known only within its company and folder, so uid 42 is new again in another
  // folder, and below in another company.
  EXPECT_EQ(store_fetched_mail(db.storage, "acme", "Bonnen", mail), StoreOutcome::Saved);
  mail.attachments.clear();
  EXPECT_EQ(store_fetched_mail(db.storage, "default", "INBOX", mail), StoreOutcome::Saved);
  // Two blobs of the full 6 bytes: one for INBOX and one for Bonnen. The mail of 'default' was
  // stored after its attachments were cleared.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_attachments WHERE length(bytes) = 6 AND typeof(bytes) = 'blob'"), 2);
  EXPECT_EQ(count("SELECT attachment_count FROM mailbox_messages WHERE company_id = 'default'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages WHERE imap_uid = 42 AND source = 'imap' AND received_at = "
                  "'2024-03-01T10:15:00Z'"),
            3);

  // A message and what it owns go in together, or not at all.
  mail.attachments = {{"boom.pdf", "application/pdf", "x"}};
  execute("CREATE TRIGGER fail_boom BEFORE INSERT ON mailbox_attachments WHEN NEW.filename = 'boom.pdf' "
          "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
  // A new uid is needed here, because 42 would be skipped as a duplicate and never reach the
  // trigger.
  mail.uid = 43;
  EXPECT_THROW(store_fetched_mail(db.storage, "acme", "INBOX", mail), core::DomainError);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages WHERE imap_uid = 43"), 0);
  try {
    // The mail still carries boom.pdf, yet the expected text is about the company, so the message
    // row is refused before the trigger on attachments can fire.
    store_fetched_mail(db.storage, "nobody", "INBOX", mail);
    ADD_FAILURE();
  } catch (const core::DomainError& e) {
    EXPECT_NE(e.text().find("company_id does not reference an existing company"), std::string::npos) << e.text();
  }

  // A mobile capture: one message with its photo and the typed values.
  std::int64_t id = 0;
  // The insert functions work on the caller's connection, so the caller's transaction is what
  // holds the message, photo and values together. The id from the first insert links the other
  // two.
  storage::with_transaction(db.storage, nullptr, [&](storage::Connection& conn) {
    id = insert_captured_message(conn, {"acme", 1700000000000, "MOBILE", "mobile", "Mobiele bon", "2024-03-01 10:00:00", 1});
    insert_mailbox_attachment(conn, id, "bon.jpg", "image/jpeg", "jpeg");
    insert_mobile_capture(conn, {id, "acme", "12.50", "EUR", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages WHERE id = " + std::to_string(id) +
                  " AND folder = 'MOBILE' AND source = 'imap' AND attachment_count = 1 AND status = 'pending'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_captures WHERE currency = 'EUR' AND amount = '12.50'"), 1);
  // The same company, folder and uid a second time throws here, where store_fetched_mail returns
  // Skipped.
  EXPECT_THROW(storage::with_transaction(db.storage, nullptr,
                                         [&](storage::Connection& conn) {
                                           insert_captured_message(conn, {"acme", 1700000000000, "MOBILE", "", "", "", 1});
                                         }),
               core::DomainError);
  storage::with_transaction(db.storage, nullptr, [&](storage::Connection& conn) {
    // The uid is free again because the folder is CLIENT; the extra argument replaces the source
    // 'imap' that the first insert got without it.
    insert_captured_message(conn, {"acme", 1700000000000, "CLIENT", "klant", "Upload", "2024-03-01 10:00:00", 1},
                            "client_upload");
  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages WHERE source = 'client_upload' AND folder = 'CLIENT'"), 1);
  // Deleting the message takes its capture and its attachment along, so no separate clean-up of
  // those tables is needed.
  execute("DELETE FROM mailbox_messages WHERE id = ?1", id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mobile_captures"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_attachments WHERE filename = 'bon.jpg'"), 0);
}

TEST_F(MailboxPoll, SettingsComeFromTheCompanysOwnRows) {
  configure("default", 1993);
  set("default", "mailbox_imap_folder", "Bonnen");
  EXPECT_FALSE(read_mailbox_settings(db.storage, "acme"));  // no fallback to the mailbox of "default"
  set("acme", "mailbox_imap_host", " ");
  set("acme", "mailbox_imap_username", "piet");
  // Still no mailbox: host and username are there, but 'acme' has no password row, and the one of
  // 'default' does not count.
  EXPECT_FALSE(read_mailbox_settings(db.storage, "acme"));
  // Stored sealed, as the settings routes store it; read back in clear.
  set("acme", "mailbox_imap_password", settings::stored_setting_value(db.storage, "mailbox_imap_password", "p\"w"));
  EXPECT_TRUE(storage::get_own_setting(db.storage, "acme", "mailbox_imap_password")->starts_with("enc:"));
  const auto config = read_mailbox_settings(db.storage, "acme");
  ASSERT_TRUE(config);
  // A host of one space counts as filled in and comes back untrimmed.
  EXPECT_EQ(config->host, " ");
  EXPECT_EQ(config->password, "p\"w");
  EXPECT_EQ(config->port, 1993);       // port and folder keep the fallback
  EXPECT_EQ(config->folder, "Bonnen");
  EXPECT_TRUE(config->use_tls);
}

TEST_F(MailboxPoll, StoresThenMarks) {
  ScriptedImapServer server(*ca_, ScriptedImapServer::mailbox(three()));
  configure("acme", server.port());
  // Stores uid 13 beforehand, without attachments, so the poll meets one mail it already has: 3
  // fetched, 2 saved, 1 skipped.
  store_fetched_mail(db.storage, "acme", "INBOX", {13, "", "", "2024-01-01T00:00:00Z", {}});
  const PollResult result = poll_mailbox(db.storage, "acme", 5s);
  EXPECT_EQ(json::to_json(poll_reply(result)), R"({"status":"ok","fetched":3,"saved":2,"skipped":1})");
  // The index counts from zero, so this is the fifth command, tagged A5. The skipped 13 is marked
  // as seen too; otherwise each later poll would fetch it again.
  EXPECT_EQ(server.commands()[4], R"(A5 UID STORE 11,12,13 +FLAGS (\Seen))");
  // One each for 11 and 12. Skipping 13 does not add its bon.jpg to the row stored earlier.
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_attachments"), 2);

  set("default", "mailbox_imap_host", "");  // not configured
  EXPECT_EQ(json::to_json(poll_reply(poll_mailbox(db.storage, "default", 5s))), R"({"status":"skipped","reason":"mailbox_not_configured"})");
}

TEST_F(MailboxPoll, ADatabaseErrorLeavesTheRestUnseen) {
  ScriptedImapServer server(*ca_, ScriptedImapServer::mailbox(three()));
  configure("acme", server.port());
  // Mail 11 goes in, 12 hits the trigger, and 13 is not tried any more.
  execute("CREATE TRIGGER fail_boom BEFORE INSERT ON mailbox_attachments WHEN NEW.filename = 'boom.pdf' "
          "BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
  EXPECT_EQ(poll_failure("acme"), "disk on fire");
  // The failure is reported only after the mails already stored have been marked, so 11 is not
  // fetched again and 12 and 13 stay unseen.
  EXPECT_EQ(server.commands()[4], R"(A5 UID STORE 11 +FLAGS (\Seen))");
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages"), 1);
  // The next poll finds 12 and 13 still unseen.
  execute("DROP TRIGGER fail_boom");
  EXPECT_EQ(json::to_json(poll_reply(poll_mailbox(db.storage, "acme", 5s))), R"({"status":"ok","fetched":2,"saved":2,"skipped":0})");
}

TEST_F(MailboxPoll, FailuresInThePollAndTheCycle) {
  struct Case {
    std::string name;
    ScriptedImapServer::Script overrides;
    std::string text;
  };
  // Builds a script that refuses commands starting with the prefix and returns nullopt for the
  // rest, which leaves those to the normal mailbox script. The inner lambda must capture by copy,
  // since prefix and reply are gone once refuse returns.
  const auto refuse = [](std::string prefix, std::string reply) -> ScriptedImapServer::Script {
    return [=](const std::string& tag, const std::string& command) -> std::optional<Answer> {
      if (!command.starts_with(prefix)) return std::nullopt;
      // The reply has to carry the tag of the command it answers, as IMAP matches a completion to
      // its command by that tag.
      return Answer{tag + " " + reply + "\r\n"};
    };
  };
  const std::vector<Case> cases = {
      {"login", refuse("LOGIN", "NO bad password"), "imap: IMAP login failed: NO bad password"},
      {"select", refuse("SELECT", "NO no such folder"), "imap: IMAP folder select failed: NO no such folder"},
      {"search", refuse("UID SEARCH", "BAD nope"), "imap: IMAP search failed: BAD nope"},
      {"fetch", refuse("UID FETCH", "NO gone"), "imap: IMAP fetch failed: NO gone"},
  };
  // Every case starts its own server on its own port, so the settings are written again each time.
  for (const Case& c : cases) {
    ScriptedImapServer server(*ca_, ScriptedImapServer::mailbox(three(), c.overrides));
    configure("acme", server.port());
    EXPECT_EQ(poll_failure("acme"), c.text) << c.name;
    testing::LogCapture capture(core::module_logger("brevanto"));
    // The cycle does not throw when a company fails: it logs the same text that poll_mailbox
    // raises and still returns its interval.
    EXPECT_EQ(poll_mailboxes(db.storage, 5s), 15);
    EXPECT_NE(capture.text().find("mailbox_loop: company=acme poll failed: " + c.text), std::string::npos)
        << c.name << ": " << capture.text();
    // The configured password starts with "geheim", so this keeps it out of the log.
    EXPECT_EQ(capture.text().find("geheim"), std::string::npos) << capture.text();
    EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages"), 0) << c.name;
  }
  // Passing false makes a server that does not speak TLS, so the poll already fails while
  // connecting, before any login.
  ScriptedImapServer plain(*ca_, ScriptedImapServer::mailbox(three()), false);
  configure("acme", plain.port());
  EXPECT_TRUE(poll_failure("acme").starts_with("imap: IMAP connection failed: TLS: ")) << poll_failure("acme");
}

TEST_F(MailboxPoll, TheCyclePollsEnabledCompaniesWithTheirOwnMailbox) {
  ScriptedImapServer server(*ca_, ScriptedImapServer::mailbox(three()));
  // "default" has a whole mailbox; "acme" has no rows of its own; "system" and the scenario
  // have theirs switched on.
  configure("default", server.port());
  configure("system", server.port());
  configure("acme_wat_als", server.port());
  testing::LogCapture capture(core::module_logger("brevanto"));
  EXPECT_EQ(poll_mailboxes(db.storage, 5s), 15);
  // A single connection shows that 'system' and the scenario were not contacted, though their
  // settings point at this same server.
  EXPECT_EQ(server.connections(), 1);
  // Compared whole, so a log line for any other company would fail the test too.
  EXPECT_EQ(capture.text(), "mailbox_loop: company=default fetched=3 saved=3\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM mailbox_messages WHERE company_id = 'default'"), 3);
}

TEST_F(MailboxPoll, TheCycleIntervalAndItsWait) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> intervals;  // enabled company, its interval
    std::int64_t minutes;
  };
  // Enabled but not configured, so nothing is fetched; a disabled company's interval plays no part.
  const std::vector<Case> cases = {
      {{}, 15},
      {{{"default", "5"}, {"acme", "30"}}, 5},
      {{{"acme", "30"}}, 15},
      {{{"acme", "0"}}, 0},
      {{{"acme", "-3"}}, -3},
      {{{"acme", "word"}}, 15},
  };
  for (const Case& c : cases) {
    // Clears the rows of the previous case, which would otherwise keep their companies enabled.
    // The loop below then overwrites the two 'default' rows when the case names that company.
    execute("DELETE FROM settings WHERE key LIKE 'mailbox_%'");
    set("default", "mailbox_poll_interval_minutes", "2");
    set("default", "mailbox_enabled", "false");
    for (const auto& [company, minutes] : c.intervals) {
      set(company, "mailbox_enabled", "true");
      set(company, "mailbox_poll_interval_minutes", minutes);
    }
    testing::LogCapture capture(core::module_logger("brevanto"));
    EXPECT_EQ(poll_mailboxes(db.storage, 5s), c.minutes);
    for (const auto& [company, _] : c.intervals) {
      // An enabled company without a mailbox still gets a log line, with zero counts, and not a
      // failure.
      EXPECT_NE(capture.text().find("mailbox_loop: company=" + company + " fetched=0 saved=0"), std::string::npos)
          << capture.text();
    }
  }
  // "True" is not "true".
  execute("DELETE FROM settings WHERE key LIKE 'mailbox_%'");
  set("acme", "mailbox_enabled", "True");
  set("acme", "mailbox_poll_interval_minutes", "1");
  // Had "True" enabled the company, its interval of 1 would have been returned.
  EXPECT_EQ(poll_mailboxes(db.storage, 5s), 15);
}

TEST_F(MailboxPoll, ASilentServerFailsItsCompanyOnly) {
  // Gives no text for any command and then stays silent, so the connection stands but the login
  // waits until the time limit.
  ScriptedImapServer silent(*ca_, [](const std::string&, const std::string&) -> std::optional<Answer> {
    return Answer{"", Answer::Then::Silence};
  });
  ScriptedImapServer server(*ca_, ScriptedImapServer::mailbox(three()));
  configure("acme", silent.port());
  configure("default", server.port());
  testing::LogCapture capture(core::module_logger("brevanto"));
  // The limit is short because the test has to sit it out; the same 200 ms appears in the expected
  // message.
  EXPECT_EQ(poll_mailboxes(db.storage, 200ms), 15);
  EXPECT_NE(capture.text().find("mailbox_loop: company=acme poll failed: imap: IMAP login failed: no answer within 200 ms"),
            std::string::npos)
      << capture.text();
  EXPECT_NE(capture.text().find("mailbox_loop: company=default fetched=3 saved=3"), std::string::npos) << capture.text();
}

}  // namespace
}  // namespace brevanto::mailbox
