/*
 * Exercises changes to permission groups against a database: removing members, creating groups,
 * replacing their keys and deleting them. Each test starts with root as the sole administrator,
 * calls the access functions and reads the tables back, so a refusal is judged by its error and by
 * the rows it leaves. The steps within a test build on each other, because memberships and groups
 * pile up in the one database that the fixture holds.
 */
#include "access/group_changes.h"

#include <gtest/gtest.h>

#include "access/access_db.h"
#include "access/groups.h"
#include "core/error.h"

namespace brevanto::testing {
namespace {

// "root" is the one administrator: a member of the system Admin group of "default".
class GroupChanges : public ::testing::Test {
 protected:
  // The member db is initialised before this body runs, although it is declared at the end of the
  // class.
  GroupChanges() {
    db.add_user("root");
    db.join("root", "default", "Admin");
  }

  // Looks the id up by company and name, so tests can speak of names while the guarded function
  // works on ids.
  void remove(const std::string& company, const std::string& group_name, const std::string& user) {
    access::remove_group_member(db.storage(), company, db.group(company, group_name), user);
  }
  // Exactly one row counts as membership. The values are pasted into the SQL text, so names used
  // here must hold no single quote.
  bool member(const std::string& company, const std::string& group_name, const std::string& user) const {
    return db.count("SELECT COUNT(*) FROM user_groups WHERE company_id = '" + company + "' AND group_id = '" +
                    db.group(company, group_name) + "' AND user_id = '" + user + "'") == 1;
  }
  // The membership is read again after the catch, so a removal that deleted the row first and
  // threw afterwards would still fail the test.
  void expect_refused(const std::string& company, const std::string& group_name, const std::string& user) {
    try {
      remove(company, group_name, user);
      ADD_FAILURE() << user << " was removed from " << group_name << " of " << company;
    } catch (const core::DomainError& e) {
      EXPECT_EQ(e.kind(), core::DomainError::Kind::Validation);
      EXPECT_EQ(e.text(), "error.auth.last_admin_demote");
    }
    EXPECT_TRUE(member(company, group_name, user));
  }
  // Joins the keys with commas in sorted order, which lets a whole set be compared with one string
  // whatever the insert order. A group without keys gives an empty string.
  std::string keys_of(const std::string& company, const std::string& group_id) const {
    std::string keys;
    auto conn = db.storage().acquire();
    storage::query(
        *conn,
        "SELECT permission_key FROM group_permissions WHERE company_id = ?1 AND group_id = ?2 ORDER BY permission_key",
        [&](const storage::Row& row) { keys += (keys.empty() ? "" : ",") + row.text("permission_key"); }, company,
        group_id);
    return keys;
  }

  AccessDb db;
};

TEST_F(GroupChanges, TheLastAdministratorCannotLeaveTheLastSystemAdminGroup) {
  expect_refused("default", "Admin", "root");

  // A second membership of a system Admin group keeps root an administrator.
  db.join("root", "acme", "Admin");
  // The call refused above now succeeds, because the membership in acme remains. That one is then
  // the last and is refused in turn, so the guard counts across companies.
  remove("default", "Admin", "root");
  EXPECT_FALSE(member("default", "Admin", "root"));
  expect_refused("acme", "Admin", "root");
}

TEST_F(GroupChanges, AnotherActiveAdministratorLetsTheLastMembershipGo) {
  db.add_user("idle", false);
  db.join("idle", "acme", "Admin");
  expect_refused("default", "Admin", "root");  // an inactive administrator does not count

  db.add_user("second");
  db.join("second", "acme", "Admin");
  // Passes only because second is active; the same call was refused while idle was the only other
  // member.
  remove("default", "Admin", "root");
  EXPECT_FALSE(member("default", "Admin", "root"));
}

TEST_F(GroupChanges, OnlyTheSystemAdminGroupIsGuarded) {
  db.join("root", "default", "Boekhouder");
  remove("default", "Boekhouder", "root");
  EXPECT_FALSE(member("default", "Boekhouder", "root"));

  // A group that merely carries the name is no system group.
  db.exec("UPDATE groups SET name = 'Beheer' WHERE company_id = 'acme' AND name = 'Admin'");
  const std::string own = access::create_group(db.storage(), "acme", "Admin ", "", {});
  EXPECT_EQ(own, db.group("acme", "Admin"));
  access::add_group_member(db.storage(), "acme", own, "root");
  access::remove_group_member(db.storage(), "acme", own, "root");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM user_groups WHERE group_id = '" + own + "'"), 0);
  EXPECT_TRUE(member("default", "Admin", "root"));
}

TEST_F(GroupChanges, CreateTrimsTheNameAndKeepsOnlyCatalogueKeys) {
  const std::string id = access::create_group(db.storage(), "acme", "\t Team \n", "d",
                                              {"report.view", "Report.View", "no.such", "booking.create"});
  EXPECT_EQ(id.rfind("grp_", 0), 0u);
  const auto group = access::find_group(db.storage(), "acme", id);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->name, "Team");
  EXPECT_EQ(group->description, "d");
  EXPECT_FALSE(group->is_system);
  // Two of the four keys survive: "Report.View" differs in case from the catalogue key and
  // "no.such" is not in it.
  EXPECT_EQ(keys_of("acme", id), "booking.create,report.view");
  // A group is found only together with its own company; the same id under another company gives
  // nothing.
  EXPECT_FALSE(access::find_group(db.storage(), "default", id));

  // The last case holds a no-break space, so blank covers more than ASCII white space.
  for (const char* blank : {"", " ", "\u00a0\t"}) {
    try {
      access::create_group(db.storage(), "acme", blank, "", {"report.view"});
      ADD_FAILURE() << "created a group named '" << blank << "'";
    } catch (const core::DomainError& e) {
      EXPECT_EQ(e.text(), "error.group.name_required");
    }
  }
}

TEST_F(GroupChanges, KeysAreReplacedAndSystemGroupsCannotBeDeleted) {
  const std::string id = access::create_group(db.storage(), "acme", "Team", "", {"report.view"});
  // The new list replaces the old one instead of adding to it: report.view is gone afterwards, and
  // the unknown "bogus" is dropped without an error.
  access::set_group_permissions(db.storage(), "acme", id, {"admin.audit", "bogus", "booking.review"});
  EXPECT_EQ(keys_of("acme", id), "admin.audit,booking.review");

  try {
    access::delete_group(db.storage(), "acme", db.group("acme", "Readonly"));
    ADD_FAILURE() << "deleted a system group";
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.text(), "error.group.system_protected");
  }
  try {
    // The id exists, but in acme. Asked for under default it counts as not found, and the group
    // survives for the steps below.
    access::delete_group(db.storage(), "default", id);  // another company's group
    ADD_FAILURE() << "deleted a group of another company";
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.kind(), core::DomainError::Kind::NotFound);
  }

  // Gives the deletion a membership row to clear beside the two key rows; without it the
  // membership count below would be zero in any case.
  access::add_group_member(db.storage(), "acme", id, "root");
  access::delete_group(db.storage(), "acme", id);
  EXPECT_FALSE(access::find_group(db.storage(), "acme", id));
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM user_groups WHERE group_id = '" + id + "'"), 0);
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM group_permissions WHERE group_id = '" + id + "'"), 0);
}

}  // namespace
}  // namespace brevanto::testing
