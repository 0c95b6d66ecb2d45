/*
 * Drives the two-factor routes over HTTP against a seeded database: set-up, verification, the
 * second step of a login, disabling, and an administrator's reset. A password login by a user
 * whose factor is on returns a pending session, and a code posted with that session's id turns the
 * same row into a verified one. The tests compute the expected codes from the secret and
 * core::now(), so most of them install a FixedClock to keep test and server in the same time step.
 * Rows that a test needs in place beforehand are written before start(); afterwards the replies
 * are compared with the users, sessions and audit_log tables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "access/encoding.h"
#include "access/totp.h"
#include "auth_routes_stack.h"
#include "core/clock.h"
#include "fixtures.h"
#include "integrations/crypto.h"
#include "support/session_rows.h"

namespace brevanto::testing {
namespace {

using std::chrono::seconds;

const std::string kRfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // base32 of "12345678901234567890"

// The code of a base32 secret at the fixed clock's current step.
std::string code_now(const std::string& secret) {
  // A code belongs to a step of 30 seconds, counted from the epoch by integer division: second 59
  // gives 59 / 30 = step 1, and 1,700,000,000 gives step 56,666,666, twenty seconds into it. The
  // secret must be valid base32, because the decoded result is dereferenced unchecked.
  const auto now = std::chrono::floor<seconds>(core::now().time_since_epoch()).count();
  return access::totp_code(*access::base32_decode(secret), static_cast<std::uint64_t>(now / 30));
}

// What zbarimg reads from the image of a data URL.
std::string scan_qr(const std::string& data_url, const TempDir& dir) {
  // Failures come back as text instead of an empty string, so the comparison in the calling test
  // prints the reason.
  const std::string prefix = "data:image/png;base64,";
  if (data_url.rfind(prefix, 0) != 0) return "not a PNG data URL";
  const integrations::Bytes png = integrations::base64_decode(data_url.substr(prefix.size()));
  const auto file = dir.file("qr.png");
  // The stream is a temporary, destroyed at the end of this statement, so the image is flushed and
  // closed before zbarimg opens it.
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                               static_cast<std::streamsize>(png.size()));
  // With --raw the tool prints the bare content without a symbol type in front, which lets the
  // caller compare it with the URI directly.
  FILE* pipe = popen(("zbarimg --raw -q '" + file.string() + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return "zbarimg did not start";
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  // The output is read to its end before pclose, which waits for the tool and returns its exit
  // status. Trailing newlines come from the tool and are cut off, since the URI has none.
  const int status = pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return status == 0 ? out : "zbarimg failed (" + std::to_string(status) + "): " + out;
}

// Every test starts with alice as a member of one group and linked to one company, her second
// factor still off. The constructor does not start the server: a test calls start() itself, after
// it has changed rows or fixed the clock.
class TwoFactor : public AuthRoutes {
 protected:
  TwoFactor() {
    add_user("alice", "secret-1");
    join("alice", "acme", "Boekhouder");
    link_company(db.storage, user_id("alice"), "acme");
  }
  void set(const std::string& sql) {
    auto conn = db.storage.acquire();
    storage::execute(*conn, sql);
  }
  // For the routes that act on a logged-in user, who is named by the session header. The second
  // step goes through second_step instead, which sends the session id in the body and no header.
  HttpResponse call(const std::string& path, const Json& body, const std::string& session) {
    return post("/api/v1/auth/totp/" + path, body, with_session(session));
  }
  // A pending session of alice, whose second factor must be on.
  std::string pending_login() {
    // The check is an EXPECT because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a string.
    auto reply = post("/api/v1/auth/login", {{"username", "alice"}, {"password", "secret-1"}});
    EXPECT_EQ(body_of(reply)["status"], "requires_2fa") << reply.body;
    return body_of(reply)["session_id"];
  }
  HttpResponse second_step(const std::string& session, const std::string& code) {
    return post("/api/v1/auth/totp/login", {{"session_id", session}, {"code", code}});
  }
  // Set-up and verification by a logged-in alice; the secret.
  std::string enable(const std::string& session) {
    // Set-up alone leaves the factor off, so the code derived from the returned secret has to be
    // sent back through verify. The session stays usable for further calls.
    const std::string secret = body_of(call("setup", Json::object(), session))["secret"];
    EXPECT_EQ(call("verify", {{"code", code_now(secret)}}, session).status, 200);
    return secret;
  }
  std::int64_t audits(const std::string& action) {
    return count("SELECT COUNT(*) FROM audit_log WHERE action = '" + action + "'");
  }
  TempDir scratch;
};

TEST_F(TwoFactor, SetUpShowsTheSecretAsTextUriAndScannableImage) {
  start();
  const std::string session = login("alice", "secret-1");
  auto reply = call("setup", Json::object(), session);
  ASSERT_EQ(reply.status, 200) << reply.body;
  Json body = body_of(reply);
  const std::string secret = body["secret"];
  // 32 base32 characters of 5 bits each make 160 bits, or 20 bytes, as long as the decoded
  // kRfcSecret.
  EXPECT_EQ(secret.size(), 32u);
  EXPECT_EQ(body["qr_uri"], "otpauth://totp/Brevanto:alice?secret=" + secret + "&issuer=Brevanto");
  // Decoding the picture proves that a phone would read the same URI as the one given in text;
  // comparing image bytes would tie the test to one encoder.
  EXPECT_EQ(scan_qr(body["qr_image"], scratch), body["qr_uri"]);
  EXPECT_EQ(body["message"], "Scan the QR code with your authenticator app and enter the code to activate 2FA.");
  // Sorted by name, "message" would come first, so this holds only if the reply keeps the keys in
  // the order in which they were written.
  EXPECT_EQ(body.begin().key(), "status");

  // Stored encrypted, and not yet on.
  const std::string stored = *text("SELECT totp_secret FROM users WHERE id = 'u-alice'");
  // rfind with position 0 can match only at the start, so this is a prefix test. The next check
  // makes sure that the readable secret does not follow the prefix.
  EXPECT_EQ(stored.rfind("enc:", 0), 0u);
  EXPECT_EQ(stored.find(secret), std::string::npos);
  EXPECT_EQ(count("SELECT totp_enabled FROM users WHERE id = 'u-alice'"), 0);
  EXPECT_EQ(audits("totp_setup_started"), 1);
}

TEST_F(TwoFactor, VerificationTurnsItOnOnlyWithTheRightCode) {
  core::FixedClock clock(core::Timestamp(seconds(1'700'000'000)));
  start();
  const std::string session = login("alice", "secret-1");
  // Before any set-up there is no secret to check against, so the answer is 400 for a missing
  // configuration and not 401 for a wrong code.
  auto early = call("verify", {{"code", "123456"}}, session);
  EXPECT_EQ(early.status, 400);
  EXPECT_EQ(error_of(early), "error.auth.totp_not_configured / error.auth.totp_not_configured");

  // Two set-ups in a row, neither verified: each draws a new secret, and the later one overwrites
  // the earlier.
  const std::string first = body_of(call("setup", Json::object(), session))["secret"];
  const std::string second = body_of(call("setup", Json::object(), session))["secret"];
  EXPECT_NE(first, second);
  auto stale = call("verify", {{"code", code_now(first)}}, session);  // the second set-up replaced the first
  EXPECT_EQ(stale.status, 401);
  EXPECT_EQ(error_of(stale), "error.auth.invalid_totp / error.auth.invalid_totp");
  // A refused code must leave the factor off and write no activation to the audit log; otherwise
  // alice would be locked behind a secret that her app may not hold.
  EXPECT_EQ(count("SELECT totp_enabled FROM users WHERE id = 'u-alice'"), 0);
  EXPECT_EQ(audits("totp_enabled"), 0);

  auto ok = call("verify", {{"code", code_now(second)}}, session);
  EXPECT_EQ(ok.body, R"({"status":"ok","message":"Two-factor authentication has been activated."})");
  EXPECT_EQ(count("SELECT totp_enabled FROM users WHERE id = 'u-alice'"), 1);
  EXPECT_EQ(audits("totp_enabled"), 1);
}

TEST_F(TwoFactor, SecondStepWithTheRfc6238Vectors) {
  set("UPDATE users SET totp_enabled = 1, totp_secret = '" + kRfcSecret + "'");  // an older, unencrypted secret
  // The clock starts at the first vector and is moved by clock.set in the loop, so that both the
  // pending login and the code check happen at the time the vector belongs to.
  core::FixedClock clock(core::Timestamp(seconds(59)));
  start();
  const std::pair<std::int64_t, const char*> vectors[] = {
      {59, "287082"}, {1111111109, "081804"}, {1111111111, "050471"}, {1234567890, "005924"}, {2000000000, "279037"}};
  // Each time lies in a step of its own, so no code is sent twice. The second and third vectors
  // are two seconds apart but straddle a border: 1111111109 / 30 gives 37037036 and 1111111111 /
  // 30 gives 37037037.
  for (auto [time, code] : vectors) {
    SCOPED_TRACE(time);
    clock.set(core::Timestamp(seconds(time)));
    const std::string session = pending_login();
    // Read before the second step, to be compared with the value afterwards: verification sets the
    // flag on the row but must not lengthen the session's life.
    const auto expires = text("SELECT expires_at FROM sessions WHERE id = '" + session_row_id(session) + "'");
    auto reply = second_step(session, code);
    ASSERT_EQ(reply.status, 200) << reply.body;
    // The reply repeats the id of the pending session. The row is upgraded in place, so the client
    // goes on with the id it already has.
    EXPECT_EQ(reply.body, R"({"status":"ok","session_id":")" + session +
                              R"(","user":{"id":"u-alice","username":"alice","display_name":"Name of alice",)"
                              R"("groups":["Boekhouder"],"companies":["acme"]}})");
    EXPECT_EQ(text("SELECT verified || '|' || expires_at FROM sessions WHERE id = '" + session_row_id(session) +
                   "'"),
              "1|" + *expires);
    // The same id that was pending now passes as a full session on a protected route.
    EXPECT_EQ(client().get("/api/v1/auth/me", with_session(session)).status, 200);
  }
  EXPECT_EQ(audits("login_2fa_verified"), 5);
}

TEST_F(TwoFactor, FailedCodesCountPerSessionAndPerUser) {
  set("UPDATE users SET totp_enabled = 1, totp_secret = '" + kRfcSecret + "'");
  core::FixedClock clock(core::Timestamp(seconds(1'700'000'000)));
  start();
  // The fixed clock keeps all attempts at one instant, so none of them can age out of the
  // limiter's count during the test, and whether "000000" is wrong does not vary from run to run.
  const std::string first = pending_login();
  for (int i = 0; i < 5; ++i) {
    auto wrong = second_step(first, "000000");
    EXPECT_EQ(error_of(wrong), "error.auth.invalid_totp / error.auth.invalid_totp");
  }
  EXPECT_EQ(audits("totp_login_failed"), 5);
  EXPECT_EQ(count("SELECT verified FROM sessions WHERE id = '" + session_row_id(first) + "'"), 0);
  // The code is right this time and still gets 429: the limiter decides before the code is looked
  // at, so a correct guess after five failures gains nothing.
  auto sixth = second_step(first, code_now(kRfcSecret));
  EXPECT_EQ(sixth.status, 429);
  EXPECT_EQ(error_of(sixth), "error.rate_limited / error.auth.rate_limited");

  // The right password again opens a new pending session, but not new guesses at the code.
  const std::string second = pending_login();
  // This session has had no failures of its own; the refusal comes from the count kept for the
  // user.
  EXPECT_EQ(second_step(second, code_now(kRfcSecret)).status, 429);
  // Sixteen minutes take the earlier failures out of the limiter's count. A new pending session
  // and a code of the new step then succeed.
  clock.advance(std::chrono::minutes(16));
  const std::string third = pending_login();
  EXPECT_EQ(second_step(third, code_now(kRfcSecret)).status, 200);
}

// A code may be spent once. The sessions are opened first and the requests sent from parallel
// threads, so that checking the code and marking it as used have to be one indivisible step: if
// two requests could both pass the check before either marked it, more than one session would
// open.
TEST_F(TwoFactor, OneCodeSentAtOnceFromSeveralPendingSessionsOpensOneOfThem) {
  set("UPDATE users SET totp_enabled = 1, totp_secret = '" + kRfcSecret + "'");
  core::FixedClock clock(core::Timestamp(seconds(1'700'000'000)));
  start();
  constexpr int kSessions = 5;  // within the limiter's count, so that only the code decides
  std::vector<std::string> sessions;
  for (int i = 0; i < kSessions; ++i) sessions.push_back(pending_login());
  const std::string code = code_now(kRfcSecret);
  // The vector has its full size before the threads start, and each thread writes its own element,
  // so no lock is needed. The results may be read only after the joins.
  std::vector<int> statuses(kSessions);
  std::vector<std::thread> senders;
  for (int i = 0; i < kSessions; ++i) {
    // The index is captured by value because the loop changes i while the threads run; the rest
    // may go by reference, since it outlives the joins.
    senders.emplace_back([&, i] { statuses[i] = second_step(sessions[i], code).status; });
  }
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
  // The losers get 401, the answer to a wrong code, and not 429: the code was refused because it
  // had been used.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), kSessions - 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE verified = 1"), 1);
}

TEST_F(TwoFactor, ABurstOfWrongCodesOverSeveralSessionsGetsFiveChecks) {
  set("UPDATE users SET totp_enabled = 1, totp_secret = '" + kRfcSecret + "'");
  core::FixedClock clock(core::Timestamp(seconds(1'700'000'000)));
  start();
  // Four pending sessions with five guesses each, all sent at once: the user's key counts them
  // together, whichever session they name.
  std::vector<std::string> sessions;
  for (int i = 0; i < 4; ++i) sessions.push_back(pending_login());
  constexpr int kBurst = 20;
  std::vector<int> statuses(kBurst);
  std::vector<std::thread> senders;
  for (int i = 0; i < kBurst; ++i) {
    // i % 4 deals the guesses out evenly: session 0 gets i = 0, 4, 8, 12 and 16. No session
    // exceeds five by itself, so a count per session alone would let all 20 through.
    senders.emplace_back([&, i] { statuses[i] = second_step(sessions[i % 4], "000000").status; });
  }
  for (auto& sender : senders) sender.join();
  // Exactly five requests reach the code check and the other 15 are stopped before it. Counting
  // after the check, or in a separate step, could let more through when they arrive together.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 5);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), kBurst - 5);
  // Only codes that were really checked are logged as failures; the 15 limited requests add none.
  EXPECT_EQ(audits("totp_login_failed"), 5);
  for (const std::string& session : sessions) {
    // The user's count now blocks even the right code, in whichever of the four sessions it is
    // sent.
    EXPECT_EQ(second_step(session, code_now(kRfcSecret)).status, 429);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE verified = 1"), 0);
}

TEST_F(TwoFactor, ANewSetUpWaitsBesideTheActiveFactorUntilVerified) {
  core::FixedClock clock(core::Timestamp(seconds(1'700'000'000)));
  start();
  const std::string session = login("alice", "secret-1");
  // The factor is now on with this secret. The set-up that follows must keep its own secret apart
  // until it is verified, or abandoning it would lock alice out.
  const std::string active = enable(session);
  const std::string fresh = body_of(call("setup", Json::object(), session))["secret"];
  ASSERT_NE(fresh, active);

  // Abandoned: the authenticator that holds the active secret still logs in.
  clock.advance(seconds(60));
  // Sixty seconds are two steps, so the code of the active secret differs from the one that enable
  // already sent.
  EXPECT_EQ(second_step(pending_login(), code_now(fresh)).status, 401);
  EXPECT_EQ(second_step(pending_login(), code_now(active)).status, 200);

  // Verified: the new secret takes over.
  EXPECT_EQ(call("verify", {{"code", code_now(active)}}, session).status, 401);
  // Verification checks against the waiting secret, which is why the active secret's code was
  // refused just before. Success replaces the active secret.
  EXPECT_EQ(call("verify", {{"code", code_now(fresh)}}, session).status, 200);
  // Another two steps on, so that the login below does not reuse the code just spent on
  // verification.
  clock.advance(seconds(60));
  EXPECT_EQ(second_step(pending_login(), code_now(active)).status, 401);
  EXPECT_EQ(second_step(pending_login(), code_now(fresh)).status, 200);
}

TEST_F(TwoFactor, DisableNeedsThePassword) {
  core::FixedClock clock(core::Timestamp(seconds(1'700'000'000)));
  start();
  const std::string session = login("alice", "secret-1");
  enable(session);
  auto wrong = call("disable", {{"password", "secret-x"}}, session);
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(error_of(wrong), "error.auth.wrong_password / error.auth.wrong_password");
  // A wrong password changes neither column: the factor is still on and its secret still stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE totp_enabled = 1 AND totp_secret IS NOT NULL"), 1);
  for (int i = 0; i < 2; ++i) {  // disabling while off succeeds the same way
    auto ok = call("disable", {{"password", "secret-1"}}, session);
    EXPECT_EQ(ok.body, R"({"status":"ok","message":"Two-factor authentication has been disabled."})");
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE totp_enabled = 0 AND totp_secret IS NULL"), 1);
  // Both rounds of the loop are logged, the one that found the factor already off included.
  EXPECT_EQ(audits("totp_disabled"), 2);
}

TEST_F(TwoFactor, SecondStepRefusals) {
  set("UPDATE users SET totp_enabled = 1, totp_secret = '" + kRfcSecret + "'");
  start();
  auto unknown = second_step("no-such-session", "123456");
  EXPECT_EQ(error_of(unknown), "error.auth.invalid_session / error.auth.invalid_session");

  // Added without the last two arguments, the session is current and verified, so the refusal
  // concerns its state and not the code.
  add_session(db.storage, "s-full", user_id("alice"));
  auto verified = second_step("s-full", "123456");
  EXPECT_EQ(verified.status, 400);
  EXPECT_EQ(error_of(verified), "error.auth.session_already_verified / error.auth.session_already_verified");

  // Expired one second ago and still unverified: expiry is reported before the code is considered.
  add_session(db.storage, "s-old", user_id("alice"), seconds(-1), false);
  EXPECT_EQ(error_of(second_step("s-old", "123456")), "error.auth.session_expired / error.auth.session_expired");

  // Has to come before the update below, because a login yields a pending session only while the
  // factor is on.
  const std::string pending = pending_login();
  set("UPDATE users SET totp_enabled = 0, totp_secret = NULL");  // switched off while the session waited
  auto no_secret = second_step(pending, "123456");
  EXPECT_EQ(no_secret.status, 500);
  EXPECT_EQ(body_of(no_secret)["error_key"], "error.internal");
  // A user without a secret must not slip through the second step: the session stays unverified.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE verified = 0 AND id = '" + session_row_id(pending) + "'"), 1);
}

// A second factor sealed under another installation's key (a database moved without its key
// file) answers what to do, never a 500; an administrator resets it, and the user logs in with
// the password alone to set it up again.
TEST_F(TwoFactor, AnUnreadableSecretAsksForANewSetUpThatAnAdministratorMakesPossible) {
  add_user("admin", "secret-0");
  join("admin", "default", "Admin");
  integrations::MasterKey other{};
  other.fill(0x5a);
  set("UPDATE users SET totp_enabled = 1, totp_secret = '" + integrations::seal_text(other, kRfcSecret) +
      "' WHERE id = 'u-alice'");
  start();
  // The code fits the secret, so the refusal can come only from the stored text that the server's
  // key does not open.
  const HttpResponse refused = second_step(pending_login(), code_now(kRfcSecret));
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(error_of(refused), "error.auth.totp_setup_again / error.auth.totp_setup_again");

  // The post helper covers only POST, so this PUT sets its content type itself. Session and body
  // are parameters, which lets the same request be tried as admin, as pending alice and as full
  // alice.
  const auto reset = [&](const std::string& session, const Json& body) {
    HeaderList headers = with_session(session);
    headers.emplace_back("Content-Type", "application/json");
    return client().send("PUT", "/api/v1/auth/users/reset-totp", headers, body.dump());
  };
  const std::string admin = login("admin", "secret-0");
  EXPECT_EQ(reset(admin, {{"user_id", "u-ghost"}}).status, 404);
  // Opened while the factor is still on, to have a pending session that the reset must end.
  const std::string alice_pending = pending_login();
  EXPECT_EQ(reset(alice_pending, {{"user_id", "u-alice"}}).status, 401);  // a pending session is no session
  const HttpResponse done = reset(admin, {{"user_id", "u-alice"}});
  // Her sessions ended with it, the pending one of the second step too.
  EXPECT_EQ(error_of(second_step(alice_pending, code_now(kRfcSecret))),
            "error.auth.invalid_session / error.auth.invalid_session");
  EXPECT_EQ(done.body, R"({"status":"totp_reset"})");
  // Flag and secret are cleared together. IFNULL is needed because in SQL a concatenation with
  // NULL is itself NULL.
  EXPECT_EQ(text("SELECT totp_enabled || '|' || IFNULL(totp_secret, 'none') FROM users WHERE id = 'u-alice'"), "0|none");
  EXPECT_EQ(text("SELECT details FROM audit_log WHERE action = 'admin_reset_totp' AND entity_id = 'u-alice'"),
            "by admin u-admin");

  const std::string alice = login("alice", "secret-1");  // a full session again, by password alone
  // Now with a full session the refusal is 403: she is known but may not reset others, where her
  // pending session got 401.
  EXPECT_EQ(reset(alice, {{"user_id", "u-admin"}}).status, 403);
  EXPECT_FALSE(enable(alice).empty());
}

TEST_F(TwoFactor, SetUpRefusals) {
  // In an otpauth label the colon separates issuer from account, so a username that contains one
  // cannot be written there unambiguously. Set-up fails, and no secret may remain stored.
  add_user("a:b", "secret-9");
  add_api_key(db.storage, "k1", "alicekey-00000", user_id("alice"), "default");
  start();
  auto colon = call("setup", Json::object(), login("a:b", "secret-9"));
  EXPECT_EQ(colon.status, 500);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE totp_secret IS NOT NULL"), 0);
  // An API key identifies alice but carries no session, which these routes demand. The body holds
  // both a code and a password, so a missing field cannot be the reason for the refusal.
  for (const char* path : {"setup", "verify", "disable"}) {
    auto reply = post(std::string("/api/v1/auth/totp/") + path, {{"code", "1"}, {"password", "p"}},
                      with_key("alicekey-00000"));
    EXPECT_EQ(error_of(reply), "error.auth.invalid_session / error.auth.invalid_session") << path;
  }
  // The missing code is reported before the session is looked up; otherwise the unknown id "x"
  // would give the invalid-session error.
  EXPECT_EQ(post("/api/v1/auth/totp/login", {{"session_id", "x"}}).status, 422);
}

}  // namespace
}  // namespace brevanto::testing
