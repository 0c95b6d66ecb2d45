/*
 * Seeds the companies and the permission catalogue, then offers small helpers that each take a
 * connection for the length of one call. join builds on group to turn a group name into its id.
 */
#include "access/access_db.h"

#include <stdexcept>

#include "access/catalogue.h"
#include "access/groups.h"

namespace brevanto::testing {

AccessDb::AccessDb() {
  add_test_companies(db_.storage);
  access::seed_permissions(db_.storage);
}

// The id doubles as username and display name. The password hash is a dummy, so these users serve
// access rules and not logins.
void AccessDb::add_user(const std::string& id, bool active) const {
  auto conn = db_.storage.acquire();
  storage::execute(*conn,
                   "INSERT INTO users (id, username, password_hash, display_name, role, active) "
                   "VALUES (?1, ?1, 'x', ?1, 'Boekhouder', ?2)",
                   id, active);
}

void AccessDb::join(const std::string& user_id, const std::string& company_id, const std::string& group_name) const {
  // Looked up before acquiring, so group has given back its own connection by then.
  const std::string id = group(company_id, group_name);
  auto conn = db_.storage.acquire();
  storage::execute(*conn, "INSERT INTO user_groups (company_id, user_id, group_id) VALUES (?1, ?2, ?3)", company_id,
                   user_id, id);
}

std::string AccessDb::group(const std::string& company_id, const std::string& name) const {
  auto conn = db_.storage.acquire();
  const auto id = access::find_group_id(*conn, company_id, name);
  // Stops a test with a mistyped group name at once.
  if (!id) throw std::logic_error("no group " + name + " in " + company_id);
  return *id;
}

std::int64_t AccessDb::count(const std::string& sql) const {
  auto conn = db_.storage.acquire();
  return storage::query_int(*conn, sql);
}

void AccessDb::exec(const std::string& sql) const {
  auto conn = db_.storage.acquire();
  conn->exec(sql);
}

}  // namespace brevanto::testing
