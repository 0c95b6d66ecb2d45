#pragma once
// A migrated test database with the companies "default" and "acme", the permission catalogue
// and both companies' system groups, and the few rows the access rules read: users and group
// memberships, written straight into the tables.

#include <cstdint>
#include <string>

#include "support/test_db.h"

namespace brevanto::testing {

class AccessDb {
 public:
  AccessDb();

  void add_user(const std::string& id, bool active = true) const;
  // Membership of the group of that name in the company.
  void join(const std::string& user_id, const std::string& company_id, const std::string& group_name) const;
  std::string group(const std::string& company_id, const std::string& name) const;
  std::int64_t count(const std::string& sql) const;
  void exec(const std::string& sql) const;

  const storage::SqliteStorage& storage() const { return db_.storage; }

 private:
  TestDb db_;
};

}  // namespace brevanto::testing
