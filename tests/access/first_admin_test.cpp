/*
 * Checks how the first administrator is made: once, with company access and the admin group, and
 * not at all when a user exists or the access row is refused. The fixture starts with companies
 * but no groups, so each test decides whether there is a group to join. Results are compared as
 * short texts built in SQL.
 */
#include "access/first_admin.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/error.h"
#include "storage/sqlite_storage.h"
#include "support/test_db.h"

namespace brevanto::access {
namespace {

using core::DomainError;
using storage::execute;
using testing::add_test_companies;
using testing::TestDb;

std::int64_t count(const storage::SqliteStorage& storage, const std::string& sql) {
  // The acquired connection is a temporary that lives until the end of the whole expression, so it
  // outlasts the query.
  return storage::query_int(*storage.acquire(), sql);
}

std::string text(const storage::SqliteStorage& storage, const std::string& sql) {
  std::string out;
  storage::query(*storage.acquire(), sql, [&](const storage::Row& row) { out = row.text_at(0).value_or("NULL"); });
  return out;
}

class EnsureAdminUser : public ::testing::Test {
 protected:
  EnsureAdminUser() { add_test_companies(db.storage); }

  void add_admin_group(const char* name = "Admin", int is_system = 1) {
    execute(*db.storage.acquire(),
            "INSERT INTO groups (id, company_id, name, is_system) VALUES ('g-admin', 'default', ?1, ?2)", name,
            is_system);
  }
  std::string users() {
    // On an empty table group_concat yields NULL in a single row, which text turns into "NULL".
    return text(db.storage, "SELECT group_concat(username || '/' || display_name || '/' || role, ' ') FROM users");
  }
  std::string memberships() {
    // Each half falls back to "-", because one NULL would make the joined text NULL. A full result
    // reads "default default:g-admin", an empty one "- -".
    return text(db.storage,
                "SELECT IFNULL((SELECT group_concat(company_id, ',') FROM user_companies), '-') || ' ' || "
                "IFNULL((SELECT group_concat(company_id || ':' || group_id, ',') FROM user_groups), '-')");
  }
  TestDb db;
};

TEST_F(EnsureAdminUser, CreatesTheFirstAdministratorWithAccessAndGroupOnce) {
  add_admin_group();
  ensure_admin_user(db.storage, "admin", "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA");
  // A second call under another name must change nothing, since a user exists by now.
  ensure_admin_user(db.storage, "other", "$argon2id$other");
  EXPECT_EQ(users(), "admin/Administrator/Admin");
  EXPECT_EQ(memberships(), "default default:g-admin");
  EXPECT_EQ(text(db.storage, "SELECT password_hash FROM users"), "$argon2id$v=19$m=19456,t=2,p=1$c2FsdA$aGFzaA");
  const std::string id = text(db.storage, "SELECT id FROM users");
  // The pattern of a random UUID: version digit 4, then a variant digit of 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;

  TestDb second;
  add_test_companies(second.storage);
  ensure_admin_user(second.storage, "admin", "h");
  // The same input in a new database must give another id, which rules out one that is fixed or
  // derived from the name.
  EXPECT_NE(text(second.storage, "SELECT id FROM users"), id);
}

TEST_F(EnsureAdminUser, LeavesAnyExistingUserAlone) {
  add_admin_group();
  // The user is inactive and has no administrator role, yet still counts as existing.
  execute(*db.storage.acquire(),
          "INSERT INTO users (id, username, password_hash, display_name, role, active) "
          "VALUES ('u1', 'piet', 'h', 'Piet', 'Readonly', 0)");
  ensure_admin_user(db.storage, "admin", "h");
  EXPECT_EQ(users(), "piet/Piet/Readonly");
  EXPECT_EQ(memberships(), "- -");
}

TEST_F(EnsureAdminUser, WithoutTheSystemGroupAdminTheUserStillGetsAccess) {
  // Both conditions are tried apart: a system group with another name, and a group named Admin
  // that is not a system group.
  for (auto [name, is_system] : {std::pair{"Beheer", 1}, std::pair{"Admin", 0}}) {
    // A new database per round, since the user and the group id of the first round would get in
    // the way of the second.
    TestDb fresh;
    add_test_companies(fresh.storage);
    execute(*fresh.storage.acquire(),
            "INSERT INTO groups (id, company_id, name, is_system) VALUES ('g-admin', 'default', ?1, ?2)", name,
            is_system);
    ensure_admin_user(fresh.storage, "admin", "h");
    EXPECT_EQ(count(fresh.storage, "SELECT COUNT(*) FROM users"), 1) << name;
    EXPECT_EQ(count(fresh.storage, "SELECT COUNT(*) FROM user_companies"), 1) << name;
    EXPECT_EQ(count(fresh.storage, "SELECT COUNT(*) FROM user_groups"), 0) << name;
  }
}

TEST(EnsureAdminUserFailure, LeavesNoAdministratorWithoutAccess) {
  TestDb db;  // no company "default": its access row is refused
  try {
    ensure_admin_user(db.storage, "admin", "h");
    FAIL() << "succeeded without company default";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.kind(), DomainError::Kind::Storage);
    EXPECT_EQ(e.text(), "company_id does not reference an existing company");
  }
  // The refused access row must take the user row with it; a leftover user would make later calls
  // do nothing.
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM users"), 0);
}

}  // namespace
}  // namespace brevanto::access
