/*
 * Checks how the auth routes treat a caller who is logged in, logged out, or identified only by an
 * API key. Each route test calls start() after its keys are seeded, then talks to the server over
 * HTTP and compares exact bodies. The last test starts no server and calls the access functions
 * directly on the same database.
 */
#include <gtest/gtest.h>

#include "access/store.h"
#include "auth_routes_stack.h"
#include "fixtures.h"

namespace brevanto::testing {
namespace {

// Alice has the same group name in two companies and another in a third, so merged group lists
// show up; bob joins nothing.
class Sessions : public AuthRoutes {
 protected:
  Sessions() {
    add_user("alice", "secret-1");
    join("alice", "acme", "Boekhouder");
    join("alice", "beta", "Boekhouder");
    join("alice", "default", "Admin");
    add_user("bob", "secret-2");
  }
};

TEST_F(Sessions, MeAndCheckDescribeTheCaller) {
  start();
  const std::string session = login("alice", "secret-1");
  auto me = client().get("/api/v1/auth/me", with_session(session));
  EXPECT_EQ(me.status, 200);
  // Groups come from every company alice is in, sorted and without repeats: Boekhouder in acme and
  // beta appears once, after Admin from default.
  EXPECT_EQ(me.body, R"({"valid":true,"user_id":"u-alice","username":"alice","display_name":"Name of alice",)"
                     R"("groups":["Admin","Boekhouder"],"locale":"nl-NL"})");
  EXPECT_EQ(client().get("/api/v1/auth/check", with_session(session)).body, me.body);
  // A user in no group has an empty list.
  EXPECT_EQ(body_of(client().get("/api/v1/auth/me", with_session(login("bob", "secret-2"))))["groups"], Json::array());
}

TEST_F(Sessions, LogoutEndsOnlyThatSession) {
  start();
  const std::string first = login("alice", "secret-1");
  const std::string second = login("alice", "secret-1");
  auto out = post("/api/v1/auth/logout", Json::object(), with_session(first));
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, R"({"status":"ok"})");
  auto again = post("/api/v1/auth/logout", Json::object(), with_session(first));
  // The first session is gone, so the repeated logout is turned away with an empty body, not a
  // JSON error.
  EXPECT_EQ(again.status, 401);
  EXPECT_EQ(again.body, "");
  EXPECT_EQ(client().get("/api/v1/auth/me", with_session(second)).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'POST'"), 0);  // the auth group audits itself
}

TEST_F(Sessions, AnApiKeyCallerHasNoSession) {
  // The key belongs to alice, a real user, so the 401 below comes from the lack of a session.
  add_api_key(db.storage, "k1", "aliceskey-0000", user_id("alice"), "default");
  start();
  auto me = client().get("/api/v1/auth/me", with_key("aliceskey-0000"));
  EXPECT_EQ(me.status, 401);
  EXPECT_EQ(error_of(me), "error.auth.invalid_session / error.auth.invalid_session");
}

TEST_F(Sessions, ModeNeedsNoIdentity) {
  start();
  auto multi = client().get("/api/v1/auth/mode");
  EXPECT_EQ(multi.status, 200);
  EXPECT_EQ(multi.body, R"({"mode":"multi_user"})");
  // The running server holds a raw pointer to the router that start() replaces, so it must go
  // first.
  server.reset();
  start(true);
  EXPECT_EQ(client().get("/api/v1/auth/mode").body, R"({"mode":"single_user"})");
}

TEST_F(Sessions, GroupNamesAndTheLastAdministrator) {
  add_user("carol", "secret-3");
  join("carol", "beta", "Admin");
  EXPECT_EQ(access::user_group_names(db.storage, user_id("alice")), (std::vector<std::string>{"Admin", "Boekhouder"}));
  EXPECT_FALSE(access::is_last_admin(db.storage, user_id("bob")));   // no administrator at all
  EXPECT_FALSE(access::is_last_admin(db.storage, user_id("alice")));  // carol is one too, in another company
  {
    // The block hands the connection back before the next check uses the storage.
    auto conn = db.storage.acquire();
    storage::execute(*conn, "UPDATE users SET active = 0 WHERE id = 'u-carol'");
  }
  EXPECT_TRUE(access::is_last_admin(db.storage, user_id("alice")));
  EXPECT_FALSE(access::is_last_admin(db.storage, user_id("carol")));
  {
    auto conn = db.storage.acquire();
    storage::execute(*conn, "UPDATE users SET active = 0 WHERE id = 'u-alice'");
  }
  EXPECT_TRUE(access::is_last_admin(db.storage, user_id("carol")));  // its own flag is not looked at
}

}  // namespace
}  // namespace brevanto::testing
