/*
 * Each writer inserts rows for the one company given at construction, on a connection it acquires
 * for that call. Bookings are numbered by the instance itself, so a test names them by date and
 * content and not by id. A booking refers to its journal and accounts by id only; adding those
 * rows is a separate call.
 */
#pragma once
// Rows for the mailed-report tests, written straight into the tables the reports read:
// journals, ledger accounts, bookings with their lines, receipt-mailbox messages and
// settings. Header-only, for the report tests and the e-mail route tests alike.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/sqlite_storage.h"

namespace brevanto::testing {

// The amounts are stored as the text given. Without a base amount the column is left null.
struct MailLine {
  std::string account;
  std::string side;  // "Debit" or "Credit"
  std::string amount;
  std::optional<std::string> base_amount = std::nullopt;
};

// Year and period are stored as given and not derived from the date: a booking dated in 2024 still
// counts for 2025 unless the year is set too.
struct MailBooking {
  std::string date;  // "%Y-%m-%d"
  std::string journal = "M";
  std::vector<MailLine> lines;
  std::int32_t year = 2025;
  std::int64_t period = 1;
  bool posted = true;
};

class MailRows {
 public:
  // Keeps a reference to the storage, which must therefore outlive this object; the company id is
  // its own copy.
  MailRows(const storage::SqliteStorage& storage, std::string company) : s_(storage), c_(std::move(company)) {}

  void journal(const std::string& id, const std::string& type) const {
    auto conn = s_.acquire();
    // The id is bound once and used twice, so it also serves as the description.
    storage::execute(*conn, "INSERT INTO journals (company_id, id, description, journal_type) VALUES (?1, ?2, ?2, ?3)",
                     c_, id, type);
  }
  void account(const std::string& id, const std::string& description, const std::string& type = "ProfitLoss") const {
    auto conn = s_.acquire();
    storage::execute(*conn,
                     "INSERT INTO ledger_accounts (company_id, id, description, account_type) VALUES (?1, ?2, ?3, ?4)",
                     c_, id, description, type);
  }
  void book(const MailBooking& b) {
    auto conn = s_.acquire();
    const std::int64_t id = ++last_id_;
    storage::execute(*conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date, is_posted) VALUES (?1, ?2, ?3, 'booking', ?4, ?5, ?6, ?7)",
                     c_, id, b.journal, b.period, b.year, b.date, b.posted);
    // Line numbers start again at 1 for each booking, and each line takes the booking's date as
    // its effective date.
    std::int64_t line_nr = 0;
    for (const MailLine& l : b.lines) {
      storage::execute(*conn,
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, effective_date, "
                       "description, amount, debit_credit, base_amount) VALUES (?1, ?2, ?3, ?4, ?5, 'line', ?6, ?7, ?8)",
                       c_, id, ++line_nr, l.account, b.date, l.amount, l.side, l.base_amount);
    }
  }
  void mail_message(const std::string& received_at, const std::string& status) {
    auto conn = s_.acquire();
    storage::execute(*conn,
                     "INSERT INTO mailbox_messages (company_id, imap_uid, received_at, status) VALUES (?1, ?2, ?3, ?4)",
                     c_, ++last_uid_, received_at, status);
  }
  void setting(const std::string& key, const std::string& value) const {
    auto conn = s_.acquire();
    // Setting the same key again replaces the earlier value for this company.
    storage::execute(*conn, "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES (?1, ?2, ?3)", c_, key,
                     value);
  }
  std::optional<std::string> own_setting(const std::string& key) const {
    // Stays empty when this company has no row for the key; values of other companies are not
    // consulted.
    std::optional<std::string> value;
    auto conn = s_.acquire();
    storage::query(
        *conn, "SELECT value FROM settings WHERE company_id = ?1 AND key = ?2",
        [&](const storage::Row& row) { value = row.text_at(0); }, c_, key);
    return value;
  }

 private:
  const storage::SqliteStorage& s_;
  std::string c_;
  // Counted per instance: two instances for the same company would hand out the same booking ids,
  // so one should do all its bookings.
  std::int64_t last_id_ = 0;
  inline static std::int64_t last_uid_ = 0;  // unique across companies of one database
};

}  // namespace brevanto::testing
