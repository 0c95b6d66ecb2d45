/*
 * Compares a backup with the live database by running the same counting and summing helpers over
 * two connections: one to a temporary copy of the backup, one acquired from the live storage.
 * preview_backup drives it: it resolves the name, has the backup admitted into the copy, gathers
 * both sides, then works out which key will open the secrets. The helpers turn a failed query into
 * 0 or an empty list, while failures to make the copy, open it or read the key end the preview
 * with an exception.
 */
#include "backup/preview.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <array>
#include <map>
#include <memory>

#include "backup/outside_db.h"
#include "backup/secrets_key.h"
#include "backup/staging.h"
#include "backup/temp_file.h"
#include "integrations/error.h"
#include "core/clock.h"
#include "core/decimal.h"
#include "core/error.h"
#include "core/unicode.h"

namespace brevanto::backup {
namespace fs = std::filesystem;
namespace {

// Table names come from this list only; they are written into the counting statements.
constexpr std::array<std::string_view, 10> kComparedTables{
    "transactions", "transaction_lines", "ledger_accounts", "relations",      "journals",
    "vat_codes",    "fiscal_periods",    "users",           "approval_rules", "approval_requests"};

// Amounts come out as stored, one row per line, because a SUM in SQL would add them as floating
// point. The join takes the year from the transaction of the same company, so a line without its
// transaction is left out.
constexpr const char* kDebitLines =
    "SELECT t.fiscal_year, l.amount FROM transaction_lines l "
    "JOIN transactions t ON t.company_id = l.company_id AND t.id = l.transaction_id "
    "WHERE l.debit_credit = 'Debit'";

using Statement = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// Gives a null Statement when the SQL does not compile, for instance on a missing table; callers
// test for that before they step. The deleter does not run on null.
Statement prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
  }
  return Statement(stmt, sqlite3_finalize);
}

// The table's row count; 0 when it cannot be counted.
std::int64_t count_rows(sqlite3* db, std::string_view table) {
  // A table name cannot be bound as a parameter, so it is joined into the text as a quoted
  // identifier; pass only names fixed in the code.
  const Statement stmt = prepare(db, "SELECT COUNT(*) FROM \"" + std::string(table) + "\"");
  if (!stmt || sqlite3_step(stmt.get()) != SQLITE_ROW) return 0;
  return sqlite3_column_int64(stmt.get(), 0);
}

// The file's modification time, with its fraction of a second.
std::optional<std::string> modified_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return core::format_rfc3339_utc(core::Timestamp(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                  std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

// Callers of the preview get a storage error here instead of the integrations' own type; other
// exceptions pass unchanged.
integrations::MasterKey installation_key(const storage::SqliteStorage& storage) {
  try {
    return integrations::ensure_master_key(storage);
  } catch (const integrations::IntegrationError& e) {
    throw core::DomainError::storage(std::string("secrets' key: ") + e.what());
  }
}

std::optional<std::string> secrets_note(SecretsKeyOrigin origin) {
  switch (origin) {
    case SecretsKeyOrigin::InBackup:
      return "De backup bevat de sleutel van de geheimen van de installatie waarop hij is gemaakt: bij het "
             "terugzetten komt die in de plaats van de sleutel van deze installatie, die als pre_restore_-bestand "
             "bewaard blijft.";
    case SecretsKeyOrigin::Other:
      return "De geheimen in deze backup (wachtwoorden, tweestapsverificatie, koppelingen) zijn versleuteld met "
             "een andere sleutel dan die van deze installatie, en de backup bevat die sleutel niet: zet na het "
             "terugzetten het bestand integrations_master.key van de installatie waar de backup vandaan komt naast "
             "de database, of voer die geheimen opnieuw in.";
    // In both cases the key in place stays right after a restore, so there is nothing to tell.
    case SecretsKeyOrigin::None:
    case SecretsKeyOrigin::ThisInstallation:
      break;
  }
  return std::nullopt;
}

}  // namespace

FiscalYearTotals fiscal_year_debit_totals(sqlite3* db) {
  const Statement stmt = prepare(db, kDebitLines);
  if (!stmt) return {};
  std::map<std::int64_t, core::Decimal> sums;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    const std::int64_t year = sqlite3_column_int64(stmt.get(), 0);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
    // Looking the year up before parsing creates its entry, so a year whose amounts are all
    // unreadable is still listed.
    core::Decimal& sum = sums[year];
    const auto amount = core::Decimal::try_parse(core::trim(text == nullptr ? "" : text));
    if (!amount) continue;
    try {
      sum = sum + *amount;
    } catch (const std::exception&) {
      // a sum beyond the decimal range keeps what it had
    }
  }
  // A statement that breaks off halfway gives no totals at all, since partial sums would look like
  // real ones.
  if (rc != SQLITE_DONE) return {};
  FiscalYearTotals totals;
  // The map yields the years in ascending order. Rounding to double happens once per year, after
  // the exact sum: 0.10 and 0.20 are added to 0.30 first.
  for (const auto& [year, sum] : sums) totals.emplace_back(year, sum.to_double());
  return totals;
}

