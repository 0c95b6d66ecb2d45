/*
 * Checks the authentication layer in front of the API routes: who gets through, for which company,
 * and how a refusal looks. Apart from the list of public routes, which is read straight from a
 * router, the tests send requests through a running stack whose handlers answer with the company,
 * caller and key company they received. This shows both the decision and what is passed on.
 * Refusals by the layer have an empty body, which tells them apart from answers by the router or a
 * handler. Extra rows are added before start().
 */
#include "api/auth.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api/api_router.h"
#include "fixtures.h"
#include "stack.h"

namespace brevanto::testing {
namespace {

// The shape of a refusal made by the layer itself: no body and no content type. Callers that loop
// add a SCOPED_TRACE, since a failure here would not say which request caused it.
void expect_bare(const HttpResponse& response, int status) {
  EXPECT_EQ(response.status, status);
  EXPECT_EQ(response.body, "");
  EXPECT_FALSE(response.header("content-type"));
  // A refusal still carries the outer headers of the router.
  EXPECT_EQ(response.header("x-frame-options"), "DENY");
  EXPECT_EQ(response.header("permissions-policy"), "camera=(), microphone=(), geolocation=()");
  EXPECT_EQ(response.header("vary"), "origin, access-control-request-method, access-control-request-headers");
}

using AuthLayer = ApiStack;

// The routes that pass without credentials are the ones the API declares public: logging in,
// first-run setup, invitations, password reset, the sign-in providers' login and callback, the
// version and the bank-consent callback; never a write of the sign-in providers beside them.
TEST(PublicRoutes, OnlyTheDeclaredOnes) {
  // No server is needed: the route groups are mounted under their prefixes, and the router then
  // reports every route with its full path and declared access.
  api::Router router;
  for (const api::Mount& mount : api::api_route_groups()) router.mount(mount.prefix, mount.group);
  std::set<std::string> declared;
  for (const api::Route* route : router.routes()) {
    if (route->access.kind == api::Access::Kind::Public) declared.insert(route->method + " " + route->path);
  }
  // Sets are compared for equality, so a newly public route fails the test just as a lost one
  // does. Whoever opens a route must add it here deliberately.
  EXPECT_EQ(declared, (std::set<std::string>{
                          "POST /api/v1/auth/login", "POST /api/v1/auth/setup", "GET /api/v1/auth/mode",
                          "GET /api/v1/auth/needs-setup", "POST /api/v1/auth/totp/login",
                          "POST /api/v1/auth/auto-login", "POST /api/v1/auth/forgot-password",
                          "POST /api/v1/auth/reset-password-token", "POST /api/v1/auth/accept-invite",
                          "GET /api/v1/auth/invite-info", "GET /api/v1/settings/version",
                          "GET /api/v1/oauth/providers", "GET /api/v1/oauth/login", "GET /api/v1/oauth/callback",
                          "GET /api/v1/integrations/psd2/callback"}));
}

TEST_F(AuthLayer, PublicPathsPassAndOthersNeedCredentials) {
  start();
  auto c = client();
  // The login path answers without any credentials, and so does the front end at "/", which lies
  // outside the API.
  EXPECT_EQ(c.send("POST", "/api/v1/auth/login").status, 200);
  EXPECT_EQ(c.get("/").body, "front end");
  auto refused = c.get("/api/v1/journals", {{"Origin", "http://app.example"}});
  expect_bare(refused, 401);
  // Without this header on the 401 a browser would hide the response from the front end's script,
  // which could not tell that a login is needed.
  EXPECT_EQ(refused.header("access-control-allow-origin"), "http://app.example");
  // A known path asked with another method meets authentication before its 405.
  expect_bare(c.send("PATCH", "/api/v1/journals"), 401);
  // With a valid session and an allowed company the request gets past the layer, and the router
  // can answer that the method is unknown.
  EXPECT_EQ(c.send("PATCH", "/api/v1/journals?company_id=acme", session("s-clerk")).status, 405);
  // Preflights never reach authentication.
  auto preflight = c.send("OPTIONS", "/api/v1/journals", {{"Origin", "http://app.example"}});
  EXPECT_EQ(preflight.status, 200);
  EXPECT_EQ(preflight.header("access-control-allow-methods"), "*");
  EXPECT_EQ(preflight.header("access-control-allow-origin"), "http://app.example");
}

TEST_F(AuthLayer, SessionsMustBeCurrentVerifiedAndOfActiveUsers) {
  start();
  auto c = client();
  // Four ways for a session to be unusable, all with the same bare 401, so the answer does not
  // tell the caller which one applied.
  for (const char* id : {"s-nobody", "s-expired", "s-pending", "s-gone"}) {
    SCOPED_TRACE(id);
    expect_bare(c.get("/api/v1/journals?company_id=acme", session(id)), 401);
  }
  // The control case: a good session reaches the handler. The key company is "-" because no API
  // key was used.
  EXPECT_EQ(c.get("/api/v1/journals?company_id=acme", session("s-clerk")).body,
            "company=acme caller=clerk key_company=-");
}

TEST_F(AuthLayer, CompanyGate) {
  start();
  auto c = client();
  struct Case {
    const char* session_id;
    const char* target;
    int status;
  };
  // A request without company_id counts as one for "default". The name and value are decoded
  // before the check: %5F is an underscore, and "+acme" becomes " acme" and is trimmed to "acme".
  // A gate that read the raw query would miss the first and refuse the second.
  const Case cases[] = {
      {"s-clerk", "/api/v1/journals?company_id=acme", 200},
      {"s-clerk", "/api/v1/journals?company_id=beta", 403},
      {"s-clerk", "/api/v1/journals", 403},                     // "default" is not among clerk's companies
      {"s-clerk", "/api/v1/journals?company%5Fid=beta", 403},   // the encoded name is still company_id
      {"s-clerk", "/api/v1/journals?x=1&company_id=+acme", 200},  // decoded and trimmed, as the handler sees it
      {"s-loner", "/api/v1/journals", 200},                     // no links: "default" only
      {"s-loner", "/api/v1/journals?company_id=acme", 403},
      {"s-loner", "/api/v1/companies?company_id=acme", 200},    // the company lists stay open
      {"s-loner", "/api/v1/companies/dashboard?company_id=acme", 200},
      {"s-loner", "/api/v1/auth/logout?company_id=acme", 200},
      {"s-admin", "/api/v1/journals?company_id=beta", 200},     // system Admin: every company
      {"s-admin", "/api/v1/journals?company_id=nowhere", 200},
      {"s-pretender", "/api/v1/journals?company_id=beta", 200},
      {"s-pretender", "/api/v1/journals?company_id=acme", 403},  // a group merely named Admin grants nothing
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.session_id) + " " + k.target);
    // The auth target in the table is logout, which is sent as a POST; the other targets are read
    // with GET.
    const bool post = std::string_view(k.target).starts_with("/api/v1/auth/");
    auto response = c.send(post ? "POST" : "GET", k.target, session(k.session_id));
    EXPECT_EQ(response.status, k.status);
    if (k.status == 403) expect_bare(response, 403);
  }
  // The handler decodes the name just as the gate does. If the two differed, the gate could
  // approve one company while the handler worked on another.
  EXPECT_EQ(c.get("/api/v1/journals?company%5Fid=acme", session("s-clerk")).body,
            "company=acme caller=clerk key_company=-");
}

