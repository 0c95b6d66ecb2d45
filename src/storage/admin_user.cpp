#include "core/uuid.h"
#include "storage/sqlite_storage.h"

namespace brevanto::storage {

bool add_first_admin(Connection& conn, const std::string& id, const std::string& username,
                     const std::string& password_hash, const std::string& display_name) {
  if (query_int(conn, "SELECT COUNT(*) FROM users") != 0) return false;
  const bool has_role = query_int(conn, "SELECT COUNT(*) FROM pragma_table_info('users') WHERE name = 'role'") > 0;
  if (has_role) {
    execute(conn,
            "INSERT INTO users (id, username, password_hash, display_name, role) VALUES (?1, ?2, ?3, ?4, 'Admin')", id,
            username, password_hash, display_name);
  } else {
    execute(conn, "INSERT INTO users (id, username, password_hash, display_name) VALUES (?1, ?2, ?3, ?4)", id, username,
            password_hash, display_name);
  }
  execute(conn, "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?1, 'default')", id);
  // Inserts nothing when company "default" has no system group "Admin".
  execute(conn,
          "INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) "
          "SELECT 'default', ?1, id FROM groups WHERE company_id = 'default' AND name = 'Admin' AND is_system = 1",
          id);
  return true;
}

// User, company access and group membership are written in one transaction, so a
// failure leaves no administrator behind who cannot use any company.
void ensure_admin_user(const SqliteStorage& storage, const std::string& username, const std::string& password_hash) {
  DbTransaction tx = storage.begin();
  if (add_first_admin(tx.conn(), core::new_uuid(), username, password_hash, "Administrator")) tx.commit();
}

}  // namespace brevanto::storage
