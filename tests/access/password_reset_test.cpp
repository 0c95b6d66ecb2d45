/*
 * Follows a password reset code from its stored digest to the user's new password hash. A
 * successful reset replaces the hash, spends the code, ends the sessions of that user and writes
 * one audit line. Refusals are compared as kind and text, after which the tables are read again to
 * show that nothing changed.
 */
#include "access/password_reset.h"

#include "access/password.h"
#include "access/store.h"
#include "accounts_fixture.h"
#include "core/clock.h"
#include "core/digest.h"

namespace brevanto::testing {
namespace {

using std::chrono::seconds;

const core::Timestamp kResetStart{seconds(1'700'000'000)};  // 2023-11-14T22:13:20Z

class PasswordReset : public Accounts {
 protected:
  PasswordReset() {
    add_user("alice", "secret-1");
    add_user("bob", "secret-2");
  }
  // A code as the worker stores it: its digest, valid for an hour from now.
  void store_code(const std::string& code, const std::string& user) {
    auto conn = db.storage.acquire();
    access::insert_reset_code(*conn, core::sha256_hex(code), user,
                              core::format_rfc3339_utc(core::now() + seconds(3600)));
  }
  bool has_password(const std::string& user, const std::string& password) const {
    // Hashes are salted, so a stored hash can only be verified against a password, not compared
    // with a newly made one.
    return access::verify_argon2(text("SELECT password_hash FROM users WHERE id = '" + user + "'"), password);
  }
  void reset(const std::string& code, const std::string& password) {
    access::reset_password_with_code(db.storage, code, password);
  }
};

TEST_F(PasswordReset, ACodeWorksOnceAndEndsTheSessionsOfItsUser) {
  store_code("code-of-alice", "u-alice");
  const std::string alice_session = access::open_session(db.storage, "u-alice", true);
  // Bob's session is the control: it must survive, which shows that sessions are ended by user and
  // not all at once.
  const std::string bob_session = access::open_session(db.storage, "u-bob", true);

  reset("code-of-alice", "nieuw-1");
  EXPECT_TRUE(has_password("u-alice", "nieuw-1"));
  EXPECT_EQ(access::current_session_user(db.storage, alice_session), std::nullopt);
  EXPECT_EQ(access::current_session_user(db.storage, bob_session), "u-bob");
  EXPECT_EQ(audit(), (std::vector<std::string>{"system|password_reset_completed|user|u-alice|null"}));

  // A spent code has its own refusal, different from that of an unknown code, so the fact that it
  // was used has to stay on record. The refused attempt adds no audit line.
  EXPECT_EQ(refusal([&] { reset("code-of-alice", "nieuw-2"); }), "AuthFailed:error.auth.reset_code_used");
  EXPECT_TRUE(has_password("u-alice", "nieuw-1"));
  EXPECT_EQ(audit().size(), 1u);
  // Only the digest was ever stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM password_reset_tokens WHERE token = 'code-of-alice'"), 0);
}

TEST_F(PasswordReset, UnknownExpiredAndShortAreRefusedWithoutAChange) {
  // The clock has to be fixed before store_code runs, because the expiry is computed from
  // core::now().
  core::FixedClock clock(kResetStart);
  store_code("code-of-bob", "u-bob");
  // A password that is too short does not spend the code: the count of unused codes at the end is
  // still 1.
  EXPECT_EQ(refusal([&] { reset("code-of-bob", "kort"); }), "Validation:error.auth.password_min_length");
  EXPECT_EQ(refusal([&] { reset("no-such-code", "nieuw-1"); }), "AuthFailed:error.auth.invalid_reset_code");
  // The code is valid until 3600 seconds after the start, so this is one second past its expiry.
  // The refusal is the same as for a code that never existed, so the caller cannot tell the two
  // apart.
  clock.set(kResetStart + seconds(3601));
  EXPECT_EQ(refusal([&] { reset("code-of-bob", "nieuw-1"); }), "AuthFailed:error.auth.invalid_reset_code");
  EXPECT_TRUE(has_password("u-bob", "secret-2"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM password_reset_tokens WHERE used = 0"), 1);
  EXPECT_TRUE(audit().empty());
}

}  // namespace
}  // namespace brevanto::testing