BackupPreview preview_backup(const storage::SqliteStorage& storage, const fs::path& database_path,
                             std::string_view name, const std::optional<std::string>& password) {
  const BackupSource source = listed_backup_source(storage, database_path, name);
  // Declared before the copy and so destroyed after it: the file goes first, then its folder. The
  // optionals let both be made inside the try block and outlive it.
  std::optional<TempFolder> folder;
  std::optional<TempFile> copy;
  try {
    folder.emplace(fs::temp_directory_path(), "brevanto_preview_");
    copy.emplace(folder->path(), "backup");
  } catch (const std::exception& e) {
    throw core::DomainError::storage("temp-file: " + reason_of(e));
  }
  // Stays outside the try block above, so that a refusal of the backup keeps its own error type
  // and text.
  const AdmittedBackup admitted = admit_backup(storage, source, password, *copy, "temp-file: ");
  const integrations::MasterKey live_key = installation_key(storage);
  BackupPreview preview{std::string(name), admitted.bytes, std::nullopt, {}, {}, {}, {}, std::nullopt};
  {
    std::optional<OutsideDatabase> copy_db;
    try {
      copy_db.emplace(copy->path());
    } catch (const std::exception& e) {
      throw core::DomainError::storage("backup open: " + reason_of(e));
    }
    const auto live = storage.acquire();
    for (const std::string_view table : kComparedTables) {
      TableCount count{std::string(table), count_rows(copy_db->handle(), table), count_rows(live->handle(), table), 0};
      // Positive when the live side has more rows: 120 in the backup and 150 live give 30. A table
      // missing from the backup gives the full live count.
      count.delta = count.current - count.backup;
      preview.tables.push_back(std::move(count));
    }
    preview.fiscal_years_backup = fiscal_year_debit_totals(copy_db->handle());
    preview.fiscal_years_current = fiscal_year_debit_totals(live->handle());
    // The restore puts the key the backup carries in place; else this installation's stays.
    const integrations::MasterKey& restored_key = admitted.installation_key.value_or(live_key);
    // The fit is tested with the key that would be in place after a restore, not simply with the
    // live one.
    switch (check_secrets_key(copy_db->handle(), restored_key).fit) {
      case SecretsKeyFit::NoSecrets:
        preview.secrets_key = SecretsKeyOrigin::None;
        break;
      case SecretsKeyFit::Opens:
        // A backup may carry the very key this installation uses; comparing the keys reports that
        // as ThisInstallation, so no note announces a change of key.
        preview.secrets_key =
            restored_key == live_key ? SecretsKeyOrigin::ThisInstallation : SecretsKeyOrigin::InBackup;
        break;
      case SecretsKeyFit::OtherKey:
        preview.secrets_key = SecretsKeyOrigin::Other;
        break;
    }
  }  // the copy's connection is closed before its folder goes
  preview.secrets_note = secrets_note(preview.secrets_key);
  // Taken from the listed file, as the copy's time would only tell when the preview ran. A failing
  // stat leaves it empty and the preview still succeeds.
  preview.modified = modified_of(source.file);
  return preview;
}

}  // namespace brevanto::backup
