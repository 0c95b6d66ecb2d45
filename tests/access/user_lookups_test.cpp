// The lookups of a user's memberships that every request makes, and the user list, read
// user_groups through an index on the user: the statements they run are caught as SQLite runs
// them, and the plan of each is asked for.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "access/access_db.h"
#include "access/authentication.h"
#include "access/store.h"

namespace brevanto::access {
namespace {

// The text of every statement run on the connection while it lives.
class StatementLog {
 public:
  explicit StatementLog(sqlite3* db) : db_(db) { sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &StatementLog::on_run, this); }
  ~StatementLog() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  StatementLog(const StatementLog&) = delete;
  StatementLog& operator=(const StatementLog&) = delete;

  std::vector<std::string> take() { return std::exchange(statements_, {}); }

 private:
  static int on_run(unsigned, void* self, void* stmt, void*) {
    static_cast<StatementLog*>(self)->statements_.emplace_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
    return 0;
  }
  sqlite3* db_;
  std::vector<std::string> statements_;
};

std::string plan_of(storage::Connection& conn, const std::string& sql) {
  std::string plan;
  storage::query(conn, "EXPLAIN QUERY PLAN " + sql, [&](const storage::Row& row) { plan += row.text("detail") + "\n"; });
  return plan;
}

TEST(UserLookups, ReadTheMembershipsThroughTheUserIndexAndListUsersInOneStatement) {
  testing::AccessDb db;
  for (const char* user : {"anna", "bert", "carla"}) db.add_user(user);
  db.join("anna", "default", "Admin");
  db.join("bert", "acme", "Readonly");
  db.join("bert", "default", "Boekhouder");
  db.exec("INSERT INTO user_companies (user_id, company_id) VALUES ('bert', 'acme'), ('bert', 'default')");

  const std::string readonly_acme = db.group("acme", "Readonly");

  // Every call on this thread shares the one connection watched.
  storage::ConnectionScope scope(db.storage());
  auto conn = db.storage().acquire();
  StatementLog log(conn->handle());
  const struct {
    const char* what;
    std::function<void()> lookup;
    std::size_t statements;  // 0: any number
  } cases[] = {
      {"is_admin_user", [&] { EXPECT_TRUE(is_admin_user(db.storage(), "anna")); }, 0},
      {"resolve_readonly",
       [&] {
         EXPECT_FALSE(resolve_readonly(db.storage(), "bert", "default"));
         EXPECT_TRUE(resolve_readonly(db.storage(), "bert", "acme"));
       },
       0},
      {"list_users",
       [&] {
         const std::vector<UserListing> users = list_users(db.storage());
         ASSERT_EQ(users.size(), 3u);
         EXPECT_EQ(users[1].username, "bert");
         EXPECT_EQ(users[1].companies, (std::vector<std::string>{"acme", "default"}));
         ASSERT_EQ(users[1].groups.size(), 2u);
         EXPECT_EQ(users[1].groups[0].name + "@" + users[1].groups[0].company_id, "Boekhouder@default");
         EXPECT_EQ(users[1].groups[1].name + "@" + users[1].groups[1].company_id, "Readonly@acme");
         EXPECT_EQ(users[1].groups[1].id, readonly_acme);
         EXPECT_TRUE(users[2].groups.empty());
       },
       1},
  };
  for (const auto& c : cases) {
    c.lookup();
    const std::vector<std::string> statements = log.take();
    if (c.statements != 0) {
      EXPECT_EQ(statements.size(), c.statements) << c.what;
    }
    std::size_t on_memberships = 0;
    for (const std::string& sql : statements) {
      if (sql.find("user_groups") == std::string::npos) continue;
      ++on_memberships;
      const std::string plan = plan_of(*conn, sql);
      // A lookup in one company goes straight to the key of (company, user).
      const bool by_user = plan.find("idx_user_groups_by_user") != std::string::npos ||
                           plan.find("(company_id=? AND user_id=?") != std::string::npos;
      EXPECT_TRUE(by_user) << c.what << "\n" << sql << "\n" << plan;
      EXPECT_EQ(plan.find("SCAN ug"), std::string::npos) << c.what << "\n" << plan;
    }
    EXPECT_GT(on_memberships, 0u) << c.what;
    log.take();  // the plans asked for
  }
}

}  // namespace
}  // namespace brevanto::access
