/*
 * Maps the claims of a single sign-on subject to a local user with oidc::local_user_for and checks
 * what that leaves in the database. The fixture holds a provider and claims that a test may alter
 * before it calls map(). Results are judged by the returned id and created flag and by counting
 * rows in users and oauth_user_links. Login refusals go through expect_auth_failed, which compares
 * kind and text, while a failed insert only has to surface as a DomainError.
 */
#include <gtest/gtest.h>

#include "access/access_db.h"
#include "access/oidc/login.h"
#include "access/oidc/store.h"
#include "core/error.h"

namespace brevanto::testing {
namespace {

// A provider "p1" that creates users, and the claims of a subject it vouches for.
class LocalUser : public ::testing::Test {
 protected:
  LocalUser() {
    provider.id = "p1";
    provider.auto_create_users = true;
    provider.default_role = "Readonly";
    claims.subject = "s-1";
    claims.email = "ann@example.com";
  }

  oidc::LocalUser map() { return oidc::local_user_for(db.storage(), provider, claims, "Ann"); }
  std::int64_t users() const { return db.count("SELECT COUNT(*) FROM users"); }
  std::int64_t links() const { return db.count("SELECT COUNT(*) FROM oauth_user_links"); }
  // A normal return is made a failure explicitly, because the checks sit in the catch block and
  // would otherwise be skipped unnoticed. An exception of another type passes through and fails
  // the test.
  void expect_auth_failed(const std::string& text) {
    try {
      map();
      ADD_FAILURE() << "mapped to a user";
    } catch (const core::DomainError& e) {
      EXPECT_EQ(e.kind(), core::DomainError::Kind::AuthFailed);
      EXPECT_EQ(e.text(), text);
    }
  }

  AccessDb db;
  oidc::EnabledProvider provider;
  oidc::IdTokenClaims claims;
};

TEST_F(LocalUser, AnUnlinkedSubjectGetsAUserAndItsLinkTogether) {
  const oidc::LocalUser created = map();
  EXPECT_TRUE(created.created);
  // One count over all columns ties each value to its source: the username is the email claim, the
  // display name is the "Ann" passed by map(), and the role is the provider's default_role.
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM users WHERE id = '" + created.id +
                     "' AND username = 'ann@example.com' AND display_name = 'Ann' AND role = 'Readonly' AND active = 1"),
            1);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM oauth_user_links WHERE provider_id = 'p1' AND subject = 's-1' AND "
                     "user_id = '" + created.id + "' AND email = 'ann@example.com'"),
            1);
  const auto names = oidc::find_user_names(db.storage(), created.id);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->username, "ann@example.com");
  EXPECT_EQ(names->display_name, "Ann");

  // The next login of the subject finds the same user.
  const oidc::LocalUser again = map();
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.id, created.id);
  EXPECT_EQ(users(), 1);
}

TEST_F(LocalUser, ARefusedLinkLeavesNoUserBehind) {
  // The trigger aborts the insert of the link alone, so zero users afterwards means that no user
  // row outlives a failed link.
  db.exec("CREATE TRIGGER refuse_link BEFORE INSERT ON oauth_user_links BEGIN SELECT RAISE(ABORT, 'link refused'); END");
  EXPECT_THROW(map(), core::DomainError);
  EXPECT_EQ(users(), 0);
  EXPECT_EQ(links(), 0);

  // A taken username: the user row is refused, and no link is written either.
  db.exec("DROP TRIGGER refuse_link");
  // This row is the one user counted below; a second would mean the mapping had added its own.
  db.add_user("ann@example.com");
  EXPECT_THROW(map(), core::DomainError);
  EXPECT_EQ(users(), 1);
  EXPECT_EQ(links(), 0);
}

TEST_F(LocalUser, WithoutAutoCreationOrForAnInactiveUserNothingIsMapped) {
  provider.auto_create_users = false;
  expect_auth_failed("No local account linked to this SSO account (s-1). Ask the administrator to link your account.");
  EXPECT_EQ(users(), 0);

  // Auto-creation is still off, so only the link can lead to u-ann, and the active flag alone
  // decides between the refusal and the success after the UPDATE.
  db.add_user("u-ann", false);
  db.exec("INSERT INTO oauth_user_links (provider_id, subject, user_id) VALUES ('p1', 's-1', 'u-ann')");
  expect_auth_failed("error.auth.account_deactivated");
  db.exec("UPDATE users SET active = 1 WHERE id = 'u-ann'");
  const oidc::LocalUser linked = map();
  EXPECT_EQ(linked.id, "u-ann");
  EXPECT_FALSE(linked.created);

  // Links are per provider.
  provider.id = "p2";
  // The link of s-1 under p1 still exists, yet p2 gets the same refusal as an unknown subject.
  expect_auth_failed("No local account linked to this SSO account (s-1). Ask the administrator to link your account.");
}

}  // namespace
}  // namespace brevanto::testing