// The system Admin group of one company opens the companies its member is in, not the others;
// whoever administers companies (admin.companies in "default") uses every one.
TEST_F(AuthLayer, AnAdminGroupOpensOnlyTheCompaniesItsMemberIsIn) {
  // The user gets no company link, only the membership of the Admin group in "acme", so access to
  // "acme" has to come from that membership.
  add_user(db.storage, "chef");
  join_group(db.storage, "chef", "acme", "Admin");
  add_session(db.storage, "s-chef", "chef");
  start();
  auto c = client();
  EXPECT_EQ(c.get("/api/v1/journals?company_id=acme", session("s-chef")).status, 200);
  expect_bare(c.get("/api/v1/journals?company_id=beta", session("s-chef")), 403);
  EXPECT_EQ(c.get("/api/v1/journals?company_id=beta", session("s-admin")).status, 200);
}

TEST_F(AuthLayer, TwoDifferentCompaniesAreRefusedBeforeCredentials) {
  start();
  auto c = client();
  // Sent without credentials and yet 403, not 401, which shows that the conflict is found before
  // authentication. With two values, gate and handler might each pick a different one.
  expect_bare(c.get("/api/v1/journals?company_id=acme&company_id=beta"), 403);
  expect_bare(c.get("/api/v1/journals?company_id=acme&company%5Fid=beta", session("s-admin")), 403);
  // The same company twice leaves no doubt about which is meant and is accepted.
  EXPECT_EQ(c.get("/api/v1/journals?company_id=acme&company_id=acme", session("s-clerk")).status, 200);
}

