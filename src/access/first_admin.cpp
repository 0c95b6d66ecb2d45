/*
 * Makes the first administrator along two routes, both ending in add_first_admin inside a
 * transaction, whose false result means that no account was added. The start-up route takes a
 * finished password hash; the set-up route checks the form, hashes the password and writes an
 * audit entry.
 */
#include "access/first_admin.h"

#include "access/password.h"
#include "access/store.h"
#include "audit/writer.h"
#include "core/error.h"
#include "core/unicode.h"
#include "core/uuid.h"

namespace brevanto::access {

namespace {

core::DomainError already_done() { return core::DomainError::validation("error.auth.setup_already_done"); }

}  // namespace

bool ensure_admin_user(const storage::SqliteStorage& storage, const std::string& username,
                       const std::string& password_hash) {
  storage::DbTransaction tx = storage.begin();
  // Returning before the commit is right here, as nothing was added.
  if (!add_first_admin(tx.conn(), core::new_uuid(), username, password_hash, "Administrator")) return false;
  tx.commit();
  return true;
}

bool needs_setup(const storage::SqliteStorage& storage) { return count_users(storage) == 0; }

std::string first_run_setup(const storage::SqliteStorage& storage, const std::string& username,
                            const std::string& password, const std::optional<std::string>& display_name) {
  // Spares a late caller the form checks and the hashing; the test that decides is
  // add_first_admin's, inside the transaction.
  if (!needs_setup(storage)) throw already_done();
  const std::string name(core::trim(username));
  if (name.empty()) throw core::DomainError::validation("error.auth.username_required");
  if (password.size() < kMinPasswordBytes) throw core::DomainError::validation("error.auth.password_too_short");

  const std::string id = core::new_uuid();
  // Hashed before storage.begin(), so the transaction does not stay open during the work.
  const std::string hash = hash_password(password);
  const std::string_view given_name = display_name ? core::trim(*display_name) : std::string_view();
  // A display name that is absent or blank falls back to the user name.
  const std::string shown_name = given_name.empty() ? name : std::string(given_name);

  // The emptiness test and the whole administrator (access and group included) are one
  // transaction: of two overlapping setups only one adds a user, and none is left half-made.
  storage::DbTransaction tx = storage.begin();
  if (!add_first_admin(tx.conn(), id, name, hash, shown_name)) throw already_done();
  tx.commit();
  // Written after the commit, so a set-up that lost the race leaves no entry.
  audit::insert_audit_log(storage, "system", "setup_admin", "user", id, name);
  return name;
}

}  // namespace brevanto::access
