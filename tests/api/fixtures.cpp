/*
 * Fills and reads the test database with plain SQL, so the access tests can set up users, groups,
 * sessions and API keys without going through the API. The helpers share no state except the
 * storage handed in; each statement run here uses a connection acquired for that call. Companies
 * and their groups have to be stored before a membership, because join_group turns a group name
 * into an id through group_id and fails when there is none. A separate text helper turns route
 * patterns into paths that can be requested.
 */
#include "fixtures.h"

#include <argon2.h>

#include <stdexcept>

#include "access/catalogue.h"
#include "companies/store.h"
#include "core/clock.h"
#include "support/session_rows.h"

namespace brevanto::testing {

// seed_permissions is given no company list, so the companies are stored before it runs.
void seed_access_basics(const storage::SqliteStorage& storage) {
  companies::ensure_company(storage, "default", "Mijn Administratie");
  companies::ensure_company(storage, "acme", "Acme BV");
  companies::ensure_company(storage, "beta", "Beta BV");
  access::seed_permissions(storage);
}

// The id also serves as username and display name. The password hash is the bare letter x, not the
// hash of a password.
void add_user(const storage::SqliteStorage& storage, const std::string& id, bool active) {
  auto conn = storage.acquire();
  storage::execute(*conn,
                   "INSERT INTO users (id, username, password_hash, display_name, role, active) "
                   "VALUES (?1, ?1, 'x', ?1, 'Boekhouder', ?2)",
                   id, active);
}

void link_company(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& company_id) {
  auto conn = storage.acquire();
  storage::execute(*conn, "INSERT INTO user_companies (user_id, company_id) VALUES (?1, ?2)", user_id, company_id);
}

std::string group_id(const storage::SqliteStorage& storage, const std::string& company_id, const std::string& name) {
  auto conn = storage.acquire();
  std::string id;
  storage::query(
      *conn, "SELECT id FROM groups WHERE company_id = ?1 AND name = ?2",
      [&](const storage::Row& row) { id = row.text("id"); }, company_id, name);
  // Without this a misspelt name would pass on as an empty group id and the mistake would show up
  // far from its cause.
  if (id.empty()) throw std::logic_error("no group " + name + " in " + company_id);
  return id;
}

void join_group(const storage::SqliteStorage& storage, const std::string& user_id, const std::string& company_id,
                const std::string& group_name) {
  // The lookup runs first, so its connection has gone out of scope before this function acquires
  // its own.
  const std::string group = group_id(storage, company_id, group_name);
  auto conn = storage.acquire();
  storage::execute(*conn, "INSERT INTO user_groups (company_id, user_id, group_id) VALUES (?1, ?2, ?3)", company_id,
                   user_id, group);
}

void add_session(const storage::SqliteStorage& storage, const std::string& session_id, const std::string& user_id,
                 std::chrono::seconds valid_for, bool verified) {
  insert_session(storage, session_id, user_id, core::format_rfc3339_utc(core::now() + valid_for), verified);
}

void add_api_key(const storage::SqliteStorage& storage, const std::string& id, const std::string& token,
                 const std::string& user_id, const std::string& company_id, bool with_prefix) {
  // A fixed salt makes the same token give the same hash on each run.
  const std::string salt = "saltsaltsaltsalt";
  char encoded[256];
  // One pass over 8 KiB in one lane, the least memory Argon2 accepts, keeps the tests fast. The
  // encoded text carries these parameters and the salt along with the 32-byte hash, about 93
  // characters here, so 256 leaves ample room.
  if (argon2id_hash_encoded(1, 8, 1, token.data(), token.size(), salt.data(), salt.size(), 32, encoded,
                            sizeof encoded) != ARGON2_OK) {
    throw std::runtime_error("argon2 hash failed");
  }
  auto conn = storage.acquire();
  std::optional<std::string> prefix;
  // "clerk-program-key-0123456789" gives "clerk-pr"; a token shorter than eight characters is
  // stored whole.
  if (with_prefix) prefix = token.substr(0, 8);
  storage::execute(*conn,
                   "INSERT INTO api_keys (id, name, key_hash, key_prefix, user_id, company_id) "
                   "VALUES (?1, ?1, ?2, ?3, ?4, ?5)",
                   id, std::string(encoded), prefix, user_id, company_id);
}

std::int64_t count_rows(const storage::SqliteStorage& storage, const std::string& sql) {
  auto conn = storage.acquire();
  return storage::query_int(*conn, sql);
}

// Reads the first column, and the last row wins if there are several. No row gives an empty text
// and NULL gives "<null>", so a test can tell them apart.
std::string text_of(const storage::SqliteStorage& storage, const std::string& sql) {
  auto conn = storage.acquire();
  std::string out;
  storage::query(*conn, sql, [&](const storage::Row& row) { out = row.text_at(0).value_or("<null>"); });
  return out;
}

// Walks the segments after the leading slash: "/a/:id/:year" with value "7" becomes "/a/7/2024".
std::string filled_route_path(const std::string& pattern, const std::string& value) {
  std::string path;
  std::size_t start = 1;
  // With <= rather than <, a pattern that ends in a slash still yields its last, empty segment and
  // keeps that slash.
  while (start <= pattern.size()) {
    std::size_t end = pattern.find('/', start);
    if (end == std::string::npos) end = pattern.size();
    const std::string segment = pattern.substr(start, end - start);
    path += "/" + (segment == ":year" ? "2024" : segment.starts_with(':') ? value : segment);
    start = end + 1;
  }
  return path;
}

}  // namespace brevanto::testing
