/*
 * Brings a migrated database up to the rows the program counts on, and is meant to run at every
 * start. seed_database sets the order: companies first, then the settings and profiles, then
 * permissions, the data fixes that build on them, and the first administrator last. Steps wrapped
 * in or_fatal end the start with a StartupError, while those wrapped in quietly may fail without
 * stopping it. Inserts skip rows that exist, so repeating the whole sequence does no harm to
 * changed values.
 */
#include "app/seeds.h"

#include <spdlog/spdlog.h>

#include "access/catalogue.h"
#include "access/first_admin.h"
#include "access/password.h"
#include "bank/profile.h"
#include "companies/store.h"
#include "core/uuid.h"
#include "storage/migrate.h"
#include "app/config.h"
#include "app/logging.h"
#include "app/startup_error.h"

namespace brevanto::app {

namespace {

// Runs fn; a failure ends the seed silently (the next start tries again).
template <class F>
void quietly(F&& fn) {
  // When the handler is reached, the locals of fn are already destroyed, so a transaction that was
  // not committed is gone together with its rows.
  try {
    fn();
  } catch (const std::exception&) {
  }
}

// Rethrows a failure of fn as a StartupError: message names the step that failed, and the text of
// the original exception becomes the detail.
template <class F>
void or_fatal(const char* message, F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    throw StartupError(message, e.what());
  }
}

}  // namespace

void seed_bank_profiles(const storage::SqliteStorage& storage) {
  quietly([&] {
    storage::DbTransaction tx = storage.begin();
    for (const bank::BankProfile& p : bank::builtin_bank_profiles()) {
      // The delimiter is a single character and is bound as a one-character string. A profile that
      // is already there keeps its columns, so a change to a built-in profile does not reach
      // databases that hold it.
      storage::execute(tx.conn(),
                       "INSERT OR IGNORE INTO bank_profiles (id, name, description, delimiter, has_header, "
                       "date_column, date_format, amount_column, description_column, counterparty_name_column, "
                       "counterparty_iban_column, reference_column, amount_is_signed, credit_debit_column, "
                       "is_builtin) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,1)",
                       p.id, p.name, p.description, std::string(1, p.delimiter), p.has_header, p.date_column,
                       p.date_format,
                       p.amount_column, p.description_column, p.counterparty_name_column, p.counterparty_iban_column,
                       p.reference_column, p.amount_is_signed, p.credit_debit_column);
    }
    tx.commit();
  });
}

// The rows are filed under the company 'default', which seed_database creates before it calls
// this.
void seed_default_settings(const storage::SqliteStorage& storage) {
  quietly([&] {
    storage::DbTransaction tx = storage.begin();
    for (const DefaultSetting& s : DEFAULT_SETTINGS) {
      storage::execute(tx.conn(),
                       "INSERT OR IGNORE INTO settings (company_id, key, value, description) "
                       "VALUES ('default', ?1, ?2, ?3)",
                       s.key, s.value, s.description);
    }
    tx.commit();
  });
}

void bootstrap_first_admin(const storage::SqliteStorage& storage, const std::string& database_url) {
  const std::optional<std::string> admin_password = env_text("ADMIN_PASSWORD");
  // An empty ADMIN_PASSWORD counts as not set. With single-user mode off as well, the function
  // logs and returns without looking for users or hashing.
  const bool with_password = admin_password && !admin_password->empty();
  if (!with_password && !single_user_enabled()) {
    log()->info("Database initialized at {}", database_url);
    log()->info(
        "Geen ADMIN_PASSWORD gezet en geen users \u2014 de first-run setup-wizard verschijnt bij het openen van de "
        "loginpagina");
    return;
  }
  // Hashing takes a good part of a second: only while the account may be made.
  bool no_user = false;
  or_fatal("Failed to create admin user", [&] { no_user = access::needs_setup(storage); });
  bool made = false;
  // Only the hash leaves this block, so a random password is lost when the block ends. When users
  // exist, made stays false and the line about a new account is not logged.
  if (no_user) {
    // In single-user mode nobody logs in with a password: a random one that is never kept.
    const std::string password = with_password ? *admin_password : core::new_uuid();
    std::string hash;
    or_fatal("Failed to hash admin password", [&] { hash = access::hash_password(password); });
    or_fatal("Failed to create admin user", [&] { made = access::ensure_admin_user(storage, "admin", hash); });
  }
  log()->info("Database initialized at {}", database_url);
  if (!made) return;
  log()->info(with_password ? "Admin account aangemaakt met het opgegeven wachtwoord"
                            : "Single-user kiosk: lokale admin aangemaakt (willekeurig wachtwoord)");
}

void seed_database(const storage::SqliteStorage& storage, const std::string& database_url) {
  or_fatal("Failed to create default company",
           [&] { companies::ensure_company(storage, "default", "Mijn Administratie"); });
  or_fatal("Failed to create system company", [&] { companies::ensure_company(storage, "system", "System"); });
  // Their settings now, not at the next start's migrations, which would then write to the file.
  quietly([&] {
    // Both companies share one quietly call, so a failure for "default" skips "system" too.
    auto conn = storage.acquire();
    for (const char* company : {"default", "system"}) companies::add_company_settings(*conn, company);
  });
  seed_bank_profiles(storage);
  seed_default_settings(storage);
  quietly([&] { access::seed_permissions(storage); });
  // Conversions that needed the system groups just seeded (a database from before groups).
  storage::run_pending_data_fixes(storage);
  bootstrap_first_admin(storage, database_url);
}

}  // namespace brevanto::app
