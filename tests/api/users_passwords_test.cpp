/*
 * Checks over HTTP how passwords and the locale are changed: an administrator sets or resets the
 * password of another user, and a clerk changes their own. SetUp logs both in, and each test hands
 * one of the two sets of session headers, an API key or nothing to put, which decides who is
 * asking. The answers are then checked against the stored row, the audit log, fresh logins and the
 * sessions opened earlier, since a password change has to end some sessions and keep others.
 */
#include <gtest/gtest.h>

#include "access/password.h"
#include "auth_routes_stack.h"
#include "fixtures.h"

namespace brevanto::testing {
namespace {

// Passwords set by an administrator, and the user's own password and locale.
class Passwords : public AuthRoutes {
 protected:
  Passwords() {
    add_user("admin", "secret-1");
    join("admin", "default", "Admin");
    add_user("clerk", "secret-2");
    join("clerk", "default", "Boekhouder");
  }
  // Both sessions start from the original passwords, so a test can change the clerk's password and
  // see whether the earlier session survives.
  void SetUp() override {
    start();
    admin = with_session(login("admin", "secret-1"));
    clerk = with_session(login("clerk", "secret-2"));
  }
  HttpResponse put(const std::string& target, const Json& body, const HeaderList& as) const {
    HeaderList headers = as;
    headers.emplace_back("Content-Type", "application/json");
    return client().send("PUT", target, headers, body.dump());
  }
  // Goes by the status alone, so a refused login is a plain false and not an error in the test.
  bool can_login(const std::string& username, const std::string& password) {
    return post("/api/v1/auth/login", {{"username", username}, {"password", password}}).status == 200;
  }
  // Dereferenced without a check because the constructor has added this user.
  std::string clerk_hash() const { return *text("SELECT password_hash FROM users WHERE id = 'u-clerk'"); }
  std::int64_t audit_rows(const std::string& action) const {
    return count("SELECT COUNT(*) FROM audit_log WHERE action = '" + action + "'");
  }
  HeaderList admin;
  HeaderList clerk;
};

TEST_F(Passwords, AnAdministratorSetsAPasswordEndsTheSessionsAndKeepsEverythingElse) {
  {
    // The inner block gives up the connection before the server is asked.
    auto conn = db.storage.acquire();
    // Recognisable values in columns that a password change must not touch. The lock lies in the
    // past, so it does not hold now.
    storage::execute(*conn,
                     "UPDATE users SET failed_login_attempts = 3, locked_until = '2000-01-01T00:00:00+00:00', "
                     "totp_enabled = 1 WHERE id = 'u-clerk'");
  }
  // One byte is enough here, and further down even an empty password: the minimum of six bytes
  // applies to a user's own change, not to the administrator's.
  auto reply = put("/api/v1/auth/users/password", {{"user_id", "u-clerk"}, {"new_password", "n"}}, admin);
  EXPECT_EQ(reply.body, R"({"status":"password_changed"})");
  EXPECT_TRUE(access::verify_argon2(clerk_hash(), "n"));
  // Pins the variant and cost parameters at the head of the encoded hash, so a change to them
  // shows up here.
  EXPECT_TRUE(clerk_hash().starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));
  EXPECT_EQ(text("SELECT failed_login_attempts || '|' || locked_until || '|' || totp_enabled FROM users "
                 "WHERE id = 'u-clerk'"),
            "3|2000-01-01T00:00:00+00:00|1");
  EXPECT_EQ(client().get("/api/v1/auth/me", clerk).status, 401);  // it ended with the old password
  EXPECT_EQ(client().get("/api/v1/auth/me", admin).status, 200);
  EXPECT_EQ(put("/api/v1/auth/users/password", {{"user_id", "u-clerk"}, {"new_password", ""}}, admin).status, 200);
  EXPECT_TRUE(access::verify_argon2(clerk_hash(), ""));
  // Setting a password this way leaves no audit row, unlike the reset route. Login actions are
  // left out because the clerk logged in during SetUp.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE entity_id = 'u-clerk' AND company_id = 'system' "
                  "AND action NOT LIKE 'login%'"),
            0);
}

