/*
 * Prepares the companies and permissions for the access tests and gives them ways to add users and
 * read back what was written. Users get the id "u-" + name, which add_user sets and join rebuilds,
 * so a user that join is to find must come from add_user. Lookups go through text, whose "NULL"
 * result stands for nothing found.
 */
#include "accounts_fixture.h"

#include <argon2.h>

#include <stdexcept>

#include "access/catalogue.h"
#include "companies/store.h"

namespace brevanto::testing {

namespace {

// One pass over 8 KiB in one lane, the least Argon2 accepts, keeps tests fast. The salt is fixed,
// so equal passwords give equal hashes. The encoded form carries its own parameters, which lets a
// verifier check it without knowing these costs.
std::string cheap_hash(const std::string& password) {
  const std::string salt = "0123456789abcdef";
  char encoded[256];
  if (argon2id_hash_encoded(1, 8, 1, password.data(), password.size(), salt.data(), salt.size(), 32, encoded,
                            sizeof encoded) != ARGON2_OK) {
    throw std::runtime_error("argon2 hash failed");
  }
  return encoded;
}

// Names the kinds listed here; another kind shows up as "Other" in the text that refusal returns.
const char* kind_name(core::DomainError::Kind kind) {
  switch (kind) {
    case core::DomainError::Kind::Validation: return "Validation";
    case core::DomainError::Kind::AuthFailed: return "AuthFailed";
    case core::DomainError::Kind::RateLimited: return "RateLimited";
    case core::DomainError::Kind::Storage: return "Storage";
    default: return "Other";
  }
}

}  // namespace

Accounts::Accounts() {
  companies::ensure_company(db.storage, "default", "Mijn Administratie");
  companies::ensure_company(db.storage, "acme", "Acme BV");
  // The login and account rows go to company "system"; a server database has no such company,
  // so there the trail drops them. Here it exists, so the rows can be read back.
  companies::ensure_company(db.storage, "system", "System");
  access::seed_permissions(db.storage);
}

std::string Accounts::add_user(const std::string& name, const std::string& password, bool active) {
  auto conn = db.storage.acquire();
  storage::execute(*conn,
                   "INSERT INTO users (id, username, password_hash, display_name, role, active) "
                   "VALUES (?1, ?2, ?3, ?4, 'Boekhouder', ?5)",
                   "u-" + name, name, cheap_hash(password), "Name of " + name, active);
  return "u-" + name;
}

std::string Accounts::group_id(const std::string& company, const std::string& group) {
  const std::string id = text("SELECT id FROM groups WHERE company_id = '" + company + "' AND name = '" + group + "'");
  // text gives "NULL" when no row matches, so this catches an unknown company or group.
  if (id == "NULL") throw std::logic_error("no group " + group + " in " + company);
  return id;
}

void Accounts::join(const std::string& name, const std::string& company, const std::string& group) {
  const std::string group_row = group_id(company, group);
  auto conn = db.storage.acquire();
  storage::execute(*conn, "INSERT INTO user_groups (company_id, user_id, group_id) VALUES (?1, ?2, ?3)", company,
                   "u-" + name, group_row);
  // A user may join a second group in the same company; the access row then exists already and is
  // kept. The membership insert above has no such allowance for a repeat.
  storage::execute(*conn, "INSERT OR IGNORE INTO user_companies (user_id, company_id) VALUES (?1, ?2)", "u-" + name,
                   company);
}

std::int64_t Accounts::count(const std::string& sql) const {
  auto conn = db.storage.acquire();
  return storage::query_int(*conn, sql);
}

std::string Accounts::text(const std::string& sql) const {
  // Stays as it is when the query returns no row, so a missing row and an SQL NULL look the same
  // to the caller.
  std::string out = "NULL";
  auto conn = db.storage.acquire();
  storage::query(*conn, sql, [&](const storage::Row& row) { out = row.text_at(0).value_or("NULL"); });
  return out;
}

void Accounts::execute(const std::string& sql) const {
  auto conn = db.storage.acquire();
  storage::execute(*conn, sql);
}

std::vector<std::string> Accounts::audit() const {
  std::vector<std::string> rows;
  auto conn = db.storage.acquire();
  // In SQL, joining text with NULL gives NULL, so details needs the COALESCE or the whole line
  // would be lost.
  storage::query(*conn,
                 "SELECT company_id || '|' || action || '|' || entity_type || '|' || entity_id || '|' || "
                 "COALESCE(details, 'null') FROM audit_log ORDER BY rowid",
                 [&](const storage::Row& row) { rows.push_back(row.text_at(0).value_or("")); });
  return rows;
}

// Catches DomainError alone; another exception passes through and fails the test.
std::string refusal(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const core::DomainError& e) {
    return std::string(kind_name(e.kind())) + ":" + e.text();
  }
  return "no error";
}

}  // namespace brevanto::testing
