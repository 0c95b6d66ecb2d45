/*
 * Runs provider logins from redirect to session against the stub, and checks what each leaves in
 * users, links, sessions and the audit log. Most tests share a started server with provider "p1"
 * and subject "s-1", then change one thing: the state, the clock, the token, the claims or a
 * stored row. Refusals are checked twice, by their message and by the rows or token requests that
 * must not exist afterwards. The last fixture runs without the test setting, so the stub's plain
 * http address is refused.
 */
#include <gtest/gtest.h>

#include <functional>

#include "access/encoding.h"
#include "core/base64.h"
#include "core/clock.h"
#include "oauth_flow_fixture.h"
#include "support/session_rows.h"

namespace brevanto::testing {
namespace {

// One answer for a state that is absent, unknown, expired or already used, so the tests tell these
// cases apart by their setup and not by the text.
constexpr const char* kInvalidState = "error.auth_failed / Invalid OAuth provider in state";

class OauthLogin : public OauthRoutes {
 protected:
  // The order matters: saving the provider needs the administrator session that start_server()
  // obtains.
  void SetUp() override {
    start_server();
    add_provider("p1");
    stub.set_subject({{"sub", "s-1"}, {"email", "ann@example.com"}, {"name", "Ann"}});
  }
  std::int64_t users() const { return count("SELECT COUNT(*) FROM users"); }
};

TEST_F(OauthLogin, RedirectCallbackAndSession) {
  const HttpResponse redirect = begin_login("p1");
  ASSERT_EQ(redirect.status, 307) << error_of(redirect);
  EXPECT_EQ(redirect.body, "");
  const std::string location = redirect.header("location").value_or("");
  // The stub's authorization endpoint already carries a query, tenant=t1, so the login parameters
  // must be joined to it with "&" and not with a second "?". The blank in the client id becomes
  // "+".
  const std::string expected_start = stub.issuer() + "/authorize?tenant=t1&response_type=code&client_id=brevanto+client" +
                                     "&redirect_uri=" + access::percent_encode(callback_uri()) + "&code_challenge=";
  EXPECT_TRUE(location.starts_with(expected_start)) << location;
  // The state begins with the provider's id and a "|", written %7C here; the callback learns from
  // it which provider it belongs to.
  EXPECT_NE(location.find("&code_challenge_method=S256&scope=openid+email+profile&state=p1%7C"), std::string::npos)
      << location;

  const StubAuthorization grant = stub.authorize(location);
  // "p1|" takes 3 characters and the random part 36, the length of a UUID in text form.
  EXPECT_EQ(grant.state.size(), 3u + 36u);
  const HttpResponse page = callback(grant.code, grant.state);
  ASSERT_EQ(page.status, 200) << error_of(page);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("cache-control"), "no-store");
  EXPECT_TRUE(page.body.starts_with("<!DOCTYPE html><html><head><title>Logging in...</title></head><body><script>"));
  EXPECT_TRUE(page.body.ends_with("');window.location.href='/';</script><p>Logging in... <a href=\"/\">Click here</a> "
                                  "if you are not redirected.</p></body></html>"));

  const auto login = read_login_page(page.body);
  ASSERT_TRUE(login);
  const std::string user_id = login->user["id"];
  // Comparing the dumps checks the order of the members as well as their values. A user just
  // created has no groups and no companies.
  EXPECT_EQ(login->user.dump(),
            Json({{"id", user_id}, {"username", "ann@example.com"}, {"display_name", "Ann"}, {"groups", Json::array()},
                  {"companies", Json::array()}})
                .dump());
  EXPECT_EQ(text("SELECT user_id || '|' || verified FROM sessions WHERE id = '" +
                 session_row_id(login->session_id) + "'"),
            user_id + "|1");
  EXPECT_EQ(client().get("/api/v1/auth/me", with_session(login->session_id)).status, 200);
  EXPECT_EQ(text("SELECT provider_id || '|' || subject || '|' || email FROM oauth_user_links WHERE user_id = '" +
                 user_id + "'"),
            "p1|s-1|ann@example.com");
  EXPECT_EQ(text("SELECT role FROM users WHERE id = '" + user_id + "'"), "Boekhouder");
  // The inner query sorts by id so that the entries are joined in the order they were logged:
  // creation first, then the login.
  EXPECT_EQ(text("SELECT group_concat(action || ':' || details, ',') FROM (SELECT action, details FROM audit_log "
                 "WHERE company_id = 'system' AND action LIKE 'oauth%' ORDER BY id)"),
            "oauth_create:Auto-created via p1: Ann,oauth_login:via p1");

