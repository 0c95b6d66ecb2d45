/*
 * Checks the permission catalogue first as a list in the program and then as rows in the database.
 * The fixture creates two companies and seeds them once, so every database test starts from a
 * finished first start. Tests then read the counts, or change rows with plain SQL and seed again
 * to see what a later start restores and what it leaves alone. The companies have to exist before
 * seeding, because groups and their permissions are stored per company.
 */
#include "access/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "companies/store.h"
#include "fixtures.h"
#include "support/test_db.h"
#include "core/error.h"

namespace brevanto::api {
namespace {

using testing::count_rows;
using testing::text_of;

TEST(PermissionCatalogue, KeysAndSystemGroupDefaults) {
  std::map<std::string_view, int> per_namespace;
  for (const access::PermissionInfo& p : access::ALL_PERMISSIONS) ++per_namespace[p.namespace_name];
  // Comparing the whole map also catches a namespace that should not be there. The counts add up
  // to 27, the number of permissions Admin gets below.
  EXPECT_EQ(per_namespace, (std::map<std::string_view, int>{
                               {"admin", 6}, {"booking", 6}, {"client", 3}, {"data", 4}, {"integration", 4},
                               {"report", 3}, {"workflow", 1}}));

  auto admin = access::system_group_permissions("Admin");
  ASSERT_EQ(admin.size(), 27u);
  // The first and last key fix the order of the list as well as its size.
  EXPECT_EQ(admin.front(), "booking.create");
  EXPECT_EQ(admin.back(), "client.tag_private");
  auto boekhouder = access::system_group_permissions("Boekhouder");
  EXPECT_EQ(boekhouder.size(), 21u);
  auto has = [&](std::string_view key) { return std::find(boekhouder.begin(), boekhouder.end(), key) != boekhouder.end(); };
  EXPECT_TRUE(has("admin.audit") && has("client.view") && has("client.upload") && has("client.tag_private"));
  EXPECT_FALSE(has("booking.delete"));
  EXPECT_EQ(access::system_group_permissions("Readonly"), (std::vector<std::string_view>{"report.view", "report.export"}));
  EXPECT_EQ(access::system_group_permissions("Api").size(), 6u);
  EXPECT_EQ(access::system_group_permissions("Klant").size(), 5u);
  // Group names must match exactly, case included; any other name gives an empty list and no
  // error.
  for (const char* other : {"admin", "ADMIN", "", "Boekhouders"}) EXPECT_TRUE(access::system_group_permissions(other).empty());
  // A bare namespace is accepted here, not just a full key. "admin.settings" is refused although
  // "admin.audit" from the same namespace is among the defaults.
  EXPECT_TRUE(access::is_boekhouder_permission("booking"));
  EXPECT_FALSE(access::is_boekhouder_permission("admin.settings"));
}

class SeedPermissions : public ::testing::Test {
 protected:
  SeedPermissions() {
    companies::ensure_company(db.storage, "default", "Mijn Administratie");
    companies::ensure_company(db.storage, "system", "System");
    access::seed_permissions(db.storage);
  }
  void run(const char* sql) {
    auto conn = db.storage.acquire();
    storage::execute(*conn, sql);
  }
  std::int64_t count(const std::string& sql) { return count_rows(db.storage, sql); }

  testing::TestDb db;
};

TEST_F(SeedPermissions, GivesEveryCompanyItsFiveGroups) {
  // Equal counts mean that no group exists without the system mark.
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE is_system = 1"), count("SELECT COUNT(*) FROM groups"));
  for (const char* company : {"default", "system"}) {
    SCOPED_TRACE(company);
    const std::string c = std::string("'") + company + "'";
    EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE company_id = " + c), 5);
    // The sum of the five default lists: 27 for Admin, 21 for Boekhouder, 2 for Readonly, 6 for
    // Api and 5 for Klant.
    EXPECT_EQ(count("SELECT COUNT(*) FROM group_permissions WHERE company_id = " + c), 61);
  }
  // Permissions are shared by the companies, so two companies still give 27 rows and not 54.
  EXPECT_EQ(count("SELECT COUNT(*) FROM permissions"), 27);
  const std::string id = testing::group_id(db.storage, "default", "Admin");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id.substr(0, 4), "grp_");
  EXPECT_EQ(text_of(db.storage, "SELECT description FROM groups WHERE company_id = 'default' AND name = 'Klant'"),
            "End-klant van een accountantskantoor \u2014 read-only eigen administratie, documenten uploaden, "
            "priv\u00e9-tag.");
}

TEST_F(SeedPermissions, RestoresDefaultsAtEveryStart) {
  // Kept to show that seeding again fills the existing group instead of replacing it under a new
  // id.
  const std::string boekhouder = testing::group_id(db.storage, "default", "Boekhouder");
  run("DELETE FROM group_permissions WHERE permission_key = 'admin.audit'");
  // Seeding looks groups up by name, so the renamed group no longer counts as Readonly and a new
  // one is made beside it: six groups instead of five.
  run("UPDATE groups SET name = 'Lezers' WHERE company_id = 'default' AND name = 'Readonly'");
  run("INSERT INTO group_permissions (company_id, group_id, permission_key) "
      "SELECT company_id, id, 'booking.create' FROM groups WHERE name = 'Lezers'");
  run("UPDATE permissions SET description = 'changed' WHERE key = 'report.view'");
  run("INSERT INTO permissions (key, namespace, description) VALUES ('extra.key', 'extra', 'kept')");
  access::seed_permissions(db.storage);

  EXPECT_EQ(testing::group_id(db.storage, "default", "Boekhouder"), boekhouder);
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_permissions WHERE permission_key = 'admin.audit'"), 4);  // Admin and Boekhouder of both
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE company_id = 'default'"), 6);
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_permissions gp JOIN groups g ON g.company_id = gp.company_id "
                  "AND g.id = gp.group_id WHERE g.company_id = 'default' AND g.name = 'Readonly'"),
            2);
  // The renamed group keeps its two old permissions and the one added by hand; seeding neither
  // removes nor resets them.
  EXPECT_EQ(count("SELECT COUNT(*) FROM group_permissions gp JOIN groups g ON g.company_id = gp.company_id "
                  "AND g.id = gp.group_id WHERE g.company_id = 'default' AND g.name = 'Lezers'"),
            3);
  // A known key gets its own description back, while the extra key, which the catalogue lacks,
  // stays as it was.
  EXPECT_EQ(text_of(db.storage, "SELECT description FROM permissions WHERE key = 'report.view'"), "Rapportages bekijken");
  EXPECT_EQ(text_of(db.storage, "SELECT description FROM permissions WHERE key = 'extra.key'"), "kept");
}

TEST_F(SeedPermissions, FailsWithTheFirstDatabaseError) {
  // The groups and permissions tables remain, so seeding fails on the missing table and must pass
  // that error on to its caller.
  run("DROP TABLE group_permissions");
  EXPECT_THROW(access::seed_permissions(db.storage), core::DomainError);
}

}  // namespace
}  // namespace brevanto::api
