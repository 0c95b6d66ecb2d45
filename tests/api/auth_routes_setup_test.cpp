/*
 * Covers first-run setup: while the users table is empty, one request may create the
 * administrator, and after that the route refuses. The tests post to the route and then read the
 * database directly to see which rows were written, since the reply carries only a status and the
 * username. They also pin the order of the checks, the input limits, and what happens when the
 * Admin group is absent.
 */
#include <gtest/gtest.h>

#include "access/password.h"
#include "auth_routes_stack.h"

namespace brevanto::testing {
namespace {

using FirstRunSetup = AuthRoutes;

TEST_F(FirstRunSetup, MakesTheFirstAdministratorOnce) {
  start();
  EXPECT_EQ(client().get("/api/v1/auth/needs-setup").body, R"({"needs_setup":true})");
  // The padded name is stored as "admin", and the unknown member is ignored instead of refused.
  auto made = post("/api/v1/auth/setup", {{"username", "  admin  "}, {"password", "geheim"}, {"extra", 1}});
  ASSERT_EQ(made.status, 200) << made.body;
  EXPECT_EQ(made.body, R"({"status":"created","username":"admin"})");
  EXPECT_EQ(client().get("/api/v1/auth/needs-setup").body, R"({"needs_setup":false})");

  // The query needs no WHERE because setup has made exactly one user; the dereference relies on
  // that row being there.
  const std::string id = *text("SELECT id FROM users");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(text("SELECT display_name || '|' || role || '|' || active || '|' || totp_enabled || '|' || locale "
                 "FROM users"),
            "admin|Admin|1|0|nl-NL");
  EXPECT_TRUE(access::verify_argon2(*text("SELECT password_hash FROM users"), "geheim"));
  // rfind with position 0 can match only at the start, so this is a prefix test on the hash's
  // algorithm and costs.
  EXPECT_EQ(text("SELECT password_hash FROM users")->rfind("$argon2id$v=19$m=19456,t=2,p=1$", 0), 0u);
  EXPECT_EQ(text("SELECT company_id FROM user_companies WHERE user_id = '" + id + "'"), "default");
  // The join uses both company_id and group id, so the membership counts only if it points to the
  // system Admin group of the same company.
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND "
                  "g.id = ug.group_id WHERE ug.user_id = '" + id + "' AND g.name = 'Admin' AND g.is_system = 1"),
            1);
  EXPECT_EQ(text("SELECT company_id || '|' || action || '|' || entity_type || '|' || entity_id || '|' || details "
                 "FROM audit_log"),
            "system|setup_admin|user|" + id + "|admin");
  // Setup does not log in; login does.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
  EXPECT_EQ(body_of(post("/api/v1/auth/login", {{"username", "admin"}, {"password", "geheim"}}))["user"]["groups"],
            Json::array({"Admin"}));

  // The empty password would be refused by itself, so this error shows that the check for existing
  // users comes before validation.
  auto again = post("/api/v1/auth/setup", {{"username", "other"}, {"password", ""}});
  EXPECT_EQ(again.status, 400);
  EXPECT_EQ(error_of(again), "error.auth.setup_already_done / error.auth.setup_already_done");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1);
}

TEST_F(FirstRunSetup, RefusalsChangeNothing) {
  start();
  struct Case {
    Json body;
    const char* error;  // nullptr: accepted
    const char* display_name;
  };
  const Case cases[] = {
      {{{"username", " \u3000 "}, {"password", "x"}}, "error.auth.username_required", nullptr},
      {{{"username", "a"}, {"password", "12345"}}, "error.auth.password_too_short", nullptr},
      {{{"username", "a"}, {"password", "\u00e9\u00e9"}}, "error.auth.password_too_short", nullptr},
      {{{"username", "a"}, {"password", "\u00e9\u00e9\u00e9"}, {"display_name", nullptr}}, nullptr, "a"},
      {{{"username", "b"}, {"password", "      "}, {"display_name", "   "}}, nullptr, "b"},
      {{{"username", "c"}, {"password", "123456"}, {"display_name", " Jan Jansen "}}, nullptr, "Jan Jansen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    auto reply = post("/api/v1/auth/setup", c.body);
    if (c.error != nullptr) {
      EXPECT_EQ(reply.status, 400);
      EXPECT_EQ(error_of(reply), std::string(c.error) + " / " + c.error);
      EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 0);
    } else {
      EXPECT_EQ(reply.status, 200);
      EXPECT_EQ(text("SELECT display_name FROM users"), c.display_name);
      auto conn = db.storage.acquire();
      // Setup works only on an empty users table, so each accepted case must remove its user or
      // the next would get setup_already_done.
      storage::execute(*conn, "DELETE FROM users");
    }
  }
  auto no_password = post("/api/v1/auth/setup", {{"username", "a"}});
  // A missing member gives 422, unlike a present but unacceptable value, which gives 400 in the
  // table above.
  EXPECT_EQ(no_password.status, 422);
}

TEST_F(FirstRunSetup, AnInactiveUserClosesSetupAndAMissingAdminGroupIsNoFailure) {
  start();
  {
    auto conn = db.storage.acquire();
    // Without this group setup still makes the user and the company link, and only the user_groups
    // row is left out.
    storage::execute(*conn, "DELETE FROM groups WHERE company_id = 'default' AND name = 'Admin'");
  }
  ASSERT_EQ(post("/api/v1/auth/setup", {{"username", "admin"}, {"password", "geheim"}}).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_groups"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_companies"), 1);
  {
    auto conn = db.storage.acquire();
    // Setup looks at whether any user exists, not whether one is active, so deactivating the only
    // user does not reopen it.
    storage::execute(*conn, "UPDATE users SET active = 0");
  }
  EXPECT_EQ(client().get("/api/v1/auth/needs-setup").body, R"({"needs_setup":false})");
  EXPECT_EQ(post("/api/v1/auth/setup", {{"username", "x"}, {"password", "geheim"}}).status, 400);
}

}  // namespace
}  // namespace brevanto::testing
