/*
 * Checks that a user's permissions are the union of the keys of their groups within one company,
 * and that has_permission agrees for a single key. An unknown user, a company without memberships
 * and a failing query all give an empty set instead of an error.
 */
#include "access/permissions.h"

#include <gtest/gtest.h>

#include "access/access_db.h"
#include "access/catalogue.h"
#include "access/group_changes.h"

namespace brevanto::testing {
namespace {

using Keys = std::set<std::string>;

TEST(PermissionKeys, TheUnionOfTheUsersGroupsInThatCompanyOnly) {
  AccessDb db;
  db.add_user("clerk");
  db.join("clerk", "acme", "Readonly");
  EXPECT_EQ(access::permission_keys(db.storage(), "acme", "clerk"), (Keys{"report.export", "report.view"}));
  EXPECT_EQ(access::permission_keys(db.storage(), "default", "clerk"), Keys{});
  EXPECT_EQ(access::permission_keys(db.storage(), "acme", "nobody"), Keys{});

  const std::string team = access::create_group(db.storage(), "acme", "Team", "", {"report.view", "admin.audit"});
  access::add_group_member(db.storage(), "acme", team, "clerk");
  // Readonly brings report.export and report.view, Team brings report.view and admin.audit; the
  // shared key counts once, which leaves three.
  EXPECT_EQ(access::permission_keys(db.storage(), "acme", "clerk"),
            (Keys{"admin.audit", "report.export", "report.view"}));

  EXPECT_TRUE(access::has_permission(db.storage(), "acme", "clerk", "admin.audit"));
  // Keys are compared with their case.
  EXPECT_FALSE(access::has_permission(db.storage(), "acme", "clerk", "Admin.Audit"));
  EXPECT_FALSE(access::has_permission(db.storage(), "default", "clerk", "admin.audit"));

  db.join("clerk", "default", "Admin");
  // Admin covers the whole catalogue; comparing sizes is enough to notice a key that is missing.
  EXPECT_EQ(access::permission_keys(db.storage(), "default", "clerk").size(), access::ALL_PERMISSIONS.size());
}

TEST(PermissionKeys, AFailingStatementGrantsNothing) {
  AccessDb db;
  db.add_user("clerk");
  db.join("clerk", "acme", "Admin");
  // As a member of Admin the clerk would hold admin.users, so the empty result comes from the
  // failing query: an error denies access.
  db.exec("DROP TABLE group_permissions");
  EXPECT_EQ(access::permission_keys(db.storage(), "acme", "clerk"), Keys{});
  EXPECT_FALSE(access::has_permission(db.storage(), "acme", "clerk", "admin.users"));
}

}  // namespace
}  // namespace brevanto::testing
