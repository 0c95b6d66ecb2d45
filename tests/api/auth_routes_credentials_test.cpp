// Sessions follow the credentials they were opened with, in a company made at run time: a new
// password ends the user's other sessions, an API key reaches only what its user may reach
// now, and a one-time code opens one session only.

#include "access/encoding.h"
#include "access/totp.h"
#include "core/clock.h"
#include "journals_stack.h"
#include "new_company.h"

namespace brevanto::testing {
namespace {

using std::chrono::seconds;

// Runs on the company "klant" and its user kees, both made through the API. Calls to send() that
// leave out the headers act as the administrator with session s-boss, so tests pass credentials
// only when kees or nobody is to be the caller.
class Credentials : public JournalsStack {
 protected:
  Credentials() {
    create_company_as_boss(client(), "klant", "Klant BV");
    const HttpResponse made = send("POST", "/api/v1/auth/users",
                                   {{"username", "kees"},
                                    {"password", "geheim-1"},
                                    {"display_name", "Kees"},
                                    {"companies", {"klant"}},
                                    {"groups", {group_of("klant", "Boekhouder")}}});
    // An ASSERT cannot be used in a constructor, so a failure here is reported and the test goes
    // on with an empty id.
    EXPECT_EQ(made.status, 200) << made.body;
    kees = body_of(made).value("id", "");
  }
  // The explicit empty header list keeps the administrator's session out of the login request.
  HttpResponse try_login(const std::string& password) {
    return send("POST", "/api/v1/auth/login", {{"username", "kees"}, {"password", password}}, {});
  }
  // Hands back the session id of a login that must succeed. Use try_login() where a refusal or a
  // pending second factor is expected.
  std::string login(const std::string& password = "geheim-1") {
    const HttpResponse reply = try_login(password);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return body_of(reply).value("session_id", "");
  }
  // The status of a read of the company's books with these credentials.
  int reads_klant(const HeaderList& credentials) const {
    return get("/api/v1/journals?company_id=klant", credentials).status;
  }
  int me(const std::string& session) const { return get("/api/v1/auth/me", with_session(session)).status; }

