/*
 * Tests how users are created, changed, deleted, regrouped and given a new password. The rule
 * guarded first is that an active member of an Admin group must remain, whichever company that
 * group belongs to. Refusals are compared as text and followed by reads of the tables, because a
 * refused call may leave no partial change behind.
 */
#include "access/user_admin.h"

#include "access/password.h"
#include "accounts_fixture.h"

namespace brevanto::testing {
namespace {

// Alice starts as the only administrator and bob as an ordinary member, so a test has to promote
// bob before alice can go.
class UserAdmin : public Accounts {
 protected:
  UserAdmin() {
    add_user("alice", "secret-1");
    join("alice", "default", "Admin");
    add_user("bob", "secret-2");
    join("bob", "default", "Boekhouder");
  }
  // Joins company and group ids into one string, so that a changed, added or lost membership shows
  // when it is compared with an earlier result.
  std::string memberships(const std::string& user) const {
    return text("SELECT group_concat(company_id || ':' || group_id, ',') FROM user_groups WHERE user_id = '" + user +
                "'");
  }
};

TEST_F(UserAdmin, TheLastAdministratorCannotBeDeactivatedDeletedOrDemoted) {
  const std::string before = memberships("u-alice");
  // The refused call also carries a new display name; the read below still finds "Name of alice",
  // so the update is applied as a whole or not at all.
  EXPECT_EQ(refusal([&] { access::update_user(db.storage, "u-alice", {"Alice", false, std::nullopt}); }),
            "Validation:error.auth.last_admin");
  EXPECT_EQ(refusal([&] { access::delete_user(db.storage, "u-alice"); }), "Validation:error.auth.last_admin_delete");
  EXPECT_EQ(refusal([&] {
              access::set_user_groups(db.storage, "u-alice", "default", {group_id("default", "Boekhouder")});
            }),
            "Validation:error.auth.last_admin_demote");
  // An "Admin" id of another company names no group here: refused, and the removal is undone.
  EXPECT_EQ(refusal([&] { access::set_user_groups(db.storage, "u-alice", "default", {group_id("acme", "Admin")}); }),
            "Validation:error.auth.last_admin_demote");
  EXPECT_EQ(memberships("u-alice"), before);
  EXPECT_EQ(text("SELECT display_name || '|' || active FROM users WHERE id = 'u-alice'"), "Name of alice|1");
  EXPECT_TRUE(access::is_last_admin(db.storage, "u-alice"));

  // Other users are not guarded, and with a second administrator the first may go.
  EXPECT_NO_THROW(access::update_user(db.storage, "u-bob", {std::nullopt, false, std::nullopt}));
  // Bob joins Admin of acme, not of default, and still counts. He is inactive at this point, so
  // alice remains the last administrator; once he is active again she can be deactivated, and the
  // guard then moves to bob.
  join("bob", "acme", "Admin");
  EXPECT_TRUE(access::is_last_admin(db.storage, "u-alice"));  // bob is no longer active
  access::update_user(db.storage, "u-bob", {std::nullopt, true, std::nullopt});
  access::update_user(db.storage, "u-alice", {"Alice", false, "alice@example.nl"});
  EXPECT_EQ(text("SELECT display_name || '|' || active || '|' || email FROM users WHERE id = 'u-alice'"),
            "Alice|0|alice@example.nl");
  EXPECT_TRUE(access::is_last_admin(db.storage, "u-bob"));
  EXPECT_EQ(refusal([&] { access::delete_user(db.storage, "u-bob"); }), "Validation:error.auth.last_admin_delete");
  // Alice is still in an Admin group but inactive, so deleting her takes away no active
  // administrator.
  access::delete_user(db.storage, "u-alice");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE id = 'u-alice'"), 0);
}

TEST_F(UserAdmin, AnAdministratorKeepingAnAdminGroupMayChangeTheirGroups) {
  // The list replaces the user's groups in that company. Alice is the last administrator, but the
  // new list still holds Admin, so the guard lets it pass.
  access::set_user_groups(db.storage, "u-alice", "default",
                          {group_id("default", "Admin"), group_id("default", "Boekhouder")});
  EXPECT_EQ(access::user_group_names(db.storage, "u-alice"), (std::vector<std::string>{"Admin", "Boekhouder"}));
}

TEST_F(UserAdmin, ANewUserComesWithAccessAndGroupsOrNotAtAll) {
  EXPECT_EQ(refusal([&] {
              access::create_user(db.storage, {"carol", "pw-carol", "Carol", std::nullopt, {}});
            }),
            "Validation:error.user.groups_required");
  // The companies are left at nullopt, and the user ends up linked to default.
  const std::string id = access::create_user(
      db.storage, {"carol", "pw-carol", "Carol", std::nullopt, {group_id("default", "Boekhouder")}});
  EXPECT_EQ(access::linked_companies(db.storage, id), (std::vector<std::string>{"default"}));
  EXPECT_EQ(access::user_group_names(db.storage, id), (std::vector<std::string>{"Boekhouder"}));
  EXPECT_TRUE(access::verify_argon2(text("SELECT password_hash FROM users WHERE username = 'carol'"), "pw-carol"));
  EXPECT_EQ(audit(), (std::vector<std::string>{"system|create|user|" + id + "|carol"}));

  // A taken name leaves nothing behind.
  EXPECT_EQ(refusal([&] {
              // Only the first 8 characters, "Storage:", are compared, so the test does not depend
              // on the rest of the message.
              access::create_user(db.storage, {"carol", "pw", "Other", std::vector<std::string>{"acme"}, {"g"}});
            }).substr(0, 8),
            "Storage:");
  // The one carol is the first; no row for acme means that the company link of the refused user
  // was not kept either.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'carol'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM user_companies WHERE company_id = 'acme'"), 0);
}

TEST_F(UserAdmin, ATemporaryPasswordReplacesTheOldOne) {
  // The returned text is checked against the stored hash, which shows that it is the password now
  // in force. The audit line names the administrator and not the password.
  const std::string temporary = access::reset_user_password(db.storage, "u-bob", "u-alice", "s-alice");
  EXPECT_EQ(temporary.size(), 12u);
  EXPECT_TRUE(access::verify_argon2(text("SELECT password_hash FROM users WHERE id = 'u-bob'"), temporary));
  EXPECT_EQ(audit(), (std::vector<std::string>{"system|admin_reset_password|user|u-bob|by admin u-alice"}));
}

}  // namespace
}  // namespace brevanto::testing