TEST_F(AuthLayer, ReadOnlyUsersCannotWrite) {
  start();
  auto c = client();
  expect_bare(c.send("POST", "/api/v1/journals/book?company_id=acme", session("s-reader")), 403);
  expect_bare(c.send("DELETE", "/api/v1/journals/4?company_id=acme", session("s-reader")), 403);
  EXPECT_EQ(c.get("/api/v1/journals?company_id=acme", session("s-reader")).status, 200);
  // Over a session the auth paths stay open to a read-only user, who must be able to log out
  // although that is a POST.
  EXPECT_EQ(c.send("POST", "/api/v1/auth/logout?company_id=acme", session("s-reader")).status, 200);
  // The API-key road has no exemption for the auth paths.
  expect_bare(c.send("POST", "/api/v1/auth/logout?company_id=acme", bearer("readerkey-abcdef")), 403);
  EXPECT_EQ(c.get("/api/v1/journals?company_id=acme", bearer("readerkey-abcdef")).status, 200);
  // The same write by clerk succeeds, so the refusals above come from the user and not from the
  // route.
  EXPECT_EQ(c.send("POST", "/api/v1/journals/book?company_id=acme", session("s-clerk")).status, 201);
}

TEST_F(AuthLayer, ApiKeys) {
  start();
  auto c = client();
  // With a key, the handler receives its owner as the caller and, besides, the company the key
  // belongs to.
  EXPECT_EQ(c.get("/api/v1/journals?company_id=acme", bearer("clerkkey-0123456789")).body,
            "company=acme caller=clerk key_company=acme");
  expect_bare(c.get("/api/v1/journals", bearer("clerkkey-0123456789")), 403);  // "default" is not the key's
  // This key shares its first eight characters, "clerkkey", with the real one, so a match on the
  // prefix alone does not let it in.
  expect_bare(c.get("/api/v1/journals?company_id=acme", bearer("clerkkey-wrong")), 401);
  // A token decides over a session; a lower-case bearer is no token.
  HeaderList both = bearer("clerkkey-wrong");
  // The session alone would be accepted. A wrong token must not fall back on it, so the result is
  // 401.
  both.emplace_back("X-Session-Id", "s-clerk");
  expect_bare(c.get("/api/v1/journals?company_id=acme", both), 401);
  // The key in this header is valid, yet key_company is "-": the lower-case scheme was ignored and
  // the session decided.
  EXPECT_EQ(c.get("/api/v1/journals?company_id=acme",
                  {{"Authorization", "bearer clerkkey-0123456789"}, {"X-Session-Id", "s-clerk"}})
                .body,
            "company=acme caller=clerk key_company=-");
  // An empty token counts as a failed one.
  expect_bare(c.get("/api/v1/journals?company_id=acme", {{"Authorization", "Bearer "}}), 401);
}

TEST_F(AuthLayer, KeyWithoutPrefixIsAcceptedAndGetsItsPrefix) {
  start();
  EXPECT_EQ(client().get("/api/v1/journals?company_id=acme", bearer("legacykey-999999")).status, 200);
  // The first use fills in the stored prefix: the first eight characters of "legacykey-999999" are
  // "legacyke".
  EXPECT_EQ(text_of(db.storage, "SELECT key_prefix FROM api_keys WHERE id = 'key-legacy'"), "legacyke");
}

TEST_F(AuthLayer, IncomingKeyCompanyHeaderNeverReachesHandlers) {
  start();
  auto c = client();
  // Handlers learn the key's company through this header, so a value sent by a client must be
  // removed, or a session could pose as an API key.
  HeaderList forged = session("s-clerk");
  forged.emplace_back("X-Brevanto-Key-Company", "acme");
  EXPECT_EQ(c.get("/api/v1/journals?company_id=acme", forged).body, "company=acme caller=clerk key_company=-");
  // The header is dropped on a public path too, and in lower case, since header names are the same
  // whatever their case.
  EXPECT_EQ(c.send("POST", "/api/v1/auth/login", {{"x-brevanto-key-company", "acme"}}).body,
            "company=default caller=- key_company=-");
}

TEST_F(AuthLayer, DatabaseFailuresAreBare500) {
  start();
  auto c = client();
  {
    // The inner block gives the connection back before the requests below are sent.
    auto conn = db.storage.acquire();
    storage::execute(*conn, "DROP TABLE groups");  // the Admin statement fails: the company list decides
  }
  EXPECT_EQ(c.get("/api/v1/journals?company_id=acme", session("s-clerk")).status, 200);
  // A failed Admin lookup counts as "not an Admin": it neither opens a foreign company nor turns
  // the request into a 500.
  expect_bare(c.get("/api/v1/journals?company_id=beta", session("s-clerk")), 403);
  {
    auto conn = db.storage.acquire();
    storage::execute(*conn, "DROP TABLE sessions");
    storage::execute(*conn, "DROP TABLE api_keys");
  }
  // When the credentials themselves cannot be looked up the answer is 500, not 401, so a client
  // does not take a database failure for an ended login.
  expect_bare(c.get("/api/v1/journals?company_id=acme", session("s-clerk")), 500);
  expect_bare(c.get("/api/v1/journals?company_id=acme", bearer("clerkkey-0123456789")), 500);
}

}  // namespace
}  // namespace brevanto::testing
