/*
 * Tests the password login by what an attempt leaves behind: the reply, the failure count and lock
 * in the users row, the audit log and the sessions table. Two guards act on wrong passwords, a
 * limiter with one key for the address and one for the user name, and a lock stored with the
 * account. Tests reset the limiter's keys or send from another peer address to see one guard
 * without the other. Which address counts is decided by client_ip, which the first test calls
 * directly, without a server. Tests that depend on exact times fix the clock before start().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include "access/password.h"
#include "api/routes/auth/identity.h"
#include "auth_routes_stack.h"
#include "fixtures.h"
#include "settings/settings.h"
#include "core/clock.h"
#include "support/session_rows.h"

namespace brevanto::testing {
namespace {

using std::chrono::hours;
using std::chrono::seconds;

// Alice is active, has groups in two companies and is linked to acme only; gone has a valid
// password but a deactivated account. The pool options are a parameter so that a derived fixture
// can choose other waits.
class Login : public AuthRoutes {
 protected:
  explicit Login(storage::PoolOptions options = fast_pool_options()) : AuthRoutes(options) {
    add_user("alice", "secret-1");
    join("alice", "default", "Admin");
    join("alice", "acme", "Boekhouder");
    link_company(db.storage, user_id("alice"), "acme");
    add_user("gone", "secret-2", false);
  }
  HttpResponse try_login(const std::string& username, const std::string& password, const HeaderList& headers = {}) {
    return post("/api/v1/auth/login", {{"username", username}, {"password", password}}, headers);
  }
  // Orders by rowid, so the row written last is found even when several carry the same time.
  // Details may be NULL, which would turn the whole joined string into NULL without the COALESCE.
  // An empty table gives "none".
  std::string last_audit() const {
    return text("SELECT action || '|' || entity_type || '|' || entity_id || '|' || COALESCE(details, '') "
                "FROM audit_log ORDER BY rowid DESC LIMIT 1")
        .value_or("none");
  }
};

TEST(ClientIp, ForwardingHeadersCountOnlyFromATrustedProxy) {
  struct Case {
    const char* peer;
    api::Headers headers;
    const char* expected;
  };
  // The spaces and the entry that is no address are deliberate: neither may keep the other entries
  // from being recognised.
  const char* trusted = " 127.0.0.1, ::1 ,10.0.0.5,no-address";
  const Case cases[] = {
      // The right-most entry that is no trusted proxy; what lies left of it the client wrote.
      {"127.0.0.1", {{"X-Forwarded-For", "10.1.1.1, 203.0.113.77"}}, "203.0.113.77"},
      {"127.0.0.1", {{"X-Forwarded-For", "203.0.113.7, 10.0.0.5"}}, "203.0.113.7"},
      {"127.0.0.1", {{"X-Forwarded-For", "198.51.100.1"}, {"x-forwarded-for", "203.0.113.5, 10.0.0.5"}}, "203.0.113.5"},
      {"::1", {{"X-Forwarded-For", " , 10.0.0.5"}, {"X-Real-IP", " 198.51.100.2 "}}, "198.51.100.2"},
      {"::ffff:127.0.0.1", {{"X-Real-IP", "198.51.100.2"}}, "198.51.100.2"},
      {"::ffff:10.0.0.5", {{"X-Forwarded-For", "2001:db8::7"}}, "2001:db8::7"},
      {"127.0.0.1", {}, "127.0.0.1"},
      {"127.0.0.1", {{"X-Forwarded-For", "evil, unknown"}}, "127.0.0.1"},
      {"127.0.0.2", {{"X-Forwarded-For", "203.0.113.7"}}, "127.0.0.2"},
      {"203.0.113.9", {{"X-Forwarded-For", "127.0.0.1"}, {"X-Real-IP", "127.0.0.1"}}, "203.0.113.9"},
      {"10.1.2.3", {}, "10.1.2.3"},
      {"", {{"X-Forwarded-For", "127.0.0.1"}}, "unknown"},
  };
  for (const auto& c : cases) {
    api::Request request;
    request.peer_address = c.peer;
    request.headers = c.headers;
    EXPECT_EQ(api::client_ip(request, trusted), c.expected) << c.peer << " " << c.expected;
  }
  // No proxy is trusted unless the installation names it, not even one on this machine.
  api::Request request;
  request.peer_address = "127.0.0.1";
  request.headers = {{"X-Forwarded-For", "203.0.113.7"}, {"X-Real-IP", "203.0.113.8"}};
  EXPECT_EQ(api::client_ip(request, ""), "127.0.0.1");
}

TEST_F(Login, OpensAFullSessionAndRecordsIt) {
  start();
  auto reply = try_login("alice", "secret-1");
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json body = body_of(reply);
  const std::string session = body["session_id"];
  EXPECT_EQ(session.size(), 36u);
  EXPECT_EQ(reply.body, R"({"status":"ok","session_id":")" + session +
                            R"(","user":{"id":"u-alice","username":"alice","display_name":"Name of alice",)"
                            R"("groups":["Admin","Boekhouder"],"companies":["acme"],"locale":"nl-NL"}})");
  EXPECT_EQ(last_audit(), "login|user|u-alice|alice, ip=127.0.0.1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE verified = 1"), 1);
  EXPECT_EQ(client().get("/api/v1/auth/me", with_session(session)).status, 200);
}

TEST_F(Login, RefusalsShareAnswersAndLeaveTraces) {
  start();
  struct Case {
    const char* username;
    const char* password;
    int status;
    const char* error;
    const char* audit;
  };
  // User names are case-sensitive, so "Alice" is unknown. An unknown user is logged under the name
  // that was typed, a known one under the user id and with the attempt number. The deactivated
  // account gets the same answer for a right and a wrong password. The limiter lets five failures
  // from one address through, so a sixth case here could be answered with 429 instead.
  const Case cases[] = {
      {"nobody", "x", 401, "error.auth.invalid_credentials / error.auth.invalid_credentials",
       "login_failed|user|nobody|unknown user, ip=127.0.0.1"},
      {"Alice", "secret-1", 401, "error.auth.invalid_credentials / error.auth.invalid_credentials",
       "login_failed|user|Alice|unknown user, ip=127.0.0.1"},
      {"alice", "wrong", 401, "error.auth.invalid_credentials / error.auth.invalid_credentials",
       "login_failed|user|u-alice|wrong password, ip=127.0.0.1, attempt=1"},
      {"gone", "secret-2", 401, "error.auth.account_deactivated / error.auth.account_deactivated", nullptr},
      {"gone", "wrong", 401, "error.auth.account_deactivated / error.auth.account_deactivated", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.username) + "/" + c.password);
    const auto before = count("SELECT COUNT(*) FROM audit_log");
    auto reply = try_login(c.username, c.password);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(error_of(reply), c.error);
    // A null audit text means that the attempt must not write a row at all, which the count taken
    // before it shows.
    if (c.audit != nullptr) {
      EXPECT_EQ(last_audit(), c.audit);
    } else {
      EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), before);
    }
  }
  EXPECT_EQ(count("SELECT failed_login_attempts FROM users WHERE id = 'u-gone'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
}

TEST_F(Login, TheSixthAttemptInTheWindowIsRefusedEvenWithTheRightPassword) {
  start();
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(error_of(try_login("alice", "wrong")), "error.auth.invalid_credentials / error.auth.invalid_credentials");
  EXPECT_EQ(count("SELECT failed_login_attempts FROM users WHERE id = 'u-alice'"), 5);
  // Both keys are full now. The audit row names the address, so that key is the one reported when
  // both would refuse.
  auto refused = try_login("alice", "secret-1");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(error_of(refused), "error.rate_limited / error.auth.rate_limited");
  EXPECT_EQ(last_audit(), "login_blocked|ip|127.0.0.1|rate limited");
  // Another address still meets the user-name key.
  auto by_name =
      handle_from("198.51.100.1", "POST", "/api/v1/auth/login", R"({"username":"alice","password":"secret-1"})");
  // The new address has no failures of its own, so the refusal can only come from the key for
  // alice.
  EXPECT_EQ(by_name.status, 429);
  EXPECT_EQ(last_audit(), "login_blocked|user|alice|rate limited");
}

TEST_F(Login, ABurstOfWrongPasswordsSentAtOnceGetsFiveChecksAndLocksTheAccount) {
  start();
  constexpr int kBurst = 20;
  // Sized before the threads start: each thread writes only its own element, so no lock is needed.
  // The index is captured by value because the loop goes on changing it.
  std::vector<int> statuses(kBurst);
  std::vector<std::thread> senders;
  for (int i = 0; i < kBurst; ++i) {
    senders.emplace_back([&, i] { statuses[i] = try_login("alice", "wrong-" + std::to_string(i)).status; });
  }
  for (auto& sender : senders) sender.join();
  // Of the 20 requests 5 reach the password check and 15 are turned away, however the threads
  // interleave.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 5);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), kBurst - 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_failed'"), 5);
  EXPECT_EQ(count("SELECT failed_login_attempts FROM users WHERE id = 'u-alice'"), 5);
  // If two failures had read the same count, one number would appear twice and attempt=5 would be
  // missing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE details LIKE '%, attempt=5'"), 1);
  // Locked, not only limited: with the limiter's keys gone the right password is still refused.
  limiter->reset("127.0.0.1");
  limiter->reset("user:alice");
  // This error begins with error.auth.rate_limited, where the limiter's begins with
  // error.rate_limited. That is how the tests tell the lock from the limiter.
  EXPECT_EQ(error_of(try_login("alice", "secret-1")), "error.auth.rate_limited / error.auth.rate_limited");
  EXPECT_EQ(last_audit(), "login_blocked|user|u-alice|account locked");
}

class LoginsAtOnce : public Login {
 protected:
  LoginsAtOnce() : Login(storage::PoolOptions{}) {}  // the server's own waits
  // The statuses of eight logins sent at once, the i-th as user(i).
  std::vector<int> eight_at_once(const std::function<std::string(int)>& user) {
    // One slot per thread, read only after all of them have been joined.
    std::vector<int> statuses(8);
    std::vector<std::thread> senders;
    for (int i = 0; i < 8; ++i) {
      senders.emplace_back([&, i] { statuses[i] = try_login(user(i), "team-secret").status; });
    }
    for (auto& sender : senders) sender.join();
    return statuses;
  }
};

// Colleagues behind one address who log in at the same moment are all let in, and so is one
// who logs in from eight tabs: a right password waits for the checks in flight rather than being
// refused for them, while wrong passwords still count.
TEST_F(LoginsAtOnce, RightPasswordsFromOneAddressAreNeverRefusedForEachOther) {
  for (int i = 0; i < 8; ++i) add_user("colleague" + std::to_string(i), "unused");
  {
    // A password check at its real cost, so that the eight overlap.
    auto conn = db.storage.acquire();
    // One hash serves all eight, so they share the password "team-secret". The LIKE pattern leaves
    // alice's password as it was.
    storage::execute(*conn, "UPDATE users SET password_hash = ?1 WHERE username LIKE 'colleague%'",
                     access::hash_password("team-secret"));
  }
  start();
  const std::vector<int> all_in(8, 200);
  EXPECT_EQ(eight_at_once([](int i) { return "colleague" + std::to_string(i); }), all_in);
  // Now the name key is shared as well as the address key, and eight correct logins must still not
  // count against each other.
  EXPECT_EQ(eight_at_once([](int) { return std::string("colleague0"); }), all_in);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'login_blocked'"), 0);
  // Two rounds of eight.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'login'"), 16);

  // The failures are all on colleague1, so colleague2 is refused for the shared address and not
  // for the name. That the five themselves get 401 shows that the sixteen logins before them left
  // nothing on the address key.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(try_login("colleague1", "wrong").status, 401) << i;
  auto refused = try_login("colleague2", "team-secret");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(error_of(refused), "error.rate_limited / error.auth.rate_limited");
  EXPECT_EQ(last_audit(), "login_blocked|ip|127.0.0.1|rate limited");
}

TEST_F(Login, FiveFailuresLockTheAccountUntilTheLockRunsOut) {
  core::FixedClock clock(core::Timestamp(seconds(1'700'000'000)));
  start();
  for (int i = 1; i <= 5; ++i) try_login("alice", "wrong");
  // The lock lasts 900 seconds from the fifth failure: 22:13:20 plus 15 minutes is 22:28:20.
  EXPECT_EQ(text("SELECT locked_until FROM users WHERE id = 'u-alice'"), "2023-11-14T22:28:20+00:00");
  limiter->reset("127.0.0.1");  // the limiter's window is another guard; the lock holds without it
  limiter->reset("user:alice");
  auto locked = try_login("alice", "secret-1");
  EXPECT_EQ(locked.status, 401);
  EXPECT_EQ(error_of(locked), "error.auth.rate_limited / error.auth.rate_limited");
  EXPECT_EQ(last_audit(), "login_blocked|user|u-alice|account locked");

  // One second before the end the lock still holds. The refused tries do not extend it, because
  // two seconds later, 901 after the start, a password is checked again.
  clock.advance(seconds(899));
  EXPECT_EQ(try_login("alice", "secret-1").status, 401);
  clock.advance(seconds(2));  // the lock and the limiter's window have both run out
  // A wrong password after the lock ran out locks again at once: the count goes on.
  EXPECT_EQ(error_of(try_login("alice", "wrong")), "error.auth.invalid_credentials / error.auth.invalid_credentials");
  // The end of the lock does not set the count back to zero, so this failure is the sixth and puts
  // a new 900-second lock in place. The right password is then refused until another 901 seconds
  // have gone by.
  EXPECT_EQ(count("SELECT failed_login_attempts FROM users WHERE id = 'u-alice'"), 6);
  EXPECT_EQ(try_login("alice", "secret-1").status, 401);
  clock.advance(seconds(901));
  EXPECT_EQ(try_login("alice", "secret-1").status, 200);
  // Only a successful login clears the count and the lock.
  EXPECT_EQ(count("SELECT failed_login_attempts FROM users WHERE id = 'u-alice'"), 0);
  EXPECT_EQ(text("SELECT locked_until FROM users WHERE id = 'u-alice'"), std::nullopt);
}

TEST_F(Login, ASuccessClearsBothLimiterKeys) {
  start();
  // Four failures stay just under the limit of five. Had the success in between not cleared the
  // keys, the first failure of the second round would be the fifth and the final login would be
  // refused.
  for (int i = 0; i < 4; ++i) try_login("alice", "wrong");
  login("alice", "secret-1");
  for (int i = 0; i < 4; ++i) try_login("alice", "wrong");
  EXPECT_EQ(try_login("alice", "secret-1").status, 200);
}

TEST_F(Login, RemotePeersCannotChooseTheirLimiterBucket) {
  start();
  // Through a remote peer the forwarding headers are not believed: every guess lands on the
  // peer's own key, whatever address it claims.
  for (int i = 0; i < 5; ++i) {
    // The user name changes on each round, so no name key fills up and the address is the only
    // thing the attempts have in common.
    auto reply = handle_from("203.0.113.9", "POST", "/api/v1/auth/login",
                             R"({"username":"nobody)" + std::to_string(i) + R"(","password":"x"})",
                             {{"X-Forwarded-For", "198.51.100." + std::to_string(i)}});
    EXPECT_EQ(reply.status, 401);
  }
  EXPECT_EQ(last_audit(), "login_failed|user|nobody4|unknown user, ip=203.0.113.9");
  // Alice has no failures on her name, so even her right password is refused purely because of the
  // peer's key.
  auto refused = handle_from("203.0.113.9", "POST", "/api/v1/auth/login", R"({"username":"alice","password":"secret-1"})",
                             {{"X-Forwarded-For", "198.51.100.200"}});
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(last_audit(), "login_blocked|ip|203.0.113.9|rate limited");
}

TEST_F(Login, TheLimiterBelievesForwardingHeadersOnlyFromTrustedProxies) {
  start();
  // A different number gives a different user name, which keeps the name keys empty and leaves the
  // address as the only possible cause of a 429.
  const auto guess = [&](int i, const std::string& forwarded) {
    return try_login("nobody" + std::to_string(i), "x", {{"X-Forwarded-For", forwarded}});
  };
  // By default nobody is trusted: whatever the client writes, its guesses count on its address.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(guess(i, "10.1.1." + std::to_string(i) + ", 203.0.113." + std::to_string(i)).status, 401);
  }
  // Six different claimed addresses, but the sixth guess is refused because all of them were
  // counted on 127.0.0.1.
  EXPECT_EQ(guess(5, "10.1.1.5, 203.0.113.5").status, 429);
  EXPECT_EQ(last_audit(), "login_blocked|ip|127.0.0.1|rate limited");

  // Behind a proxy on this machine that the installation names, the address the proxy saw
  // counts; what the client put in front of it does not.
  storage::execute(*db.storage.acquire(), "INSERT INTO settings (company_id, key, value) VALUES ('default', ?1, ?2)",
                   std::string(settings::kTrustedProxiesSetting), std::string("127.0.0.1, ::1"));
  // The setting was written while the server runs and applies from the next request. Clearing the
  // old key rules out the earlier guesses as the cause of what follows.
  limiter->reset("127.0.0.1");
  for (int i = 0; i < 5; ++i) EXPECT_EQ(guess(10 + i, "10.1.1." + std::to_string(i) + ", 203.0.113.77").status, 401);
  EXPECT_EQ(guess(15, "10.9.9.9, 203.0.113.77").status, 429);
  EXPECT_EQ(last_audit(), "login_blocked|ip|203.0.113.77|rate limited");
  EXPECT_EQ(guess(16, "203.0.113.77, 203.0.113.78").status, 401);
  EXPECT_EQ(last_audit(), "login_failed|user|nobody16|unknown user, ip=203.0.113.78");
}

// Which user names exist cannot be read off the clock. Medians of alternating attempts, so that
// whatever else the machine does weighs on both alike, with a margin of a factor two.
TEST_F(Login, AnUnknownNameTakesAsLongAsAWrongPassword) {
  storage::execute(*db.storage.acquire(), "UPDATE users SET password_hash = ?1 WHERE id = 'u-alice'",
                   access::hash_password("secret-1"));  // made as every real password's hash is
  start();
  // Times one refused login in milliseconds, on a steady clock that changes to the system time
  // cannot disturb. The 401 check makes sure that no attempt was cut short by the limiter with a
  // 429.
  const auto timed = [&](const std::string& peer, const std::string& body) {
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(handle_from(peer, "POST", "/api/v1/auth/login", body).status, 401);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  };
  std::vector<double> unknown, wrong;
  // Runs 21 rounds and keeps 20, because the first one only warms up. The addresses end in 1 to
  // 21, from a different range for each kind of attempt.
  for (int i = 0; i <= 20; ++i) {
    // A fresh address each time and a cleared account keep the limiter and the lock out of it.
    const std::string n = std::to_string(i + 1);
    const double u = timed("198.51.100." + n, R"({"username":"nobody)" + n + R"(","password":"secret-1"})");
    limiter->reset("user:alice");
    storage::execute(*db.storage.acquire(), "UPDATE users SET failed_login_attempts = 0 WHERE id = 'u-alice'");
    const double w = timed("203.0.113." + n, R"({"username":"alice","password":"wrong-1"})");
    if (i == 0) continue;  // warming up
    unknown.push_back(u);
    wrong.push_back(w);
  }
  // Takes its vector by value because nth_element reorders it. With 20 samples it returns the
  // element at index 10, the upper of the two middle ones, without averaging.
  const auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double u = median(unknown);
  const double w = median(wrong);
  // With a median of 40 ms for a wrong password, for example, an unknown name must take more than
  // 20 and less than 80 ms.
  EXPECT_GT(u, w / 2) << "unknown " << u << " ms, wrong password " << w << " ms";
  EXPECT_LT(u, w * 2) << "unknown " << u << " ms, wrong password " << w << " ms";
}

TEST_F(Login, AnUnreadableStoredHashIsNotAWrongPassword) {
  start();
  {
    auto conn = db.storage.acquire();
    storage::execute(*conn, "UPDATE users SET password_hash = 'plain' WHERE id = 'u-alice'");
  }
  // The typed password equals the stored text, but that text is not a PHC string and is never
  // compared as plain text. The failure is reported as an error of its own and leaves the
  // account's count at 0.
  auto reply = try_login("alice", "plain");
  EXPECT_EQ(reply.status, 401);
  EXPECT_EQ(error_of(reply), "error.auth_failed / Password verification failed: not a PHC string");
  EXPECT_EQ(count("SELECT failed_login_attempts FROM users WHERE id = 'u-alice'"), 0);
}

TEST_F(Login, SessionDurationSetting) {
  core::FixedClock clock(core::Timestamp(seconds(1'700'000'000)));  // 2023-11-14T22:13:20Z
  start();
  // "48" adds two days and "+12" is read as 12 hours. Text that is no number, an empty value, a
  // leading space and a number that is too large all fall back to 24 hours. "-1" is accepted as it
  // stands and gives a session that ended an hour before it was opened.
  const std::pair<const char*, const char*> cases[] = {
      {"48", "2023-11-16T22:13:20+00:00"}, {"+12", "2023-11-15T10:13:20+00:00"},
      {"abc", "2023-11-15T22:13:20+00:00"}, {"", "2023-11-15T22:13:20+00:00"},
      {" 48", "2023-11-15T22:13:20+00:00"}, {"99999999999", "2023-11-15T22:13:20+00:00"},
      {"-1", "2023-11-14T21:13:20+00:00"},
  };
  std::string expired;
  for (auto [setting, expires] : cases) {
    {
      auto conn = db.storage.acquire();
      // Replaces the row on each round. The server is not restarted in between, so the setting
      // must be read at each login.
      storage::execute(*conn,
                       "INSERT OR REPLACE INTO settings (company_id, key, value) "
                       "VALUES ('default', 'session_duration_hours', ?1)",
                       setting);
    }
    const std::string session = login("alice", "secret-1");
    // The row is looked up through session_row_id(), not by the id that the client holds.
    EXPECT_EQ(text("SELECT expires_at FROM sessions WHERE id = '" + session_row_id(session) + "'"), expires)
        << setting;
    // Wrapped in a string_view because comparing two const char* with == would compare the
    // pointers and not the text.
    if (std::string_view(setting) == "-1") expired = session;
  }
  // A session born expired is refused by the authentication layer.
  EXPECT_EQ(client().get("/api/v1/auth/me", with_session(expired)).status, 401);
}

TEST_F(Login, ASecondFactorMakesThePendingSessionOnly) {
  start();
  {
    auto conn = db.storage.acquire();
    storage::execute(*conn, "UPDATE users SET totp_enabled = 1, totp_secret = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ'");
  }
  auto reply = try_login("alice", "secret-1");
  ASSERT_EQ(reply.status, 200);
  Json body = body_of(reply);
  const std::string session = body["session_id"];
  // The reply has a session id but no user object: the password alone reveals nothing about the
  // account yet.
  EXPECT_EQ(reply.body,
            R"({"status":"requires_2fa","session_id":")" + session + R"(","message":"TOTP verification required"})");
  // The session exists with verified = 0, and the request to /me below shows that such a session
  // is refused like a missing one until the code is given.
  EXPECT_EQ(count("SELECT verified FROM sessions WHERE id = '" + session_row_id(session) + "'"), 0);
  EXPECT_EQ(last_audit(), "login_2fa_pending|user|u-alice|alice, ip=127.0.0.1");
  auto me = client().get("/api/v1/auth/me", with_session(session));
  EXPECT_EQ(me.status, 401);
  EXPECT_EQ(me.body, "");
}

TEST_F(Login, BodiesOfTheWrongShapeAreRefusedBeforeTheHandler) {
  start();
  auto missing = client().post_json("/api/v1/auth/login", R"({"username":"alice"})");
  EXPECT_EQ(missing.status, 422);
  // rfind with position 0 tests only whether the body starts with this text, so whatever follows
  // the field name is left open.
  EXPECT_EQ(missing.body.rfind("Failed to deserialize the JSON body into the target type: missing field `password`", 0),
            0u)
      << missing.body;
  // The body is broken JSON as well, so the 415 shows that the content type is checked before the
  // body is parsed.
  EXPECT_EQ(client().post_json("/api/v1/auth/login", "{", {{"Content-Type", "text/plain"}}).status, 415);
  // Neither request left an audit row, not even a login_failed one, which shows that the login
  // handler never ran.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 0);
}

}  // namespace
}  // namespace brevanto::testing
