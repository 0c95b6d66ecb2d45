/*
 * Exercises the password-free login of single-user mode, which start(true) turns on and
 * start(false) leaves off. The fixture's users differ in age, active flag and groups, so that just
 * one of them is the right choice. The tests then change that user's state or the caller's address
 * and check the reply. Refusals are also checked in the tables, since they must open no session.
 */
#include <gtest/gtest.h>

#include "auth_routes_stack.h"
#include "fixtures.h"

namespace brevanto::testing {
namespace {

class AutoLogin : public AuthRoutes {
 protected:
  // Only admin fits: old was created first but is inactive, young is an active administrator but a
  // day newer, and clerk is in no Admin group. That admin's Admin group belongs to beta and not to
  // default must not matter.
  AutoLogin() {
    // Made in this order; created_at decides, so set it explicitly.
    for (const char* name : {"old", "admin", "young", "clerk"}) add_user(name, "secret-1");
    join("old", "default", "Admin");
    join("admin", "beta", "Admin");
    join("admin", "acme", "Boekhouder");
    link_company(db.storage, user_id("admin"), "beta");
    join("young", "default", "Admin");
    join("clerk", "acme", "Boekhouder");
    set("UPDATE users SET created_at = '2020-01-0' || CASE id WHEN 'u-old' THEN 1 WHEN 'u-admin' THEN 2 "
        "WHEN 'u-young' THEN 3 ELSE 4 END || ' 00:00:00'");
    set("UPDATE users SET active = 0 WHERE id = 'u-old'");
  }
  void set(const std::string& sql) {
    auto conn = db.storage.acquire();
    storage::execute(*conn, sql);
  }
  // Sends no body: the route picks the user itself, and the headers serve only to imitate a proxy.
  HttpResponse auto_login(const HeaderList& headers = {}) {
    return client().send("POST", "/api/v1/auth/auto-login", headers);
  }
};

TEST_F(AutoLogin, RefusedWithoutSingleUserMode) {
  start(false);
  auto reply = auto_login();
  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(error_of(reply), "error.auth.single_user_disabled / error.auth.single_user_disabled");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
}

TEST_F(AutoLogin, LogsTheOldestActiveAdministratorInAndLiftsItsLock) {
  start(true);
  // Five wrong passwords both fill the limiter and set locked_until, so the right password is
  // refused next. Auto-login has to get past both.
  for (int i = 0; i < 5; ++i) post("/api/v1/auth/login", {{"username", "admin"}, {"password", "wrong"}});
  ASSERT_EQ(post("/api/v1/auth/login", {{"username", "admin"}, {"password", "secret-1"}}).status, 429);
  ASSERT_EQ(count("SELECT COUNT(*) FROM users WHERE id = 'u-admin' AND locked_until IS NOT NULL"), 1);

  auto reply = auto_login();
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string session = body_of(reply)["session_id"];
  // The groups come from beta and acme alike, but companies names beta only, because group
  // membership alone does not link a user to a company.
  EXPECT_EQ(reply.body, R"({"status":"ok","session_id":")" + session +
                            R"(","user":{"id":"u-admin","username":"admin","display_name":"Name of admin",)"
                            R"("groups":["Admin","Boekhouder"],"companies":["beta"],"locale":"nl-NL"}})");
  EXPECT_EQ(text("SELECT failed_login_attempts || '|' || COALESCE(locked_until, 'none') FROM users "
                 "WHERE id = 'u-admin'"),
            "0|none");
  EXPECT_EQ(text("SELECT action || '|' || entity_id || '|' || details FROM audit_log "
                 "WHERE action = 'login_single_user'"),
            "login_single_user|u-admin|admin, ip=127.0.0.1");
  EXPECT_EQ(client().get("/api/v1/auth/me", with_session(session)).status, 200);
  // Both limiter keys that login filled are gone.
  EXPECT_EQ(post("/api/v1/auth/login", {{"username", "admin"}, {"password", "secret-1"}}).status, 200);
}

TEST_F(AutoLogin, RefusalsWriteNothing) {
  start(true);
  set("UPDATE users SET totp_enabled = 1 WHERE id = 'u-admin'");
  // The oldest active administrator has a second factor, and that blocks the login. The choice
  // does not move on to young, who has none.
  auto blocked = auto_login();
  EXPECT_EQ(blocked.status, 401);
  EXPECT_EQ(error_of(blocked), "error.auth.single_user_totp_blocked / error.auth.single_user_totp_blocked");
  set("DELETE FROM user_groups WHERE user_id IN ('u-admin', 'u-young')");
  // With these groups gone, old is the last administrator left, and an inactive one does not
  // count.
  auto none = auto_login();
  EXPECT_EQ(error_of(none), "error.auth.no_admin_user / error.auth.no_admin_user");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
}

TEST_F(AutoLogin, ServedToThisMachineOnly) {
  start(true);
  auto remote = handle_from("203.0.113.9", "POST", "/api/v1/auth/auto-login");
  EXPECT_EQ(remote.status, 401);
  EXPECT_NE(remote.body.find("error.auth.single_user_local_only"), std::string::npos);
  // A local proxy that forwards a remote client is no local client either.
  auto proxied = auto_login({{"X-Forwarded-For", "203.0.113.9"}});
  EXPECT_EQ(proxied.status, 401);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
  // The IPv6 loopback address counts as this machine too.
  EXPECT_EQ(handle_from("::1", "POST", "/api/v1/auth/auto-login").status, 200);
}

}  // namespace
}  // namespace brevanto::testing
