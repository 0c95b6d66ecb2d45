#pragma once
// Backups brought back over HTTP: the settings routes' cast (settings_stack.h) with backup files
// made by the real backup writer in the default backup folder, books written straight into the
// live database, and multipart uploads.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backup/file.h"
#include "backup/staging.h"
#include "integrations/crypto.h"
#include "settings_stack.h"
#include "support/process.h"

namespace brevanto::testing {

class BackupRestoreRoutes : public SettingsRoutes {
 protected:
  struct FormField {
    std::string name;
    std::optional<std::string> filename;  // a file part when given
    std::string content;
  };

  std::filesystem::path database() const { return db.storage.path(); }
  std::filesystem::path backup_dir() const { return database().parent_path() / "backups"; }
  std::filesystem::path pending() const { return database().parent_path() / "pending_restore.db"; }
  std::filesystem::path pending_key() const { return database().parent_path() / "pending_restore.key"; }

  // A backup of the live database as write_backup makes it, kept under the given name; encrypted
  // under the password, carrying the installation's key, when one is given.
  std::string backup_as(const std::string& name, const std::optional<std::string>& password = std::nullopt) const {
    std::optional<backup::BackupSealing> sealing;
    if (password) sealing = backup::BackupSealing{*password, integrations::ensure_master_key(db.storage)};
    const backup::BackupWritten written = backup::write_backup(database(), backup_dir(), 1000, sealing);
    std::filesystem::rename(written.path, backup_dir() / name);
    return name;
  }
  std::string backup_bytes(const std::string& name) const { return read_file(backup_dir() / name); }

  // Accounts 1000 and 8000, journal MEM, and `count` transactions of one debit and one credit
  // line of `amount`, numbered from first_id, all in fiscal year `year`.
  void add_books(const std::string& company, int count, std::int64_t first_id = 1, std::int64_t year = 2025,
                 const std::string& amount = "10.00") const {
    storage::DbTransaction tx = db.storage.begin();
    storage::Connection& conn = tx.conn();
    storage::execute(conn,
                     "INSERT OR IGNORE INTO ledger_accounts (company_id, id, description, account_type) VALUES "
                     "(?1, '1000', 'Kas', 'Balance'), (?1, '8000', 'Omzet', 'ProfitLoss')",
                     company);
    storage::execute(conn,
                     "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) VALUES "
                     "(?1, 'MEM', 'Memoriaal', 'Memorial')",
                     company);
    for (std::int64_t id = first_id; id < first_id + count; ++id) {
      storage::execute(conn,
                       "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                       "fiscal_year, date) VALUES (?1, ?2, 'MEM', 'booking', 1, ?3, ?4)",
                       company, id, year, std::to_string(year) + "-01-15");
      storage::execute(conn,
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                       "effective_date, description, amount, debit_credit) VALUES "
                       "(?1, ?2, 1, '1000', ?3, 'line', ?4, 'Debit'), (?1, ?2, 2, '8000', ?3, 'line', ?4, 'Credit')",
                       company, id, std::to_string(year) + "-01-15", amount);
    }
    tx.commit();
  }

  HttpResponse upload(const std::string& session, const std::vector<FormField>& fields) const {
    const std::string boundary = "brevanto-test-boundary-7d1c";
    std::string body;
    for (const FormField& field : fields) {
      body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field.name + "\"";
      if (field.filename) body += "; filename=\"" + *field.filename + "\"";
      body += "\r\n\r\n" + field.content + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return client().send("POST", "/api/v1/settings/backup/restore",
                         {{"X-Session-Id", session}, {"Content-Type", "multipart/form-data; boundary=" + boundary}},
                         body);
  }
  HttpResponse from_list(const Json& body) const {
    return post_as(alice, "/api/v1/settings/backup/restore-from-list", body);
  }
};

}  // namespace brevanto::testing