  // The token request: Basic client authentication, the form in its order, the kept verifier.
  const auto requests = stub.token_requests();
  // Fatal, since requests[0] is read next. One login must cost exactly one token request.
  ASSERT_EQ(requests.size(), 1u);
  // Id and secret are form-encoded before they are joined with ":" and put into base64: "stub
  // secret&1" becomes "stub+secret%261". Leaving that step out would break credentials with
  // special characters.
  EXPECT_EQ(requests[0].authorization, "Basic " + core::base64_encode("brevanto+client:stub+secret%261"));
  EXPECT_EQ(requests[0].content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].accept, "application/json");
  // The verifier differs per login, so the body is checked up to it and after it.
  EXPECT_TRUE(requests[0].body.starts_with("grant_type=authorization_code&code=" + grant.code + "&code_verifier="));
  EXPECT_TRUE(requests[0].body.ends_with("&redirect_uri=" + access::percent_encode(callback_uri())));

  // The same subject again: the link is used, no second user.
  const std::int64_t before = users();
  ASSERT_EQ(login_through("p1").status, 200);
  EXPECT_EQ(users(), before);
}

TEST_F(OauthLogin, EachStateCompletesOnceAndOnlyItsOwnLogin) {
  // Two logins are pending at the same time; starting the second must not replace the first.
  const StubAuthorization first = authorize(begin_login("p1"));
  const StubAuthorization second = authorize(begin_login("p1"));
  EXPECT_NE(first.state, second.state);
  // A code paired with another login's state carries the wrong verifier: the provider refuses it.
  EXPECT_EQ(error_of(callback(first.code, second.state)),
            "error.auth_failed / Token exchange failed: provider answered invalid_grant");
  // The failed exchange has consumed the second state, so even the code that belongs to it comes
  // too late.
  EXPECT_EQ(error_of(callback(second.code, second.state)), kInvalidState);  // that state is used up

  const StubAuthorization third = authorize(begin_login("p1"));
  EXPECT_EQ(callback(third.code, third.state).status, 200);
  EXPECT_EQ(error_of(callback(third.code, third.state)), kInvalidState);
  // Of the three logins begun, only the third led to a session, and repeating its callback added
  // none.
  EXPECT_EQ(oauth_sessions(), 1);
}