TEST_F(Passwords, AResetHandsOutATemporaryPasswordOnce) {
  auto reply = put("/api/v1/auth/users/reset-password", {{"user_id", "u-clerk"}}, admin);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json body = body_of(reply);
  const std::string temporary = body["temporary_password"];
  // The whole body is rebuilt around the generated password, so an additional member would fail
  // the comparison.
  EXPECT_EQ(reply.body, Json({{"status", "password_reset"},
                              {"temporary_password", temporary},
                              {"message",
                               "Give this temporary password to the user. They should change it "
                               "immediately."}})
                            .dump());
  ASSERT_EQ(temporary.size(), 12u);
  EXPECT_EQ(temporary.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(can_login("clerk", temporary));
  EXPECT_FALSE(can_login("clerk", "secret-2"));
  EXPECT_EQ(text("SELECT company_id || '|' || entity_type || '|' || entity_id || '|' || details FROM audit_log "
                 "WHERE action = 'admin_reset_password'"),
            "system|user|u-clerk|by admin u-admin");

  // A second reset makes a new password; it does not repeat the first.
  const Json again = body_of(put("/api/v1/auth/users/reset-password", {{"user_id", "u-clerk"}}, admin));
  EXPECT_NE(again["temporary_password"], temporary);
  // An id that names nobody changes nothing but still answers and records.
  EXPECT_EQ(put("/api/v1/auth/users/reset-password", {{"user_id", "u-ghost"}}, admin).status, 200);
  // Two resets for the clerk and one for the unknown id.
  EXPECT_EQ(audit_rows("admin_reset_password"), 3);
}

TEST_F(Passwords, OnlyAdministratorsSetOrResetPasswords) {
  const std::string before = clerk_hash();
  for (const char* path : {"/api/v1/auth/users/password", "/api/v1/auth/users/reset-password"}) {
    // One body serves both routes: the reset route needs only user_id, as the test above shows.
    // The clerk aims at the administrator's account, so a missing check would break the login
    // tried at the end.
    auto refused = put(path, {{"user_id", "u-admin"}, {"new_password", "hijack"}}, clerk);
    EXPECT_EQ(error_of(refused), "error.access_denied / error.access_denied.admin_only") << path;
    EXPECT_EQ(put(path, {{"new_password", "x"}}, admin).status, 422) << path;
  }
  EXPECT_EQ(clerk_hash(), before);
  EXPECT_TRUE(can_login("admin", "secret-1"));
}

TEST_F(Passwords, OwnPasswordNeedsTheCurrentOneAndSixBytes) {
  struct Case {
    const char* name;
    Json body;
    std::string error;
    // A running total over the cases, not a number per case.
    std::int64_t failed_rows;
  };
  const Case cases[] = {
      {"five bytes, wrong current",
       {{"current_password", "wrong"}, {"new_password", "12345"}},
       "error.auth.password_min_length / error.auth.password_min_length",
       0},
      {"wrong current",
       {{"current_password", "wrong"}, {"new_password", "123456"}},
       "error.auth.wrong_password / error.auth.wrong_password",
       1},
      {"wrong again",
       {{"current_password", "secret-2 "}, {"new_password", "123456"}},
       "error.auth.wrong_password / error.auth.wrong_password",
       2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(put("/api/v1/auth/change-own-password", c.body, clerk)), c.error) << c.name;
    EXPECT_EQ(audit_rows("change_own_password_failed"), c.failed_rows) << c.name;
  }
  EXPECT_EQ(text("SELECT entity_id || '|' || details FROM audit_log WHERE action = 'change_own_password_failed'"),
            "u-clerk|wrong current password");
  EXPECT_EQ(put("/api/v1/auth/change-own-password", {{"current_password", "secret-2"}}, clerk).status, 422);

  // Three two-byte characters are six bytes: long enough.
  const HeaderList other_session = with_session(login("clerk", "secret-2"));
  auto changed = put("/api/v1/auth/change-own-password",
                     {{"current_password", "secret-2"}, {"new_password", "\u00e9\u00e9\u00e9"}}, clerk);
  EXPECT_EQ(changed.body, R"({"status":"password_changed"})");
  EXPECT_EQ(audit_rows("change_own_password"), 1);
  EXPECT_EQ(client().get("/api/v1/auth/me", clerk).status, 200);
  EXPECT_EQ(client().get("/api/v1/auth/me", other_session).status, 401);  // whoever knew the old one is out
  EXPECT_FALSE(can_login("clerk", "secret-2"));
  EXPECT_TRUE(can_login("clerk", "\u00e9\u00e9\u00e9"));
}

TEST_F(Passwords, OwnChangesNeedTheCallersOwnSession) {
  const std::string key = "clerk-program-key-0123456789";
  // The key belongs to the clerk, so the refusals below are about the kind of credential and not
  // about the user.
  add_api_key(db.storage, "k1", key, "u-clerk", "default");
  for (const char* path : {"/api/v1/auth/change-own-password", "/api/v1/auth/change-own-locale"}) {
    auto reply =
        put(path, {{"current_password", "secret-2"}, {"new_password", "123456"}, {"locale", "en"}}, with_key(key));
    EXPECT_EQ(error_of(reply), "error.auth.invalid_session / error.auth.invalid_session") << path;
    EXPECT_EQ(put(path, {{"locale", "en"}, {"current_password", "x"}, {"new_password", "123456"}}, {}).status, 401)
        << path;
  }
  EXPECT_TRUE(can_login("clerk", "secret-2"));
}

TEST_F(Passwords, OwnLocaleIsTrimmedAndAtMost32Bytes) {
  // A space and a no-break space in front, a tab and a space behind: all are removed, and the
  // answer gives the trimmed value.
  auto reply = put("/api/v1/auth/change-own-locale", {{"locale", " \u00a0en-GB\t "}}, clerk);
  EXPECT_EQ(reply.body, R"({"status":"ok","locale":"en-GB"})");
  EXPECT_EQ(text("SELECT locale FROM users WHERE id = 'u-clerk'"), "en-GB");
  EXPECT_EQ(text("SELECT entity_id || '|' || details FROM audit_log WHERE action = 'change_own_locale'"),
            "u-clerk|en-GB");

  // Each é takes two bytes, so sixteen make 32, exactly the limit. One more makes 34 bytes but
  // only 17 characters, which a limit counted in characters would let through.
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += "\u00e9";
  struct Case {
    std::string locale;
    bool accepted;
  };
  const Case cases[] = {
      {"x-klingon", true},           {sixteen, true}, {sixteen + "\u00e9", false},
      {std::string(33, 'a'), false}, {"   ", false},  {"", false},
  };
  for (const auto& c : cases) {
    auto r = put("/api/v1/auth/change-own-locale", {{"locale", c.locale}}, clerk);
    if (c.accepted) {
      EXPECT_EQ(body_of(r)["locale"], c.locale);
    } else {
      EXPECT_EQ(error_of(r), "error.auth.invalid_locale / error.auth.invalid_locale") << c.locale;
    }
  }
  // The last accepted value is still there, so the four refusals after it changed nothing.
  EXPECT_EQ(text("SELECT locale FROM users WHERE id = 'u-clerk'"), sixteen);
}

}  // namespace
}  // namespace brevanto::testing
