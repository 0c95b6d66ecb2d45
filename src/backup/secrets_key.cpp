/*
 * Tells whether a key opens the sealed values of a database, and at start-up records or reports
 * the answer. check_secrets_key tries the single check value first and walks the tables of
 * kSealedValues only when that does not open. check_installation_key runs this on an acquired
 * connection, then either writes a fresh check value or logs the mismatch. A value that fails to
 * decrypt is an answer here rather than an error: opens turns the IntegrationError into false.
 */
#include "backup/secrets_key.h"

#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "backup/log.h"
#include "integrations/error.h"
#include "settings/secrets.h"

namespace brevanto::backup {
namespace {

constexpr std::string_view kCheckValue = "SELECT sealed FROM master_key_check WHERE id = 1";
// The fixed id keeps the table at one row, so a new check value replaces one sealed under an
// earlier key.
constexpr std::string_view kWriteCheckValue = "INSERT OR REPLACE INTO master_key_check (id, sealed) VALUES (1, ?1)";
// What the check value seals: any text does, the tag proves the key.
constexpr std::string_view kCheckText = "brevanto secrets key";

// Where sealed values are kept: each statement gives a name (no secret) and the stored value.
struct SealedValues {
  std::string_view label;
  std::string_view sql;
  bool raw = false;              // nonce | ciphertext | tag, not "enc:" text
  bool settings_rows = false;    // only the rows of the sealed settings count
};
// Columns are read by position: the name first, the stored value second. The "enc:" filters leave
// unsealed text out; the raw credentials carry no such prefix, so each row of integrations is
// tried.
constexpr std::array<SealedValues, 5> kSealedValues{{
    {"setting ", "SELECT key, value FROM settings WHERE value LIKE 'enc:%'", false, true},
    {"second factor of user ", "SELECT username, totp_secret FROM users WHERE totp_secret LIKE 'enc:%'"},
    {"credentials of integration ", "SELECT name, credentials_encrypted FROM integrations", true},
    {"token of bank consent ",
     "SELECT id, external_consent_id FROM psd2_consents WHERE external_consent_id LIKE 'enc:%'"},
    {"client secret of sign-in provider ", "SELECT id, client_secret FROM oauth_providers WHERE client_secret LIKE 'enc:%'"},
}};

using SealedStatement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// Nothing when the statement cannot be made (a table an older database lacks).
std::optional<SealedStatement> prepare_read(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    // SQLite leaves the pointer null when preparing fails, and finalizing null does nothing.
    sqlite3_finalize(stmt);
    return std::nullopt;
  }
  return SealedStatement(stmt, sqlite3_finalize);
}

std::string stored_value(sqlite3_stmt* stmt, int column) {
  // Gives an empty string for NULL and for a zero-length value. The length comes from SQLite, so
  // zero bytes inside raw credentials do not cut the value short.
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, column));
  return data == nullptr ? std::string() : std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

// Only an IntegrationError means "does not open"; other exceptions pass through to the caller.
bool opens(const integrations::MasterKey& key, const std::string& stored, bool raw) {
  try {
    if (raw) {
      integrations::decrypt_credentials(key, integrations::Bytes(stored.begin(), stored.end()));
    } else {
      integrations::open_sealed_text(key, stored);
    }
    return true;
  } catch (const integrations::IntegrationError&) {
    return false;
  }
}

// A missing table, a missing row and a value that does not open all give false, which sends
// check_secrets_key on to the full walk.
bool check_value_opens(sqlite3* db, const integrations::MasterKey& key) {
  const std::optional<SealedStatement> stmt = prepare_read(db, kCheckValue);
  return stmt && sqlite3_step(stmt->get()) == SQLITE_ROW && opens(key, stored_value(stmt->get(), 0), false);
}

// Every sealed value, each one tried under the key.
void try_sealed_values(sqlite3* db, const integrations::MasterKey& key, SecretsKeyCheck& check) {
  bool any = false;
  for (const SealedValues& source : kSealedValues) {
    const std::optional<SealedStatement> stmt = prepare_read(db, source.sql);
    if (!stmt) continue;
    while (sqlite3_step(stmt->get()) == SQLITE_ROW) {
      const std::string name = stored_value(stmt->get(), 0);
      // An ordinary setting may happen to begin with "enc:"; counting it would report a wrong key
      // for text that was never sealed.
      if (source.settings_rows && !settings::is_sealed_setting(name)) continue;
      any = true;
      if (opens(key, stored_value(stmt->get(), 1), source.raw)) continue;
      // The old count is compared, so only the first failure is named: after three failures
      // unreadable is 3 and first_unreadable still holds the first.
      if (check.unreadable++ == 0) check.first_unreadable = std::string(source.label) + name;
    }
  }
  check.fit = check.unreadable > 0 ? SecretsKeyFit::OtherKey : any ? SecretsKeyFit::Opens : SecretsKeyFit::NoSecrets;
}

void log_other_key(const storage::SqliteStorage& storage, const SecretsKeyCheck& check, bool key_file_was_made) {
  const std::string file = std::filesystem::absolute(integrations::master_key_file(storage)).lexically_normal().string();
  log()->error(
      "The secrets' key {} does not open {} of the secrets in this database ({} among them){}. This database was "
      "made with another installation's key: put that installation's key file (integrations_master.key, which "
      "lies beside its database) at {} and start again. Otherwise enter those secrets again: an administrator "
      "resets the second factor of each user with two-factor login (PUT /api/v1/auth/users/reset-totp), who then "
      "sets it up again; backup_encryption_password, the SMTP and IMAP passwords, the integrations' credentials "
      "and the sign-in providers' client secrets are set again.",
      file, check.unreadable, check.first_unreadable,
      key_file_was_made ? "; no key file was there, so a new one was made at this start" : "", file);
}

}  // namespace

SecretsKeyCheck check_secrets_key(sqlite3* db, const integrations::MasterKey& key) {
  SecretsKeyCheck check;
  // When this opens, the walk is skipped and unreadable stays 0.
  check.check_value_opens = check_value_opens(db, key);
  if (check.check_value_opens) {
    check.fit = SecretsKeyFit::Opens;
    return check;
  }
  try_sealed_values(db, key, check);
  return check;
}

std::optional<SecretsKeyFit> check_installation_key(const storage::SqliteStorage& storage,
                                                    const integrations::MasterKey& key, bool key_file_was_made) {
  try {
    auto conn = storage.acquire();
    const SecretsKeyCheck check = check_secrets_key(conn->handle(), key);
    // The check value must stay as it is here: sealed anew under this key, it would open at the
    // next start and hide the secrets that do not.
    if (check.fit == SecretsKeyFit::OtherKey) {
      log_other_key(storage, check, key_file_was_made);
    } else if (!check.check_value_opens) {
      storage::execute(*conn, kWriteCheckValue, integrations::seal_text(key, kCheckText));
    }
    return check.fit;
  } catch (const std::exception& e) {
    // Covers a failed acquire or write as well as a failed read.
    log()->warn("Could not check whether the secrets' key opens this database's secrets: {}", e.what());
    return std::nullopt;
  }
}

}  // namespace brevanto::backup