  std::string kees;
};

TEST_F(Credentials, ANewPasswordEndsEveryOtherSessionOfTheUser) {
  const std::string here = login();
  const std::string elsewhere = login();
  // The change is made with the session "here", which makes it the one that survives; "elsewhere"
  // belongs to the same user and must end.
  const HttpResponse changed = send("PUT", "/api/v1/auth/change-own-password",
                                    {{"current_password", "geheim-1"}, {"new_password", "geheim-2"}},
                                    with_session(here));
  ASSERT_EQ(changed.status, 200) << changed.body;
  EXPECT_EQ(me(here), 200);
  EXPECT_EQ(reads_klant(with_session(here)), 200);
  EXPECT_EQ(me(elsewhere), 401);
  EXPECT_EQ(reads_klant(with_session(elsewhere)), 401);
  EXPECT_EQ(try_login("geheim-1").status, 401);
}

TEST_F(Credentials, APasswordSetOrResetByAnAdministratorEndsTheUsersSessions) {
  const std::string first = login();
  ASSERT_EQ(send("PUT", "/api/v1/auth/users/password", {{"user_id", kees}, {"new_password", "nieuw-1"}}).status, 200);
  EXPECT_EQ(me(first), 401);
  EXPECT_EQ(me("s-boss"), 200);  // the administrator's own session stays

  // The first session is already gone, so the reset needs a fresh one to end. That login also
  // proves that the new password took effect.
  const std::string second = login("nieuw-1");
  const HttpResponse reset = send("PUT", "/api/v1/auth/users/reset-password", {{"user_id", kees}});
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_EQ(me(second), 401);
  EXPECT_EQ(reads_klant(with_session(second)), 401);
  EXPECT_EQ(me("s-boss"), 200);
  // The reset request names no password: the server makes one up and returns it, and kees must be
  // able to log in with it.
  EXPECT_EQ(me(login(body_of(reset).value("temporary_password", ""))), 200);
}

TEST_F(Credentials, AnAdministratorChangingTheOwnPasswordKeepsTheSessionThatDidIt) {
  // The second session shows that the administrator's other sessions do end, and that only the one
  // making the request is spared.
  add_session(db.storage, "s-boss-2", "boss");
  ASSERT_EQ(send("PUT", "/api/v1/auth/users/password", {{"user_id", "boss"}, {"new_password", "nieuw-1"}}).status, 200);
  EXPECT_EQ(me("s-boss"), 200);
  EXPECT_EQ(me("s-boss-2"), 401);
}

TEST_F(Credentials, AnApiKeyReachesOnlyWhatItsUserMayReachNow) {
  const HttpResponse made =
      send("POST", "/api/v1/auth/api-keys", {{"name", "boekhoudpakket"}, {"company_id", "klant"}, {"user_id", kees}});
  ASSERT_EQ(made.status, 200) << made.body;
  const HeaderList key = with_key(body_of(made).value("api_key", ""));
  const std::string session = login();
  EXPECT_EQ(reads_klant(key), 200);
  EXPECT_EQ(reads_klant(with_session(session)), 200);

  const HttpResponse removed =
      send("PUT", "/api/v1/auth/users/companies", {{"user_id", kees}, {"companies", Json::array()}});
  ASSERT_EQ(removed.status, 200) << removed.body;
  // The answer is 403 and not 401: session and key are still valid, but the company is out of
  // reach. Kees was not taken out of the klant group, so group membership alone does not open the
  // books.
  EXPECT_EQ(reads_klant(with_session(session)), 403);
  EXPECT_EQ(reads_klant(key), 403);
  EXPECT_EQ(send("POST", "/api/v1/journals?company_id=klant",
                 {{"company_id", "klant"}, {"id", "X"}, {"description", "X"}, {"journal_type", "Memorial"}}, key)
                .status,
            403);

  // Giving the company back makes the same key work again, so losing it did not revoke the key.
  ASSERT_EQ(send("PUT", "/api/v1/auth/users/companies", {{"user_id", kees}, {"companies", {"klant"}}}).status, 200);
  EXPECT_EQ(reads_klant(key), 200);
}

TEST_F(Credentials, AOneTimeCodeOpensOneSessionOnly) {
  // Fixed before the first code is made, so that no 30-second step can pass in the middle of the
  // test. The current step is 1'700'000'000 / 30 = 56666666, rounded down.
  core::FixedClock clock(core::Timestamp(seconds(1'700'000'000)));
  const std::string session = login();
  const std::string secret = body_of(send("POST", "/api/v1/auth/totp/setup", Json::object(), with_session(session)))
                                 .value("secret", "");
  // Computes the code that an authenticator app would show, offset steps away from the current
  // time. It reads core::now(), so it follows clock.advance().
  const auto code_at = [&](std::int64_t offset) {
    const auto now = std::chrono::floor<seconds>(core::now().time_since_epoch()).count();
    return access::totp_code(*access::base32_decode(secret), static_cast<std::uint64_t>(now / 30 + offset));
  };
  ASSERT_EQ(send("POST", "/api/v1/auth/totp/verify", {{"code", code_at(0)}}, with_session(session)).status, 200);

  // The code that turned the factor on is used up; the next step's (one step of skew) is not.
  const auto second_step = [&](const std::string& code) {
    // Each try opens its own pending session. A refusal is therefore due to the code and not to a
    // pending session that was used before.
    const std::string pending = body_of(try_login("geheim-1")).value("session_id", "");
    return send("POST", "/api/v1/auth/totp/login", {{"session_id", pending}, {"code", code}}, {});
  };
  EXPECT_EQ(second_step(code_at(0)).status, 401);
  // This is the code of step 56666667, one ahead of the clock. Once it is accepted, that step and
  // the earlier ones are spent.
  const std::string next = code_at(1);
  const HttpResponse first = second_step(next);
  ASSERT_EQ(first.status, 200) << first.body;
  const HttpResponse replayed = second_step(next);
  EXPECT_EQ(replayed.status, 401);
  EXPECT_EQ(body_of(replayed).value("error_key", ""), "error.auth.invalid_totp");
  EXPECT_EQ(second_step(code_at(0)).status, 401);  // nor an older one
  // Sixty seconds on, the current step is 56666668, which is later than the last one used, so its
  // code is accepted.
  clock.advance(seconds(60));
  EXPECT_EQ(second_step(code_at(0)).status, 200);
  // The three are the code that turned the factor on, the replayed next code and the older code
  // after it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'totp_login_failed' "
                  "AND details = 'code already used'"),
            3);
}

}  // namespace
}  // namespace brevanto::testing
