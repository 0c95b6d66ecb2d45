#pragma once
// The large ledger the benchmarks run on: ledger accounts and posted two-line bookings of
// company "default", written straight into the tables in one transaction.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::bench {

struct SeedAccount {
  std::string id;
  const char* account_type;  // "Balance" or "ProfitLoss"
};

struct SeedLine {
  std::string account_id;
  std::optional<std::string> relation_id;
  std::optional<std::string> invoice_ref;
};

// A posted booking of one amount: the debit line first, then the credit line.
struct SeedBooking {
  std::string journal_id = "MEMO";
  std::string description = "Boeking";
  int fiscal_year = 2024;
  int period = 1;
  std::string date;
  std::string amount;
  std::optional<std::string> base_amount;
  SeedLine debit;
  SeedLine credit;
};

// An amount text with two decimals, never zero, that varies with n.
inline std::string seed_amount(std::int64_t n) {
  return std::to_string(n % 997 + 1) + "." + std::to_string(10 + n % 90);
}

// "YYYY-MM-DD" of a day in the given month.
inline std::string seed_date(int year, int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

// The large office of the year-end and annual-report benchmarks: 1,000 accounts, 600 balance
// accounts ("0nnnn") and 400 profit-and-loss accounts ("4nnnn"), and 500,000 bookings.
constexpr int kOfficeAccounts = 1000;
constexpr int kOfficeBookings = 500'000;

inline std::string office_account_id(int n) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", n);
  return (n < 600 ? "0" : "4") + std::string(digits);
}

inline SeedAccount office_account(int n) { return {office_account_id(n), n < 600 ? "Balance" : "ProfitLoss"}; }

// Booking t of the office: in the later year when t is even, else in the earlier one (the same
// year when both are one), spread over the months and the accounts.
inline SeedBooking office_booking(int t, int earlier_year, int later_year) {
  SeedBooking b;
  b.fiscal_year = t % 2 == 0 ? later_year : earlier_year;
  b.period = t % 12 + 1;
  b.date = seed_date(b.fiscal_year, b.period, 10 + t % 18);
  b.amount = seed_amount(t);
  b.debit.account_id = office_account_id(t % kOfficeAccounts);
  b.credit.account_id = office_account_id((t * 7 + 3) % kOfficeAccounts);
  return b;
}

// Accounts 0 … account_count − 1 described "Rekening n", then bookings 1 … booking_count, after
// which the server numbers its own bookings.
inline void seed_ledger(const storage::SqliteStorage& storage, int account_count,
                        const std::function<SeedAccount(int)>& account_of, int booking_count,
                        const std::function<SeedBooking(int)>& booking_of) {
  storage::DbTransaction db = storage.begin();
  storage::Connection& conn = db.conn();
  for (int a = 0; a < account_count; ++a) {
    const SeedAccount account = account_of(a);
    storage::execute(conn,
                     "INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                     "VALUES ('default', ?1, ?2, ?3)",
                     account.id, "Rekening " + std::to_string(a), account.account_type);
  }
  for (int t = 1; t <= booking_count; ++t) {
    const SeedBooking b = booking_of(t);
    storage::execute(conn,
                     "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                     "date) VALUES ('default', ?1, ?2, ?3, ?4, ?5, ?6)",
                     t, b.journal_id, b.description, b.period, b.fiscal_year, b.date);
    int line_nr = 0;
    for (const SeedLine* line : {&b.debit, &b.credit}) {
      ++line_nr;
      storage::execute(conn,
                       "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                       "effective_date, description, amount, debit_credit, base_amount, relation_id, invoice_ref, "
                       "tx_fiscal_year, tx_period_number, tx_is_posted, tx_date) "
                       "VALUES ('default', ?1, ?2, ?3, ?4, 'Regel', ?5, ?6, ?7, ?8, ?9, ?10, ?11, 1, ?4)",
                       t, line_nr, line->account_id, b.date, b.amount, line_nr == 1 ? "Debit" : "Credit",
                       b.base_amount, line->relation_id, line->invoice_ref, b.fiscal_year, b.period);
    }
  }
  // The journals the bookings name, and the memorial journal the servers book onto: a booking
  // names only journals its company has.
  storage::execute(conn,
                   "INSERT OR IGNORE INTO journals (company_id, id, description, journal_type) "
                   "SELECT DISTINCT 'default', journal_id, journal_id, 'Memorial' FROM transactions "
                   "WHERE company_id = 'default' UNION SELECT 'default', 'MEMO', 'Memoriaal', 'Memorial'");
  storage::execute(conn,
                   "INSERT INTO sequences (company_id, name, value) VALUES ('default', 'transaction_id', ?1) "
                   "ON CONFLICT DO UPDATE SET value = excluded.value",
                   booking_count);
  db.commit();
}

}  // namespace brevanto::bench
