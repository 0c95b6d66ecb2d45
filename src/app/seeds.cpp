#include "app/seeds.h"

#include <spdlog/spdlog.h>

#include "access/catalogue.h"
#include "access/first_admin.h"
#include "access/password.h"
#include "companies/store.h"
#include "core/uuid.h"
#include "storage/migrate.h"
#include "app/config.h"
#include "app/logging.h"
#include "app/startup_error.h"

namespace brevanto::app {

namespace {

constexpr std::nullopt_t none = std::nullopt;

// Runs fn; a failure ends the seed silently (the next start tries again).
template <class F>
void quietly(F&& fn) {
  try {
    fn();
  } catch (const std::exception&) {
  }
}

template <class F>
void or_fatal(const char* message, F&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    throw StartupError(message, e.what());
  }
}

}  // namespace

const std::array<BankProfileSeed, 10> BUILTIN_BANK_PROFILES{{
    {"camt053", "CAMT.053 (XML)", "Standard XML format, all Dutch banks", ",", 1, 0, "%Y-%m-%d", 1, 2, none, none,
     none, 1, none},
    {"ing", "ING Bank", "Semicolon-separated, date YYYYMMDD, Af/Bij column", ";", 1, 0, "%Y%m%d", 6, 8, 1, 3, none, 0,
     5},
    {"rabo", "Rabobank", "Comma-separated, signed amounts, no header", ",", 0, 4, "%Y-%m-%d", 6, 18, 9, 8, none, 1,
     none},
    {"abn", "ABN AMRO", "Tab-separated, signed amounts", "\t", 1, 0, "%Y%m%d", 6, 7, none, 1, none, 1, none},
    {"knab", "KNAB", "Semicolon-separated, date DD-MM-YYYY, CreditDebit column", ";", 1, 1, "%d-%m-%Y", 4, 9, 6, 5, 14,
     0, 3},
    {"sns", "SNS Bank", "Comma-separated, no header, signed amounts", ",", 0, 0, "%d-%m-%Y", 6, 15, 3, 2, none, 1,
     none},
    {"asn", "ASN Bank", "Same format as SNS Bank (de Volksbank)", ",", 0, 0, "%d-%m-%Y", 6, 15, 3, 2, none, 1, none},
    {"triodos", "Triodos Bank", "Comma-separated, Debit/Credit column, date DD-MM-YYYY", ",", 1, 0, "%d-%m-%Y", 2, 7,
     4, 5, none, 0, 3},
    {"bunq", "bunq", "Comma-separated, signed amounts", ",", 1, 0, "%Y-%m-%d", 5, 1, 3, none, none, 1, none},
    {"regiobank", "RegioBank", "Same format as SNS Bank (de Volksbank)", ",", 0, 0, "%d-%m-%Y", 6, 15, 3, 2, none, 1,
     none},
}};

void seed_bank_profiles(const storage::SqliteStorage& storage) {
  quietly([&] {
    for (const BankProfileSeed& p : BUILTIN_BANK_PROFILES) {
      auto conn = storage.acquire();
      storage::execute(*conn,
                       "INSERT OR IGNORE INTO bank_profiles (id, name, description, delimiter, has_header, "
                       "date_column, date_format, amount_column, description_column, counterparty_name_column, "
                       "counterparty_iban_column, reference_column, amount_is_signed, credit_debit_column, "
                       "is_builtin) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,1)",
                       p.id, p.name, p.description, p.delimiter, p.has_header, p.date_column, p.date_format,
                       p.amount_column, p.description_column, p.counterparty_name_column, p.counterparty_iban_column,
                       p.reference_column, p.amount_is_signed, p.credit_debit_column);
    }
  });
}

void seed_default_settings(const storage::SqliteStorage& storage) {
  quietly([&] {
    for (const DefaultSetting& s : DEFAULT_SETTINGS) {
      auto conn = storage.acquire();
      storage::execute(*conn,
                       "INSERT OR IGNORE INTO settings (company_id, key, value, description) "
                       "VALUES ('default', ?1, ?2, ?3)",
                       s.key, s.value, s.description);
    }
  });
}

void bootstrap_first_admin(const storage::SqliteStorage& storage, const std::string& database_url) {
  const std::optional<std::string> admin_password = env_text("ADMIN_PASSWORD");
  const bool with_password = admin_password && !admin_password->empty();
  if (!with_password && !single_user_enabled()) {
    log()->info("Database initialized at {}", database_url);
    log()->info(
        "Geen ADMIN_PASSWORD gezet en geen users \u2014 de first-run setup-wizard verschijnt bij het openen van de "
        "loginpagina");
    return;
  }
  // In single-user mode nobody logs in with a password: a random one that is never kept.
  const std::string password = with_password ? *admin_password : core::new_uuid();
  std::string hash;
  or_fatal("Failed to hash admin password", [&] { hash = access::hash_password(password); });
  or_fatal("Failed to create admin user", [&] { access::ensure_admin_user(storage, "admin", hash); });
  log()->info("Database initialized at {}", database_url);
  log()->info(with_password ? "Admin account aangemaakt met het opgegeven wachtwoord"
                            : "Single-user kiosk: lokale admin aangemaakt (willekeurig wachtwoord)");
}

void seed_database(const storage::SqliteStorage& storage, const std::string& database_url) {
  or_fatal("Failed to create default company",
           [&] { companies::ensure_company(storage, "default", "Mijn Administratie"); });
  or_fatal("Failed to create system company", [&] { companies::ensure_company(storage, "system", "System"); });
  seed_bank_profiles(storage);
  seed_default_settings(storage);
  quietly([&] { access::seed_permissions(storage); });
  // Conversions that needed the system groups just seeded (a database from before groups).
  storage::run_pending_data_fixes(storage);
  bootstrap_first_admin(storage, database_url);
}

}  // namespace brevanto::app
