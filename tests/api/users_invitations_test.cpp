/*
 * Drives the client invitation routes of a running server over HTTP and checks the replies, the
 * stored rows and the mail a local SMTP sink receives. A test invites an address as an
 * administrator, takes the one-time token from the reply, and reads or redeems it through the info
 * and accept routes. The fixture seeds its users before the server starts and logs the
 * administrator in afterwards, since the invite route needs that session. Tests that compare dates
 * fix the clock before they invite, because the expiry is counted from that moment.
 */
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <latch>
#include <thread>
#include <vector>

#include "access/invitations.h"
#include "api/auth.h"
#include "auth_routes_stack.h"
#include "core/clock.h"
#include "fixtures.h"
#include "support/smtp_sink.h"

namespace brevanto::testing {
namespace {
namespace users_invitations_test {

using std::chrono::seconds;

// The two constants belong together: kExpiry is kStart plus the seven days an invitation lives, 14
// to 21 November at the same time of day. Change one and the other must follow.
const core::Timestamp kStart{seconds(1'700'000'000)};  // 2023-11-14T22:13:20Z
constexpr const char* kExpiry = "2023-11-21T22:13:20+00:00";

// Gives the digest as lower-case hex, 64 characters for 32 bytes, the form in which the token
// column stores it. Each snprintf writes two digits and a terminator that the next round
// overwrites; the last terminator lands in hex[64], which is why the buffer has one char more than
// the digits.
std::string sha256_of(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  char hex[2 * SHA256_DIGEST_LENGTH + 1];
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// Seeds two users of company default: admin in group Admin, who may invite, and clerk in group
// Boekhouder, who may not. The pool options are a parameter so that a derived fixture can run the
// same set-up on a differently configured pool.
class Invitations : public AuthRoutes {
 protected:
  explicit Invitations(storage::PoolOptions options = fast_pool_options()) : AuthRoutes(options) {
    add_user("admin", "secret-1");
    join("admin", "default", "Admin");
    add_user("clerk", "secret-2");
    join("clerk", "default", "Boekhouder");
  }
  // The server has to be up before the login, which goes through it; the account logged in here
  // was made in the constructor.
  void SetUp() override {
    start();
    admin = with_session(login("admin", "secret-1"));
  }
  // Reads the options as they stand at the call, so a test sets them first. Calling it again
  // replaces the sink and points the SMTP settings at the new one; the new sink is constructed
  // before the old one is destroyed.
  void with_sink() {
    sink = std::make_unique<SmtpSink>(db.dir.path(), options);
    configure_smtp(db.storage, *sink, "none", options);
  }
  HttpResponse invite(const Json& body, const HeaderList& as) const {
    return post("/api/v1/auth/invite-client", body, as);
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void. A refused invitation
  // is therefore reported here, but the test runs on with whatever the reply holds.
  std::string invited_token(const std::string& email = "klant@example.nl", const std::string& company = "acme") {
    auto reply = invite({{"company_id", company}, {"email", email}, {"display_name", "Jan"}}, admin);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply)["token"];
  }
  // The token goes into the URL as it is, without encoding, so a caller that wants a space in it
  // passes %20.
  HttpResponse info(const std::string& token) const { return client().get("/api/v1/auth/invite-info?token=" + token); }
  HttpResponse accept(const std::string& token, const std::string& password) const {
    return post("/api/v1/auth/accept-invite", {{"token", token}, {"password", password}});
  }

  // Session headers of the administrator, filled by SetUp and passed to invite() as the caller's
  // identity.
  HeaderList admin;
  SmtpSinkOptions options;
  std::unique_ptr<SmtpSink> sink;
};

// Follows one invitation from request to login: the reply, the mail, the stored row, the audit
// entries, the new account, and finally the refusal of a second use.
TEST_F(Invitations, TheMailedLinkMakesOneClientAccount) {
  core::FixedClock clock(kStart);
  with_sink();
  // The two trailing slashes are deliberate: the link expected below has a single slash between
  // host and page, so the server must trim them.
  set_default_setting(db.storage, "public_base_url", "https://boeken.example.nl//");
  {
    auto conn = db.storage.acquire();
    storage::execute(*conn,
                     "INSERT INTO settings (company_id, key, value) VALUES ('acme', 'company_name', 'Acme Holding')");
  }
  auto reply =
      invite({{"company_id", "acme"}, {"email", " Klant@Example.NL "}, {"display_name", " Jan Klant "}}, admin);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string token = body_of(reply)["token"];
  ASSERT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  const std::string link = "https://boeken.example.nl/klant-accept.html?token=" + token;
  // Comparing the whole body as text also catches an extra field, such as mail_error or
  // accept_url_warning, which a check field by field would miss.
  EXPECT_EQ(reply.body, Json({{"status", "invited"},
                              {"token", token},
                              {"expires_at", kExpiry},
                              {"accept_url", link},
                              {"mail_status", "sent"}})
                            .dump());

  const auto mails = sink->messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["rcpt_tos"], nlohmann::json::array({"klant@example.nl"}));
  EXPECT_EQ(mails[0]["subject"], "Acme Holding \u2014 uitnodiging Brevanto klant-portal");
  EXPECT_EQ(mails[0]["body"],
            "Beste Jan Klant,\n\nAcme Holding heeft een klant-portal voor je klaargezet in Brevanto.\n"
            "Via deze omgeving kun je:\n"
            "- Bonnen en facturen uploaden zodat je accountant ze direct verwerkt\n"
            "- Je administratie meekijken (read-only)\n"
            "- Boekingen markeren als 'priv\u00e9' zodat ze niet zakelijk worden verwerkt\n\n"
            "Klik onderstaande link om een wachtwoord te kiezen en in te loggen:\n\n" +
                link +
                "\n\nDe link is 7 dagen geldig. Zie 'm je niet? Check je spam-map.\n\n"
                "Vragen? Stuur ze rechtstreeks naar Acme Holding.\n");

  // The row holds the digest only, the company's Klant group and who invited.
  const std::string klant = group_id(db.storage, "acme", "Klant");
  // In SQL, joining NULL to a string gives NULL, so COALESCE keeps an unused invitation from
  // blanking the whole row. Without it the comparison would lose the other columns too.
  EXPECT_EQ(text("SELECT token || '|' || email || '|' || display_name || '|' || group_ids_json || '|' || invited_by "
                 "|| '|' || expires_at || '|' || COALESCE(used_at, 'null') FROM user_invites"),
            sha256_of(token) + "|klant@example.nl|Jan Klant|[\"" + klant + "\"]|u-admin|" + kExpiry + "|null");
  EXPECT_EQ(text("SELECT company_id || '|' || entity_type || '|' || entity_id || '|' || details FROM audit_log "
                 "WHERE action = 'client_invite'"),
            std::string("acme|user|klant@example.nl|mail=sent expires=") + kExpiry);

  // The company name here is Acme BV, although the mail used Acme Holding from the company_name
  // setting: that setting changes the mail and not this reply.
  EXPECT_EQ(info(token).body, Json({{"email", "klant@example.nl"},
                                    {"display_name", "Jan Klant"},
                                    {"company_name", "Acme BV"},
                                    {"expires_at", kExpiry}})
                                  .dump());
  // Seven characters are refused, and the refusal doesn't use up the token, as the next acceptance
  // with the same token succeeds.
  EXPECT_EQ(error_of(accept(token, "1234567")), "error.invite.password_too_short / error.invite.password_too_short");
  auto accepted = accept(token, "\u00e9\u00e9\u00e9\u00e9");  // four two-byte characters are eight bytes
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  const std::string user = body_of(accepted)["user_id"];
  EXPECT_EQ(accepted.body,
            Json({{"status", "activated"}, {"user_id", user}, {"username", "klant@example.nl"}, {"company_id", "acme"}})
                .dump());
  EXPECT_EQ(text("SELECT username || '|' || email || '|' || display_name || '|' || role || '|' || active FROM users "
                 "WHERE id = '" +
                 user + "'"),
            "klant@example.nl|klant@example.nl|Jan Klant|Boekhouder|1");
  // group_concat would join further rows with commas, so equality with a single value also proves
  // that the account has no other group. The company check below works the same way.
  EXPECT_EQ(text("SELECT group_concat(company_id || '/' || group_id) FROM user_groups WHERE user_id = '" + user + "'"),
            "acme/" + klant);
  EXPECT_EQ(text("SELECT group_concat(company_id) FROM user_companies WHERE user_id = '" + user + "'"), "acme");
  // The clock hasn't moved since the invitation, so the moment of use is kStart itself.
  EXPECT_EQ(text("SELECT used_at FROM user_invites"), "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(text("SELECT company_id || '|' || entity_id || '|' || details FROM audit_log "
                 "WHERE action = 'client_invite_accepted'"),
            "acme|" + user + "|klant@example.nl");
  EXPECT_NO_THROW(login("klant@example.nl", "\u00e9\u00e9\u00e9\u00e9"));

  EXPECT_EQ(error_of(accept(token, "another-password")), "error.invite.already_used / error.invite.already_used");
  EXPECT_EQ(error_of(info(token)), "error.invite.already_used / error.invite.already_used");
}

// Several acceptances at the server at once, which queue for the writer as the server's own do.
class AcceptancesAtOnce : public Invitations {
 protected:
  // Passes default PoolOptions in place of fast_pool_options(), which the other tests run with.
  AcceptancesAtOnce() : Invitations(storage::PoolOptions{}) {}
};

// Acceptances of one invitation at once make one account: one is answered 200, and each other is
// refused with a status the reference lists for the route, whichever way they meet: 409 when it
// met the account the first made, 400 when it read the invitation used.
TEST_F(AcceptancesAtOnce, MakeOneAccount) {
  const std::string token = invited_token();
  constexpr int kAtOnce = 8;
  // Sized before the threads start: each one writes its own element, so the vector doesn't grow
  // under them and needs no lock.
  std::vector<HttpResponse> replies(kAtOnce);
  {
    // Holds the clients back until all eight have arrived, so their requests overlap. The count
    // must equal the number of threads, or they would wait forever. It is declared before the
    // threads because they are destroyed first, and a jthread joins on destruction; past the
    // closing brace all replies are complete.
    std::latch ready(kAtOnce);
    std::vector<std::jthread> clients;
    for (int i = 0; i < kAtOnce; ++i) {
      // The index is captured by value, since the loop variable changes while the threads run.
      clients.emplace_back([&, i] {
        ready.arrive_and_wait();
        replies[i] = accept(token, "password-" + std::to_string(i));
      });
    }
  }
  int accepted = 0;
  for (const HttpResponse& reply : replies) {
    if (reply.status == 200) {
      ++accepted;
    } else if (reply.status == 409) {
      EXPECT_EQ(error_of(reply), "error.already_exists / Record already exists");
    } else {
      // Two refusals share status 400, depending on what the late request found: the invitation
      // already marked used, or the username already taken.
      EXPECT_EQ(reply.status, 400) << reply.body;
      EXPECT_TRUE(error_of(reply) == "error.invite.already_used / error.invite.already_used" ||
                  error_of(reply) == "error.invite.user_exists / error.invite.user_exists")
          << reply.body;
    }
  }
  EXPECT_EQ(accepted, 1);
  // The replies alone could hide a double write, so the tables are counted as well: one account
  // and one used invitation.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'klant@example.nl'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_invites WHERE used_at IS NOT NULL"), 1);
}

// The acceptance that comes second to the same account, after its checks passed and before it
// wrote (the account made by the other meanwhile), is answered 409 and writes nothing: the
// trigger makes that account the moment this one writes its own, as the other acceptance would.
TEST_F(Invitations, AnAcceptanceThatMeetsTheAccountMadeMeanwhileAnswers409) {
  const std::string token = invited_token();
  {
    auto conn = db.storage.acquire();
    storage::execute(*conn,
                     "CREATE TRIGGER made_meanwhile BEFORE INSERT ON users WHEN NEW.id <> 'meanwhile' BEGIN "
                     "INSERT INTO users (id, username, password_hash, display_name, role) "
                     "VALUES ('meanwhile', NEW.username, 'x', 'Jan', 'Boekhouder'); END");
  }
  const HttpResponse reply = accept(token, "password-1");
  EXPECT_EQ(reply.status, 409) << reply.body;
  EXPECT_EQ(body_of(reply)["error_key"], "error.already_exists");
  // The statement that failed takes the trigger's row with it, and the invitation stays pending.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'klant@example.nl'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_invites WHERE used_at IS NULL"), 1);
}

// Probes both sides of the limit: at kStart plus 604800 seconds the invitation can still be read
// and accepted, one millisecond later it can't.
TEST_F(Invitations, AnInvitationExpiresAfterSevenDays) {
  core::FixedClock clock(kStart);
  const std::string token = invited_token();
  // A second invitation, accepted at the last valid instant, so that after the limit one token is
  // merely expired and the other is both used and expired.
  const std::string used = invited_token("ander@example.nl");
  clock.set(kStart + seconds(7 * 24 * 3600));  // the expiry itself is still valid
  EXPECT_EQ(info(token).status, 200);
  EXPECT_EQ(accept(used, "password-1").status, 200);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(error_of(info(token)), "error.invite.expired / error.invite.expired");
  EXPECT_EQ(error_of(accept(token, "password-1")), "error.invite.expired / error.invite.expired");
  EXPECT_EQ(error_of(info(used)), "error.invite.already_used / error.invite.already_used");  // used wins
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'klant@example.nl'"), 0);
}

TEST_F(Invitations, InviteRefusalsWriteNothing) {
  {
    auto conn = db.storage.acquire();
    // Takes the Klant group away from beta, so that an invitation there without groups of its own
    // has no default to fall back on.
    storage::execute(*conn, "DELETE FROM groups WHERE company_id = 'beta' AND name = 'Klant'");
  }
  const HeaderList clerk = with_session(login("clerk", "secret-2"));
  const Json ok = {{"company_id", "acme"}, {"email", "k@example.nl"}, {"display_name", "K"}};
  // Copies the valid body and overwrites just the given keys, so a case differs from a good
  // request in what it names and nothing else.
  auto with = [&](Json changes) {
    Json body = ok;
    body.update(changes);
    return body;
  };
  struct Case {
    const char* name;
    Json body;
    HeaderList as;
    int status;
    // Expected error text; empty means that only the status is compared, as for the 422.
    std::string error;
  };
  // Some cases also fix the order of the checks. The first has a bad address and a blank name, and
  // the address is reported. The blank name contains a no-break space, so trimming has to cover
  // more than ASCII spaces. The unknown company comes with a group, so the refusal can't stem from
  // a missing Klant group.
  const Case cases[] = {
      {"no at sign, blank name too", with({{"email", "klant.example.nl"}, {"display_name", " "}}), admin, 400,
       "error.invite.invalid_email / error.invite.invalid_email"},
      {"blank name", with({{"display_name", "\u00a0 "}}), admin, 400, "error.invite.no_name / error.invite.no_name"},
      {"no Klant group", with({{"company_id", "beta"}, {"group_ids", Json::array()}}), admin, 400,
       "error.invite.no_klant_group / error.invite.no_klant_group"},
      {"unknown company", with({{"company_id", "nowhere"}, {"group_ids", {"g"}}}), admin, 400,
       "error.invalid_company_id / Invalid company reference"},
      {"not an administrator", ok, clerk, 403, "error.access_denied / error.access_denied.admin_only"},
      {"no display name", Json({{"company_id", "acme"}, {"email", "k@example.nl"}}), admin, 422, ""},
  };
  for (const auto& c : cases) {
    auto reply = invite(c.body, c.as);
    EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
    if (!c.error.empty()) {
      EXPECT_EQ(error_of(reply), c.error) << c.name;
    }
  }
  // Counted once after the loop: a row written by any of the cases would show here.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_invites"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'client_invite'"), 0);
}

// No sink is configured and no public_base_url set, so the mail can't be sent and the link has no
// host. The invitation still succeeds, and the administrator can pass on the link from the reply.
TEST_F(Invitations, WithoutAMailServerTheInvitationStandsAndTheLinkIsRelative) {
  set_default_setting(db.storage, "company_name", "Kantoor Jansen");  // beta has no name of its own
  auto reply = invite({{"company_id", "beta"},
                       {"email", "k@example.nl"},
                       {"display_name", "K"},
                       {"group_ids", {"grp_none", "grp_other"}}},
                      admin);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json body = body_of(reply);
  EXPECT_EQ(body["mail_status"], "failed");
  EXPECT_EQ(body["mail_error"]["error_key"], "error.email_send_failed");
  EXPECT_EQ(body["mail_error"]["error_params"]["reason"], "Email not configured (smtp_host is empty)");
  EXPECT_EQ(body["accept_url"], "/klant-accept.html?token=" + body["token"].get<std::string>());
  EXPECT_EQ(body["accept_url_warning"], access::kRelativeLinkWarning);
  EXPECT_EQ(text("SELECT details FROM audit_log WHERE action = 'client_invite'"),
            "mail=failed expires=" + body["expires_at"].get<std::string>());
  EXPECT_EQ(text("SELECT group_ids_json FROM user_invites"), R"(["grp_none","grp_other"])");

  // Group ids are written on acceptance as they were given.
  auto accepted = accept(body["token"], "password-1");
  ASSERT_EQ(accepted.status, 200) << accepted.body;
  // The test creates no group with either id, yet both rows are expected: acceptance copies the
  // stored list into user_groups.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups WHERE company_id = 'beta' AND group_id IN ('grp_none', "
                  "'grp_other')"),
            2);
}

TEST_F(Invitations, TheReplySaysWhyTheMailDidNotGoOutAndWhetherItsLinkOpens) {
  struct Case {
    const char* name;
    const char* refusal;   // of the mail server after DATA; none: it takes the mail
    const char* base_url;  // public_base_url
    const char* mail_status;
    const char* reason;  // of mail_error; none when the mail went out
    bool relative;
  };
  // Mail outcome and link form vary independently, which gives four combinations. A temporary 451
  // is reported as failed just like a permanent 554, with the server's own line in the reason.
  const Case cases[] = {
      {"refused", "554 5.7.1 Message refused as spam", "https://boeken.example.nl", "failed",
       "Failed to send email: 554 5.7.1 Message refused as spam", false},
      {"refused for now", "451 4.3.0 Try again later", "", "failed", "Failed to send email: 451 4.3.0 Try again later",
       true},
      {"sent with a relative link", "", "", "sent", nullptr, true},
      {"sent with a whole link", "", "https://boeken.example.nl", "sent", nullptr, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must precede with_sink(), which builds the sink from these options; a later change would not
    // be part of its construction.
    options.refuse_data = c.refusal;
    with_sink();
    set_default_setting(db.storage, "public_base_url", c.base_url);
    // A fresh address for each case, klant1 to klant4, keeps the invitations apart in the shared
    // database.
    const std::string email = "klant" + std::to_string(++n) + "@example.nl";
    const HttpResponse reply = invite({{"company_id", "acme"}, {"email", email}, {"display_name", "Jan"}}, admin);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json body = body_of(reply);
    EXPECT_EQ(body["mail_status"], c.mail_status);
    if (c.reason) {
      EXPECT_EQ(body["mail_error"]["error_key"], "error.email_send_failed");
      EXPECT_EQ(body["mail_error"]["error_params"]["reason"], c.reason);
    } else {
      EXPECT_FALSE(body.contains("mail_error")) << reply.body;
    }
    EXPECT_EQ(body.contains("accept_url_warning"), c.relative) << reply.body;
    EXPECT_EQ(body["accept_url"].get<std::string>().starts_with("/"), c.relative);
    // The invitation stands either way, its link in the reply.
    EXPECT_EQ(info(body["token"]).status, 200);
  }
  // The warning must name the setting that the administrator has to fill in to get a whole link.
  EXPECT_NE(std::string(access::kRelativeLinkWarning).find("public_base_url"), std::string::npos);
}

TEST_F(Invitations, AcceptanceEdgeCases) {
  add_user("jan@example.nl", "pw");
  // Inviting an address that is already a username succeeds; the clash is reported on acceptance,
  // and the invitation then stays unused.
  const std::string taken = invited_token("jan@example.nl");  // the address is an existing username
  EXPECT_EQ(error_of(accept(taken, "password-1")), "error.invite.user_exists / error.invite.user_exists");
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_invites WHERE used_at IS NULL"), 1);

  // An unreadable group list gives company access without groups.
  const std::string odd = invited_token("odd@example.nl");
  {
    auto conn = db.storage.acquire();
    storage::execute(*conn, "UPDATE user_invites SET group_ids_json = 'nonsense' WHERE email = 'odd@example.nl'");
  }
  const std::string user = body_of(accept(odd, "password-1"))["user_id"];
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_companies WHERE user_id = '" + user + "'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups WHERE user_id = '" + user + "'"), 0);

  // A row of an older form, which held the token itself, lets nobody in: a copy of the
  // database must not hand out open invitations.
  {
    auto conn = db.storage.acquire();
    // The far expiry date rules out expiry as the reason for the refusal. What fails is the
    // lookup: the column is searched by digest, and this row holds the raw token.
    storage::execute(*conn,
                     "INSERT INTO user_invites (token, company_id, email, display_name, expires_at) VALUES "
                     "('0123456789abcdef0123456789abcdef', 'acme', 'oud@example.nl', 'Oud', "
                     "'2999-01-01T00:00:00+00:00')");
  }
  EXPECT_EQ(error_of(info("0123456789abcdef0123456789abcdef")),
            "error.invite.unknown_token / error.invite.unknown_token");

  const std::string token = invited_token("k2@example.nl");
  // Tokens are matched exactly: a space before or after a valid one, sent as %20 in the URL or
  // plainly in the JSON body below, makes it unknown.
  for (const std::string& wrong : {"%20" + token, token + "%20", std::string("unknown")}) {
    EXPECT_EQ(error_of(info(wrong)), "error.invite.unknown_token / error.invite.unknown_token") << wrong;
  }
  EXPECT_EQ(error_of(accept(" " + token, "password-1")), "error.invite.unknown_token / error.invite.unknown_token");
  // Both token and password are bad here, and the password is reported, so its length is checked
  // before the token is looked up.
  EXPECT_EQ(error_of(accept("unknown", "1234567")),
            "error.invite.password_too_short / error.invite.password_too_short");
  // A missing query parameter gives 400, while a missing field in a JSON body gives 422.
  EXPECT_EQ(client().get("/api/v1/auth/invite-info").status, 400);
  EXPECT_EQ(post("/api/v1/auth/accept-invite", {{"token", token}}).status, 422);
}

}  // namespace users_invitations_test
}  // namespace
}  // namespace brevanto::testing
