/*
 * Hashing for stored codes, and the SQL behind user rows, access links and the administrator
 * guard. The database functions work on the connection they are given and start no transaction, so
 * the caller decides which of them succeed or fail together. The guard builds on is_system_admin
 * and repeats its group conditions in its own query.
 */
#include "api/routes/auth/accounts.h"

#include <openssl/evp.h>

#include "core/error.h"

namespace brevanto::api {

std::string sha256_hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest sets length to the bytes it wrote, 32 for SHA-256, while the buffer has room for
  // the largest digest OpenSSL offers.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw core::DomainError::internal("SHA-256 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0x3A becomes "3" and then "a".
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

void insert_user(storage::Connection& conn, const NewUser& user) {
  bool with_role = false;
  try {
    with_role = storage::query_int(conn, "SELECT COUNT(*) FROM pragma_table_info('users') WHERE name = 'role'") > 0;
  } catch (const std::exception&) {
    // A failing probe counts as a table without the column.
  }
  if (with_role) {
    storage::execute(conn,
                     "INSERT INTO users (id, username, password_hash, display_name, email, role) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, 'Boekhouder')",
                     user.id, user.username, user.password_hash, user.display_name, user.email);
  } else {
    storage::execute(conn,
                     "INSERT INTO users (id, username, password_hash, display_name, email) VALUES (?1, ?2, ?3, ?4, ?5)",
                     user.id, user.username, user.password_hash, user.display_name, user.email);
  }
}

void grant_access(storage::Connection& conn, const std::string& user_id, const std::vector<std::string>& companies,
                  const std::vector<std::string>& groups) {
  // The group pointer selects the binding order: company, user, group for user_groups, but user,
  // company for user_companies. A new statement must number its parameters to match.
  auto try_run = [&](std::string_view sql, const std::string& company, const std::string* group) {
    try {
      if (group) {
        storage::execute(conn, sql, company, user_id, *group);
      } else {
        storage::execute(conn, sql, user_id, company);
      }
    } catch (const core::DomainError&) {
      // Refused by the company trigger: that link is left out, the others are kept.
    }
  };
  for (const auto& company : companies) {
    try_run("INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?1, ?2)", company, nullptr);
  }
  for (const auto& company : companies) {
    // Every company is paired with every group, so two companies and three groups make six
    // attempts, each of which can be refused on its own.
    for (const auto& group : groups) {
      try_run("INSERT OR IGNORE INTO user_groups (company_id, user_id, group_id) VALUES (?1, ?2, ?3)", company, &group);
    }
  }
}

bool is_system_admin(storage::Connection& conn, const std::string& user_id) {
  return storage::query_int(conn,
                            "SELECT 1 FROM user_groups ug JOIN groups g "
                            "ON g.company_id = ug.company_id AND g.id = ug.group_id "
                            "WHERE ug.user_id = ?1 AND g.name = 'Admin' AND g.is_system = 1 LIMIT 1",
                            user_id) == 1;
}

bool is_last_admin_locked(storage::Connection& conn, const std::string& user_id) {
  // Someone who is no administrator is never locked, even when no active administrator exists at
  // all.
  if (!is_system_admin(conn, user_id)) return false;
  // Counts the other active administrators: 0 locks the user, 1 or more does not. The user's own
  // active flag plays no part.
  return storage::query_int(conn,
                            "SELECT COUNT(DISTINCT u.id) FROM users u JOIN user_groups ug ON ug.user_id = u.id "
                            "JOIN groups g ON g.company_id = ug.company_id AND g.id = ug.group_id "
                            "WHERE u.active = 1 AND g.name = 'Admin' AND g.is_system = 1 AND u.id != ?1",
                            user_id) == 0;
}

}  // namespace brevanto::api
