/*
 * Exercises the password reset flow over HTTP: a user asks for a code by email address, a mail
 * sink inside the test receives it, and the code with a new password changes the login. The
 * fixture's helpers send the requests, and the tests then read the effects back from the sink, the
 * database and the log. Codes are stored and mailed after the answer has gone out, so a test polls
 * until the mail or row is there before it reads it. Attempts are limited per client address, so
 * how many requests a test sends, and from which address, matters.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/sha.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

#include "api/log.h"
#include "api/routes/auth/handlers.h"
#include "auth_routes_stack.h"
#include "core/clock.h"
#include "fixtures.h"
#include "settings/settings.h"
#include "support/smtp_sink.h"

namespace brevanto::testing {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// Fixed so that expiry times can be compared as text: one hour later is 23:13:20, which the first
// test expects in expires_at.
const core::Timestamp kResetStart{seconds(1'700'000'000)};  // 2023-11-14T22:13:20Z
// Known, unknown, inactive and empty addresses must all get this body byte for byte; a difference
// would tell a caller which addresses have an account.
constexpr const char* kForgotAnswer =
    R"({"status":"ok","message":"If the email address is known to us, you will receive a password reset link."})";
constexpr const char* kResetAnswer =
    R"({"status":"ok","message":"Password has been changed successfully. You can now log in."})";

// Lower-case hex, the form the token column is compared with. Each snprintf writes two digits and
// a terminator that the next round overwrites; the last starts at 62 and ends exactly at the 65th
// byte.
std::string reset_sha256_of(const std::string& text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  char hex[2 * SHA256_DIGEST_LENGTH + 1];
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

// Waits up to 15 s for the condition; the codes are issued and mailed off the request thread.
template <class F>
bool eventually(F&& condition) {
  // The steady clock is separate from core::FixedClock, so the wait still runs out in tests that
  // have frozen the application's time.
  const auto deadline = Clock::now() + seconds(15);
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The code is line 7 of the mail.
std::string code_of(const nlohmann::json& mail) {
  std::string body = mail["body"];
  std::size_t at = 0;
  for (int line = 0; line < 6; ++line) at = body.find('\n', at) + 1;
  return body.substr(at, body.find('\n', at) - at);
}

// Holds an active user, alice, and an inactive one, gone. The rows are written in the constructor,
// which gtest runs before SetUp starts the server.
class PasswordReset : public AuthRoutes {
 protected:
  PasswordReset() {
    add_user("alice", "secret-1");
    join("alice", "default", "Boekhouder");
    add_user("gone", "secret-2", false);
    auto conn = db.storage.acquire();
    // Stored in mixed case on purpose: the tests ask with other spellings, so the lookup has to
    // ignore case.
    storage::execute(*conn, "UPDATE users SET email = 'Alice@Example.nl' WHERE id = 'u-alice'");
    storage::execute(*conn, "UPDATE users SET email = 'gone@example.nl' WHERE id = 'u-gone'");
    // The requests come through a proxy on this machine that names each client.
    storage::execute(*conn, "INSERT INTO settings (company_id, key, value) VALUES ('default', ?1, '127.0.0.1, ::1')",
                     std::string(settings::kTrustedProxiesSetting));
  }
  void SetUp() override { start(); }
  // Called from the test body, when the server is already running, so the mail settings have to
  // take effect without a restart. Without this call sink stays null and requested_code cannot be
  // used.
  void with_sink() {
    sink = std::make_unique<SmtpSink>(db.dir.path(), options);
    configure_smtp(db.storage, *sink, "none", options);
  }
  // Calls that name no address share one client and so one allowance of five attempts per route; a
  // test that needs more has to pass other addresses.
  HttpResponse forgot(const std::string& email, const std::string& from = "198.51.100.1") const {
    return post("/api/v1/auth/forgot-password", {{"email", email}}, {{"X-Forwarded-For", from}});
  }
  HttpResponse reset(const std::string& token, const std::string& password,
                     const std::string& from = "198.51.100.1") const {
    return post("/api/v1/auth/reset-password-token", {{"token", token}, {"new_password", password}},
                {{"X-Forwarded-For", from}});
  }
  // Asks for a code for alice and returns it from the mail.
  std::string requested_code() {
    // Counted before asking, so that a mail from an earlier request cannot end the wait and back()
    // is the new one.
    const std::size_t before = sink->messages().size();
    EXPECT_EQ(forgot("alice@example.nl").body, kForgotAnswer);
    EXPECT_TRUE(eventually([&] { return sink->messages().size() > before; }));
    return code_of(sink->messages().back());
  }
  // The row for a request appears only after its mail attempt has ended, so polling this count
  // also tells a test that the worker is done with it.
  std::int64_t audit_rows(const std::string& action) const {
    return count("SELECT COUNT(*) FROM audit_log WHERE action = '" + action + "'");
  }

  // Declared before sink and therefore destroyed after it, so it outlives anything in the sink
  // that refers to it.
  SmtpSinkOptions options;
  std::unique_ptr<SmtpSink> sink;
};

TEST_F(PasswordReset, TheMailedCodeWorksOnceAndEndsEverySession) {
  core::FixedClock clock(kResetStart);
  with_sink();
  // Opened before the reset, so that the 401 further down shows the reset ended it.
  const HeaderList session = with_session(login("alice", "secret-1"));

  // Leading spaces, capitals and a trailing no-break space: the address is trimmed and folded
  // before the lookup, and the mail goes to the folded form.
  EXPECT_EQ(forgot("  ALICE@example.NL\u00a0").body, kForgotAnswer);
  ASSERT_TRUE(eventually([&] { return !sink->messages().empty(); }));
  const auto mail = sink->messages().front();
  const std::string code = code_of(mail);
  EXPECT_EQ(mail["rcpt_tos"], nlohmann::json::array({"alice@example.nl"}));
  EXPECT_EQ(mail["subject"], "Brevanto - Password Reset");
  EXPECT_EQ(mail["body"],
            "Dear alice,\n\nA password reset was requested for your account.\n\n"
            "Use the following code to reset your password:\n\n" +
                code +
                "\n\nThis code is valid for 1 hour.\n\nIf you did not request this, you can ignore this "
                "message.\n\nKind regards,\nBrevanto\n");
  // Two halves of 36 characters joined by a hyphen at index 36: 36 + 1 + 36 = 73.
  ASSERT_EQ(code.size(), 73u);
  EXPECT_EQ(code[36], '-');

  // Only the digest is stored.
  ASSERT_TRUE(eventually([&] { return audit_rows("password_reset_requested") == 1; }));
  EXPECT_EQ(text("SELECT token || '|' || user_id || '|' || expires_at || '|' || used FROM password_reset_tokens"),
            reset_sha256_of(code) + "|u-alice|2023-11-14T23:13:20+00:00|0");
  EXPECT_EQ(count("SELECT COUNT(*) FROM password_reset_tokens WHERE token LIKE '%" + code.substr(0, 8) + "%'"), 0);
  EXPECT_EQ(text("SELECT company_id || '|' || entity_type || '|' || entity_id || '|' || details FROM audit_log "
                 "WHERE action = 'password_reset_requested'"),
            "system|user|u-alice|alice@example.nl");

  EXPECT_EQ(reset(code, "nieuw-1").body, kResetAnswer);
  EXPECT_EQ(client().get("/api/v1/auth/me", session).status, 401);
  EXPECT_NO_THROW(login("alice", "nieuw-1"));
  // A spent code gets its own error, not the one for an unknown code. The login at the end shows
  // that this second attempt left the password alone.
  EXPECT_EQ(error_of(reset(code, "nieuw-2")), "error.auth.reset_code_used / error.auth.reset_code_used");
  // In SQL a NULL makes the whole concatenation NULL, so the missing details are turned into a
  // word first.
  EXPECT_EQ(text("SELECT entity_id || '|' || COALESCE(details, 'null') FROM audit_log "
                 "WHERE action = 'password_reset_completed'"),
            "u-alice|null");
  EXPECT_NO_THROW(login("alice", "nieuw-1"));
}

// Captures what the auth routes log, at every level, while it lives.
class LogCapture {
 public:
  // Members are initialised in the order they are declared: level_ reads through logger_, so it
  // has to stay below it.
  LogCapture() : logger_(api::module_logger(api::kAuthLogTarget)), level_(logger_->level()) {
    logger_->sinks().push_back(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_));
    logger_->set_level(spdlog::level::trace);
  }
  ~LogCapture() {
    // Takes off the last sink, so nothing else may add one to this logger while a capture lives.
    // It has to happen before out_ is destroyed, because the sink writes to that stream.
    logger_->sinks().pop_back();
    logger_->set_level(level_);
  }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> logger_;
  spdlog::level::level_enum level_;
};

TEST_F(PasswordReset, NoCodeOrPasswordReachesTheLog) {
  with_sink();
  LogCapture log;
  forgot("nobody@example.nl");
  const std::string code = requested_code();
  // Lets the worker finish first, so that what it logs about the request is in the text examined
  // below.
  ASSERT_TRUE(eventually([&] { return audit_rows("password_reset_requested") == 1; }));
  EXPECT_EQ(reset(code, "geheim-wachtwoord").status, 200);
  // Sends the spent code again so that the refusal path is covered by the log checks too.
  EXPECT_EQ(reset(code, "geheim-wachtwoord").status, 401);
  const std::string logged = log.text();
  // Proves that the capture works; with an empty log the three checks below would pass without
  // showing anything.
  EXPECT_NE(logged.find("Password reset requested for unknown email: nobody@example.nl"), std::string::npos);
  // The halves are searched separately, so a log line with only one of them is caught as well.
  EXPECT_EQ(logged.find(code.substr(0, 36)), std::string::npos);
  EXPECT_EQ(logged.find(code.substr(37)), std::string::npos);
  EXPECT_EQ(logged.find("geheim-wachtwoord"), std::string::npos);
}

TEST_F(PasswordReset, ACodeIsValidForOneHourAndANewerOneVoidsIt) {
  core::FixedClock clock(kResetStart);
  with_sink();
  const std::string first = requested_code();
  const std::string second = requested_code();
  // The older code is reported as used, so issuing a new one marks the old row and does not remove
  // it.
  EXPECT_EQ(error_of(reset(first, "nieuw-1")), "error.auth.reset_code_used / error.auth.reset_code_used");

  clock.set(kResetStart + seconds(3600));  // the expiry itself still counts as valid
  EXPECT_EQ(reset(second, "nieuw-1").status, 200);

  const std::string third = requested_code();  // issued at start + 1 h
  // The third code was issued at start + 3600 s and expires at start + 7200 s, so this is one
  // millisecond too late. The clock may move because requested_code returns only after the mail is
  // in.
  clock.set(kResetStart + seconds(7200) + std::chrono::milliseconds(1));
  EXPECT_EQ(error_of(reset(third, "nieuw-2")), "error.auth.invalid_reset_code / error.auth.invalid_reset_code");
  // Of the three rows the first was voided and the second spent, which leaves the third.
  EXPECT_EQ(count("SELECT COUNT(*) FROM password_reset_tokens WHERE used = 0"), 1);  // refused, not used up
}

TEST_F(PasswordReset, UnknownInactiveAndEmptyAddressesGetTheSameAnswerAndNothingElse) {
  with_sink();
  // These four requests and the one in requested_code make five from the same client, exactly the
  // limit. A further entry would need its own address.
  for (const char* email : {"nobody@example.nl", "gone@example.nl", " \t ", ""}) {
    auto reply = forgot(email);
    EXPECT_EQ(reply.status, 200) << email;
    EXPECT_EQ(reply.body, kForgotAnswer) << email;
  }
  requested_code();  // the worker handles requests in order: after this mail nothing else is pending
  ASSERT_TRUE(eventually([&] { return audit_rows("password_reset_requested") == 1; }));
  EXPECT_EQ(sink->messages().size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM password_reset_tokens"), 1);
}

// A listening socket that never accepts: a mail server that does not answer. Closing it resets
// the waiting connections.
struct SilentServer {
  // Port 0 lets the system pick a free port, which getsockname then reads back. The kernel
  // completes connections to a listening socket by itself, so a client connects and then waits for
  // a greeting that does not come.
  SilentServer() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port = ntohs(address.sin_port);
  }
  ~SilentServer() { close(); }
  // Setting fd to -1 makes a second call harmless: the test closes early and the destructor closes
  // again.
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fd = -1;
  int port = 0;
};

TEST_F(PasswordReset, TheAnswerDoesNotWaitForTheMail) {
  SilentServer server;
  set_default_setting(db.storage, "smtp_host", "127.0.0.1");
  set_default_setting(db.storage, "smtp_port", std::to_string(server.port));
  set_default_setting(db.storage, "smtp_tls", "none");
  set_default_setting(db.storage, "smtp_from", "noreply@example.nl");

  const auto started = Clock::now();
  EXPECT_EQ(forgot("alice@example.nl").body, kForgotAnswer);
  EXPECT_LT(Clock::now() - started, seconds(3));
  // The code is stored, the mail is still waiting for the server, so no audit row yet.
  ASSERT_TRUE(eventually([&] { return count("SELECT COUNT(*) FROM password_reset_tokens") == 1; }));
  // An absence cannot be polled for, so this gives a row written too early some time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(audit_rows("password_reset_requested"), 0);
  server.close();
  // A failed mail leaves the code valid and the request recorded.
  EXPECT_TRUE(eventually([&] { return audit_rows("password_reset_requested") == 1; }));
}

TEST_F(PasswordReset, WithoutAMailServerTheCodeIsStillStoredAndRecorded) {
  EXPECT_EQ(forgot("alice@example.nl").body, kForgotAnswer);  // smtp_host is empty
  EXPECT_TRUE(eventually([&] { return audit_rows("password_reset_requested") == 1; }));
  EXPECT_EQ(count("SELECT COUNT(*) FROM password_reset_tokens WHERE used = 0"), 1);
}

TEST_F(PasswordReset, ResetRefusals) {
  with_sink();
  const std::string code = requested_code();
  std::string upper = code;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string token;
    std::string password;
    std::string error;
  };
  const Case cases[] = {
      {"no-such-code", "12345", "error.auth.password_min_length / error.auth.password_min_length"},
      {code, "\u00e9\u00e9", "error.auth.password_min_length / error.auth.password_min_length"},
      {"no-such-code", "123456", "error.auth.invalid_reset_code / error.auth.invalid_reset_code"},
      {code + " ", "123456", "error.auth.invalid_reset_code / error.auth.invalid_reset_code"},
      {upper, "123456", "error.auth.invalid_reset_code / error.auth.invalid_reset_code"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Separate client addresses, so that the limiter stays out of the way.
    const auto& c = cases[i];
    EXPECT_EQ(error_of(reset(c.token, c.password, "203.0.113." + std::to_string(i))), c.error) << i;
  }
  EXPECT_EQ(post("/api/v1/auth/reset-password-token", {{"token", code}}).status, 422);
  EXPECT_EQ(post("/api/v1/auth/forgot-password", Json::object()).status, 422);
  // Three two-byte characters are six bytes: the untouched code still works.
  EXPECT_EQ(reset(code, "\u00e9\u00e9\u00e9").body, kResetAnswer);
  EXPECT_NO_THROW(login("alice", "\u00e9\u00e9\u00e9"));
}

TEST_F(PasswordReset, EachRouteAllowsFiveAttemptsPerAddressIn15Minutes) {
  core::FixedClock clock(kResetStart);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(forgot("nobody@example.nl").status, 200);
  // A known address from the limited client: the limit applies before anything is issued, as the
  // audit count at the end confirms.
  auto limited = forgot("alice@example.nl");
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(error_of(limited), "error.rate_limited / error.auth.rate_limited");
  EXPECT_EQ(forgot("nobody@example.nl", "198.51.100.2").status, 200);  // another address

  // The reset route counts under its own key, every attempt whatever its outcome.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(reset("no-such-code", "123456").status, 401);
  EXPECT_EQ(reset("no-such-code", "123456").status, 429);
  EXPECT_NO_THROW(login("alice", "secret-1"));  // login keys are untouched

  // All earlier attempts were made at the same frozen instant, so exactly 900 s later they no
  // longer count.
  clock.advance(seconds(15 * 60));
  EXPECT_EQ(forgot("nobody@example.nl").status, 200);
  EXPECT_EQ(reset("no-such-code", "123456").status, 401);
  EXPECT_EQ(audit_rows("password_reset_requested"), 0);  // the limited request issued nothing
}

TEST_F(PasswordReset, ABurstOfCodesSentAtOnceGetsFiveChecks) {
  constexpr int kBurst = 20;
  // Sized before the threads start, so each writes only its own element and no lock is needed.
  std::vector<int> statuses(kBurst);
  std::vector<std::thread> senders;
  for (int i = 0; i < kBurst; ++i) {
    senders.emplace_back([&, i] { statuses[i] = reset("no-such-code-" + std::to_string(i), "123456").status; });
  }
  for (auto& sender : senders) sender.join();
  // Checking the limit and counting the attempt must be one step: if several requests read the
  // count before any was added, more than five would get through. Which five win is open, so only
  // totals are compared.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 5);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), kBurst - 5);
}

}  // namespace
}  // namespace brevanto::testing
