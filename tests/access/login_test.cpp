/*
 * Runs password logins for one account and checks what each leaves behind: the outcome, the
 * session, the account's failure counter and lock, the limiter's keys and the audit line. Failures
 * are counted twice, in the users row and in the limiter under the address and "user:" plus the
 * name, and the tests pin down when each count moves. Where time matters a fixed clock is set by
 * hand.
 */
#include "access/login.h"

#include "access/password.h"
#include "access/store.h"
#include "accounts_fixture.h"
#include "core/clock.h"

namespace brevanto::testing {
namespace {

using std::chrono::seconds;

const core::Timestamp kStart{seconds(1'700'000'000)};  // 2023-11-14T22:13:20Z

class Login : public Accounts {
 protected:
  Login() {
    add_user("alice", "secret-1");
    join("alice", "default", "Boekhouder");
  }
  // Each login comes from the same address, so attempts under different names share one limiter
  // key.
  access::LoginOutcome login(const std::string& password, const std::string& name = "alice") {
    return access::password_login(db.storage, {name, password, "198.51.100.7"}, limiter);
  }
  // Gives "count|lock end", such as "4|-" without a lock. COALESCE is needed because joining a
  // NULL would make the whole SQL string NULL.
  std::string failures() const {
    return text("SELECT failed_login_attempts || '|' || COALESCE(locked_until, '-') FROM users WHERE id = 'u-alice'");
  }
  CountingLimiter limiter;
};

TEST_F(Login, FiveWrongPasswordsInARowLockTheAccountForFifteenMinutes) {
  core::FixedClock clock(kStart);
  // Four failures raise the counter but set no lock.
  for (int attempt = 1; attempt <= 4; ++attempt) {
    EXPECT_EQ(refusal([&] { login("wrong"); }), "AuthFailed:error.auth.invalid_credentials") << attempt;
    EXPECT_EQ(failures(), std::to_string(attempt) + "|-");
  }
  EXPECT_EQ(refusal([&] { login("wrong"); }), "AuthFailed:error.auth.invalid_credentials");
  // The fifth failure sets the lock to 22:13:20 plus 15 minutes, 22:28:20. Its own answer is still
  // the one for a wrong password; the lock shows from the next attempt on.
  EXPECT_EQ(failures(), "5|2023-11-14T22:28:20+00:00");
  EXPECT_EQ(audit().back(), "system|login_failed|user|u-alice|wrong password, ip=198.51.100.7, attempt=5");
  // Each failure counts against the address and the user name.
  EXPECT_EQ(limiter.attempts["198.51.100.7"], 5);
  EXPECT_EQ(limiter.attempts["user:alice"], 5);

  // While locked even the right password is refused, and nothing is counted.
  clock.set(kStart + seconds(899));
  // 899 seconds is one short of the 900 that the lock lasts.
  EXPECT_EQ(refusal([&] { login("secret-1"); }), "AuthFailed:error.auth.rate_limited");
  EXPECT_EQ(audit().back(), "system|login_blocked|user|u-alice|account locked");
  EXPECT_EQ(limiter.attempts["user:alice"], 5);
  // The lock end has not moved, so trying again while locked does not prolong the wait.
  EXPECT_EQ(failures(), "5|2023-11-14T22:28:20+00:00");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);

  // After the lock the right password opens a session and clears counter, lock and limiter keys.
  clock.set(kStart + seconds(901));
  // One second past the lock end, 901 seconds after the start.
  const auto done = login("secret-1");
  ASSERT_TRUE(done.user);
  EXPECT_EQ(done.user->id, "u-alice");
  EXPECT_EQ(done.user->companies, (std::vector<std::string>{"default"}));
  EXPECT_EQ(done.user->groups, (std::vector<std::string>{"Boekhouder"}));
  EXPECT_EQ(failures(), "0|-");
  EXPECT_EQ(limiter.resets, (std::set<std::string>{"198.51.100.7", "user:alice"}));
  EXPECT_EQ(access::current_session_user(db.storage, done.session_id), "u-alice");
  EXPECT_EQ(audit().back(), "system|login|user|u-alice|alice, ip=198.51.100.7");
  EXPECT_TRUE(limiter.held.empty());  // every attempt was let go as it ended
}

TEST_F(Login, ALoginThatChangesNothingWritesNothingToTheAccount) {
  // The trigger adds a row for each update of a user, even one that writes the same values, so a
  // count of zero proves that no update ran.
  execute("CREATE TABLE account_writes (user_id TEXT)");
  execute("CREATE TRIGGER count_account_writes AFTER UPDATE ON users BEGIN "
          "INSERT INTO account_writes VALUES (NEW.id); END");
  login("secret-1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_writes"), 0);
  EXPECT_EQ(refusal([&] { login("wrong"); }), "AuthFailed:error.auth.invalid_credentials");
  login("secret-1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_writes"), 2);  // the failure counted, then cleared
  EXPECT_EQ(failures(), "0|-");
}

TEST_F(Login, AnUnknownUserCountsOnlyAgainstTheLimiter) {
  // The answer equals the one for a wrong password, so it does not tell whether the name exists;
  // only the audit line says "unknown user".
  EXPECT_EQ(refusal([&] { login("x", "nobody"); }), "AuthFailed:error.auth.invalid_credentials");
  EXPECT_EQ(limiter.attempts["user:nobody"], 1);
  EXPECT_EQ(audit(), (std::vector<std::string>{"system|login_failed|user|nobody|unknown user, ip=198.51.100.7"}));
  EXPECT_EQ(failures(), "0|-");
}

TEST_F(Login, ALimitedAddressOrNameIsRefusedBeforeThePasswordIsRead) {
  limiter.limited = {"198.51.100.7"};
  // The kind is RateLimited here, whereas a locked account gives AuthFailed with the same text.
  EXPECT_EQ(refusal([&] { login("secret-1"); }), "RateLimited:error.auth.rate_limited");
  limiter.limited = {"user:alice"};
  EXPECT_EQ(refusal([&] { login("secret-1"); }), "RateLimited:error.auth.rate_limited");
  EXPECT_EQ(audit(), (std::vector<std::string>{"system|login_blocked|ip|198.51.100.7|rate limited",
                                               "system|login_blocked|user|alice|rate limited"}));
  // A refusal by the limiter is not itself counted as another attempt.
  EXPECT_TRUE(limiter.attempts.empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
}

TEST_F(Login, WithTwoFactorLoginTheSessionWaitsForTheCode) {
  execute("UPDATE users SET totp_enabled = 1 WHERE id = 'u-alice'");
  const auto done = login("secret-1");
  EXPECT_FALSE(done.user);
  // The session row exists but is unverified, so it yields no current user until the code has been
  // given.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE verified = 0"), 1);
  EXPECT_EQ(access::current_session_user(db.storage, done.session_id), std::nullopt);
  EXPECT_EQ(audit().back(), "system|login_2fa_pending|user|u-alice|alice, ip=198.51.100.7");
}

TEST_F(Login, ADeactivatedAccountIsRefusedAfterItsPasswordCheckIsDue) {
  add_user("gone", "secret-2", false);
  // The password is the right one, so the refusal comes from the state of the account.
  EXPECT_EQ(refusal([&] { login("secret-2", "gone"); }), "AuthFailed:error.auth.account_deactivated");
  // No guess at a password: nothing counted, nothing held.
  EXPECT_TRUE(limiter.attempts.empty());
  EXPECT_TRUE(limiter.held.empty());
}

}  // namespace
}  // namespace brevanto::testing