TEST_F(OauthLogin, CallbacksWithoutAUsableState) {
  const StubAuthorization grant = authorize(begin_login("p1"));
  const std::string made_up = "p1|00000000-0000-4000-8000-000000000000";
  // In turn: no state at all, a state of the right shape that was never handed out, and one naming
  // an unknown provider.
  for (const std::string& target : {"/api/v1/oauth/callback?code=" + grant.code,
                                    "/api/v1/oauth/callback?code=x&state=" + access::percent_encode(made_up),
                                    std::string("/api/v1/oauth/callback?code=x&state=nobody%7C1")}) {
    EXPECT_EQ(error_of(client().get(target)), kInvalidState) << target;
  }
  // A missing code is rejected as a bad request in plain text, and the valid state sent with it
  // stays usable.
  const HttpResponse no_code = client().get("/api/v1/oauth/callback?state=" + access::percent_encode(grant.state));
  EXPECT_EQ(no_code.status, 400);
  EXPECT_EQ(no_code.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(callback(grant.code, grant.state).status, 200);  // none of these used up the login
  // The refused callbacks never reached the provider; the one request belongs to the login that
  // succeeded.
  EXPECT_EQ(stub.token_requests().size(), 1u);
}

TEST_F(OauthLogin, PendingLoginsExpire) {
  // Must exist before the login begins, so that its start and its expiry are measured by the same
  // clock. It takes over at the current time.
  core::FixedClock clock(core::now());
  const StubAuthorization grant = authorize(begin_login("p1"));
  // Exactly ten minutes is already too late, so the limit itself counts as expired.
  clock.advance(std::chrono::minutes(10));
  EXPECT_EQ(error_of(callback(grant.code, grant.state)), kInvalidState);
  // An expired login is refused before its code is sent to the provider.
  EXPECT_TRUE(stub.token_requests().empty());
}

TEST_F(OauthLogin, RefusedTokensOpenNoSession) {
  const OidcKey stranger = OidcKey::rsa("stub-key-1");
  using Claims = std::function<void(Json&, Json&)>;
  struct Case {
    const char* name;
    std::function<std::string(Json, Json)> maker;
    const char* error;
  };
  // Turns a change into a token maker: it alters copies of the header and claims the stub would
  // have used, then signs the result. The stub's key and the client secret are both passed on, so
  // a token with altered claims still has a proper signature and must fail for its claims.
  auto signed_after = [this](Claims change) {
    return [this, change](Json header, Json claims) {
      change(header, claims);
      return make_jwt(header, claims, &stub.key(), kClientSecret);
    };
  };
  // "expired" uses a time in 2020. "signed by another key" leaves header and claims as they were,
  // so the signature is the one thing wrong. The HS256 case stands for a token signed with a
  // secret both sides know, which must not replace the provider's key.
  const Case cases[] = {
      {"wrong audience", signed_after([](Json&, Json& c) { c["aud"] = "other-client"; }),
       "Token exchange failed: wrong audience"},
      {"wrong issuer", signed_after([](Json&, Json& c) { c["iss"] = "https://evil.example"; }),
       "Token exchange failed: wrong issuer"},
      {"expired", signed_after([](Json&, Json& c) { c["exp"] = 1'600'000'000; }), "Token exchange failed: token expired"},
      {"alg none", signed_after([](Json& h, Json&) { h["alg"] = "none"; }),
       "Token exchange failed: algorithm not accepted: none"},
      {"HS256 with the client secret", signed_after([](Json& h, Json&) { h["alg"] = "HS256"; }),
       "Token exchange failed: algorithm not accepted: HS256"},
      {"signed by another key", [&](Json h, Json c) { return make_jwt(h, c, &stranger); },
       "Token exchange failed: bad signature"},
      {"no subject", signed_after([](Json&, Json& c) { c.erase("sub"); }), "Invalid ID token: no subject"},
      {"no ID token", [](Json, Json) { return std::string(); }, "No ID token in response"},
  };
  for (const Case& c : cases) {
    stub.set_token_maker(c.maker);
    EXPECT_EQ(error_of(login_through("p1")), std::string("error.auth_failed / ") + c.error) << c.name;
  }
  // Checked once after the loop: no refused token may have left a session or a link behind.
  EXPECT_EQ(oauth_sessions(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM oauth_user_links"), 0);
}

TEST_F(OauthLogin, UnlinkedSubjectWithoutAutoCreation) {
  add_provider("closed", false);
  // With no email or name in the claims, the message can name the account only by its subject,
  // "abc".
  stub.set_subject({{"sub", "abc"}});
  EXPECT_EQ(error_of(login_through("closed")),
            "error.auth_failed / No local account linked to this SSO account (abc). Ask the administrator to link "
            "your account.");
  // A linked subject logs in without creating anyone.
  auto conn = db.storage.acquire();
  // Writes the link directly, as if "plain" had been connected to the subject beforehand.
  storage::execute(*conn, "INSERT INTO oauth_user_links (provider_id, subject, user_id) VALUES ('closed', 'abc', ?1)",
                   user_id("plain"));
  const std::int64_t before = users();
  const HttpResponse page = login_through("closed");
  ASSERT_EQ(page.status, 200) << error_of(page);
  EXPECT_EQ(read_login_page(page.body)->user["username"], "plain");
  EXPECT_EQ(users(), before);
}

TEST_F(OauthLogin, AnInactiveLinkedUserGetsNoSession) {
  ASSERT_EQ(login_through("p1").status, 200);
  auto conn = db.storage.acquire();
  storage::execute(*conn, "UPDATE users SET active = 0 WHERE username = 'ann@example.com'");
  // The first login's session is still there, so the later check compares with this count and not
  // with 0.
  const std::int64_t sessions = oauth_sessions();
  EXPECT_EQ(error_of(login_through("p1")), "error.auth.account_deactivated / error.auth.account_deactivated");
  EXPECT_EQ(oauth_sessions(), sessions);
}

TEST_F(OauthLogin, UserAndLinkAreCreatedTogetherOrNotAtAll) {
  const std::int64_t before = users();
  {
    auto conn = db.storage.acquire();
    // Makes the insert of the link fail while the user's own insert is acceptable. The user count
    // must then be unchanged, which holds only if both belong to one transaction.
    conn->exec("CREATE TRIGGER refuse_link BEFORE INSERT ON oauth_user_links BEGIN SELECT RAISE(ABORT, 'link refused'); END");
  }
  const HttpResponse failed = login_through("p1");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(users(), before);
  {
    auto conn = db.storage.acquire();
    conn->exec("DROP TRIGGER refuse_link");
  }
  // A taken username: refused by the table, no link and no session left behind.
  stub.set_subject({{"sub", "s-2"}, {"email", "plain"}});
  // The email becomes the username, and "plain" already exists from the fixture, so the insert
  // conflicts and the login ends in 409.
  EXPECT_EQ(login_through("p1").status, 409);
  EXPECT_EQ(users(), before);
  EXPECT_EQ(count("SELECT COUNT(*) FROM oauth_user_links"), 0);
  EXPECT_EQ(oauth_sessions(), 0);
}

TEST_F(OauthLogin, CreatedUsersTakeTheirNamesFromTheClaims) {
  struct Case {
    Json claims;
    const char* username;
    const char* display_name;
  };
  // The username is the email, or else the subject; preferred_username is not used for it, as s-11
  // shows. The display name is the name, then preferred_username, then the subject.
  const Case cases[] = {
      {{{"sub", "s-10"}}, "s-10", "s-10"},
      {{{"sub", "s-11"}, {"preferred_username", "bob"}}, "s-11", "bob"},
      {{{"sub", "s-12"}, {"email", "cy@example.com"}, {"name", "O'Brien \\ </script><script>alert(1)</script>"}},
       "cy@example.com", "O'Brien \\ </script><script>alert(1)</script>"},
  };
  for (const Case& c : cases) {
    stub.set_subject(c.claims);
    const HttpResponse page = login_through("p1");
    ASSERT_EQ(page.status, 200) << error_of(page);
    // Only the page's own script end tag.
    EXPECT_EQ(page.body.find("</script>"), page.body.rfind("</script>")) << page.body;
    // The page writes quote, backslash and "<" as escapes, and the reader undoes them. The name
    // must come back character for character, though the page holds no second script end tag.
    const auto login = read_login_page(page.body);
    ASSERT_TRUE(login) << page.body;
    EXPECT_EQ(login->user["username"], c.username);
    EXPECT_EQ(login->user["display_name"], c.display_name);
  }
  // A missing email claim is stored as NULL, not as an empty text.
  EXPECT_EQ(count("SELECT COUNT(*) FROM oauth_user_links WHERE subject = 's-10' AND email IS NULL"), 1);
}

TEST_F(OauthLogin, ARoleTheTableRefusesStopsCreationButNotLinkedLogins) {
  // Saving the provider succeeds with this role; it is refused later, by the check constraint on
  // the users table, when the first user is to be created with it.
  add_provider("odd", true, "Superuser");
  stub.set_subject({{"sub", "s-3"}});
  const HttpResponse refused = login_through("odd");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(body_of(refused)["error_key"], "error.check_constraint");
  auto conn = db.storage.acquire();
  storage::execute(*conn, "INSERT INTO oauth_user_links (provider_id, subject, user_id) VALUES ('odd', 's-3', ?1)",
                   user_id("plain"));
  // A linked login inserts no user, so the provider's default role is never written and cannot
  // fail.
  EXPECT_EQ(login_through("odd").status, 200);
}

TEST_F(OauthLogin, LoginRefusals) {
  auto conn = db.storage.acquire();
  storage::execute(*conn, "UPDATE oauth_providers SET enabled = 0 WHERE id = 'p1'");
  // A disabled provider gets the same answer as one that does not exist.
  for (const char* target : {"/api/v1/oauth/login?provider=p1", "/api/v1/oauth/login?provider=none"}) {
    const HttpResponse reply = client().get(target);
    EXPECT_EQ(reply.status, 404) << target;
    EXPECT_EQ(body_of(reply)["error_params"]["entity"], "OAuth provider") << target;
  }
  EXPECT_EQ(client().get("/api/v1/oauth/login").status, 400);
  // A repeated parameter is a bad request like a missing one, even when both values agree.
  EXPECT_EQ(client().get("/api/v1/oauth/login?provider=p1&provider=p1").status, 400);
}

TEST_F(OauthLogin, ScopesAndRedirectAddresses) {
  auto conn = db.storage.acquire();
  // Holds a real tab and two blanks. The stored text is split at runs of white space and joined
  // again with single blanks, with openid put in front.
  storage::execute(*conn, "UPDATE oauth_providers SET scopes = 'email\t  profile' WHERE id = 'p1'");
  const std::string tabbed = begin_login("p1").header("location").value_or("");
  EXPECT_NE(tabbed.find("&scope=openid+email+profile&"), std::string::npos) << tabbed;
  storage::execute(*conn, "UPDATE oauth_providers SET scopes = '' WHERE id = 'p1'");
  const std::string empty = begin_login("p1").header("location").value_or("");
  // With no scopes stored, the blank after openid remains and shows up as the trailing "+".
  EXPECT_NE(empty.find("&scope=openid+&"), std::string::npos) << empty;

  const std::string host = "127.0.0.1:" + std::to_string(server->port());
  // The first address is normalised before it is sent on: scheme and host in lower case and "/" as
  // the path. Without a redirect_uri the server's own callback address is used, built on the host
  // and port of the request.
  const std::pair<std::string, std::string> cases[] = {
      {"/api/v1/oauth/login?provider=p1&redirect_uri=HTTP%3A%2F%2FApp.Example", "http://app.example/"},
      {"/api/v1/oauth/login?provider=p1", "http://" + host + "/api/v1/oauth/callback"},
  };
  for (const auto& [target, redirect] : cases) {
    const std::string location = client().get(target).header("location").value_or("");
    EXPECT_NE(location.find("&redirect_uri=" + access::percent_encode(redirect) + "&"), std::string::npos) << location;
  }
  // Decodes to "/cb", which has no scheme or host and is refused rather than completed.
  const HttpResponse relative = client().get("/api/v1/oauth/login?provider=p1&redirect_uri=%2Fcb");
  EXPECT_EQ(error_of(relative), "error.auth_failed / OIDC client error: Invalid redirect URI: relative URL without a base");
}

// Starts no server by itself, so that a test can choose start_server(false) first.
class OauthWithoutTestSetting : public OauthRoutes {};

TEST_F(OauthWithoutTestSetting, ProviderAddressesMustBeHttpsAndPublic) {
  start_server(false);
  // The stub's issuer is a plain http address on the local machine, which the route refuses to
  // save without the test setting.
  const HttpResponse save = save_as_admin(provider_body("p1"));
  EXPECT_EQ(body_of(save)["error_key"], "error.oauth.invalid_issuer_url");
  // A row stored some other way is checked again at every fetch.
  auto conn = db.storage.acquire();
  // Goes around the route's check to put the same address into the table.
  storage::execute(*conn,
                   "INSERT INTO oauth_providers (id, name, enabled, issuer_url, client_id, client_secret) "
                   "VALUES ('p1', 'P', 1, ?1, 'c', 's')",
                   stub.issuer());
  EXPECT_EQ(error_of(begin_login("p1")),
            "error.auth_failed / OIDC client error: OIDC discovery error: endpoint is not https: http");
  // Zero requests show that the address is refused before a connection to the stub is made.
  EXPECT_EQ(stub.discovery_requests(), 0);
}

}  // namespace
}  // namespace brevanto::testing
