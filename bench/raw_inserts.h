/*
 * Measures how many bookings per second SQLite takes in when nothing but its C API stands between.
 * Three statements are prepared once on a connection opened for the call; each turn of the loop
 * then draws a number from the caller's counter, has the callback make the booking, and writes its
 * rows between BEGIN IMMEDIATE and COMMIT. The counter is atomic and outlives the call, so
 * concurrent or successive calls never draw the same number. The file must already hold the three
 * tables, or preparing the statements throws.
 */
#pragma once
// The reference the booking benchmarks measure against: the rows of one booking (its number,
// header and two lines) straight through SQLite's C API, WAL, synchronous FULL, one transaction
// per booking, in a company "raw" of their own so that the server's duplicate search never
// meets them.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/date.h"

namespace brevanto::bench {

// What the n-th raw booking holds; its fiscal year is its date's.
struct RawBooking {
  // Gives the period number too: a date in March books in period 3.
  core::Date date;
  std::string amount;
  std::string debit_account;
  std::string credit_account;
};

// One check serves every kind of call: exec and prepare end in OK, an insert's step in DONE, and
// the step that returns the new number in ROW. The message is the connection's latest, so check
// before making another call on it.
inline void check_sqlite(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

// Bookings per second over the duration, the n-th taken from the counter and made by booking(n).
inline double raw_inserts_per_second(const std::filesystem::path& file, std::chrono::seconds duration,
                                     std::atomic<std::int64_t>& counter,
                                     const std::function<RawBooking(std::int64_t)>& booking) {
  using Clock = std::chrono::steady_clock;
  sqlite3* db = nullptr;
  check_sqlite(sqlite3_open(file.c_str(), &db), db);
  // WAL mode stays with the file; the other settings hold for this connection only.
  check_sqlite(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; "
                                "PRAGMA busy_timeout=5000", nullptr, nullptr, nullptr),
               db);
  sqlite3_stmt* number = nullptr;
  sqlite3_stmt* header = nullptr;
  sqlite3_stmt* line = nullptr;
  // The first booking inserts value 1, each later one adds 1 to the row, and RETURNING hands the
  // result back without a second query.
  check_sqlite(sqlite3_prepare_v2(db,
                                  "INSERT INTO sequences (company_id, name, value) VALUES ('raw', 'transaction_id', 1) "
                                  "ON CONFLICT(company_id, name) DO UPDATE SET value = value + 1 RETURNING value",
                                  -1, &number, nullptr),
               db);
  check_sqlite(sqlite3_prepare_v2(db,
                                  "INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                                  "fiscal_year, date, currency) VALUES ('raw', ?1, 'MEMO', ?2, ?3, ?5, ?4, 'EUR')",
                                  -1, &header, nullptr),
               db);
  // ?4 fills both effective_date and tx_date; the year is ?8 and stands before the period, ?7.
  check_sqlite(sqlite3_prepare_v2(db,
                                  "INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                                  "effective_date, description, amount, debit_credit, tx_fiscal_year, "
                                  "tx_period_number, tx_is_posted, tx_date) "
                                  "VALUES ('raw', ?1, ?2, ?3, ?4, 'regel', ?5, ?6, ?8, ?7, 1, ?4)",
                                  -1, &line, nullptr),
               db);
  std::int64_t done = 0;
  const auto start = Clock::now();
  const auto end = start + duration;
  while (Clock::now() < end) {
    const std::int64_t n = counter++;
    const RawBooking b = booking(n);
    const std::string day = b.date.to_string();
    const std::string description = "Raw " + std::to_string(n);
    const auto month = static_cast<int>(b.date.month());
    const auto year = b.date.year();
    // Takes the write lock at once, waiting up to 5 seconds for another writer; the booking was
    // made before this, so the callback never runs under the lock.
    check_sqlite(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    check_sqlite(sqlite3_step(number), db);
    const std::int64_t id = sqlite3_column_int64(number, 0);
    // The id is read first, because the reset discards the row.
    sqlite3_reset(number);
    sqlite3_bind_int64(header, 1, id);
    sqlite3_bind_text(header, 2, description.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(header, 3, month);
    sqlite3_bind_text(header, 4, day.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(header, 5, year);
    check_sqlite(sqlite3_step(header), db);
    sqlite3_reset(header);
    for (int nr = 1; nr <= 2; ++nr) {
      const std::string& account = nr == 1 ? b.debit_account : b.credit_account;
      sqlite3_bind_int64(line, 1, id);
      sqlite3_bind_int(line, 2, nr);
      sqlite3_bind_text(line, 3, account.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(line, 4, day.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(line, 5, b.amount.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(line, 6, nr == 1 ? "Debit" : "Credit", -1, SQLITE_STATIC);
      sqlite3_bind_int(line, 7, month);
      sqlite3_bind_int64(line, 8, year);
      check_sqlite(sqlite3_step(line), db);
      sqlite3_reset(line);
    }
    check_sqlite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    ++done;
  }
  // The clock is read again because the last booking may run past the end: 5,010 bookings in 10.02
  // s give 500 per second.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Statements go before the connection, since sqlite3_close refuses while any is left.
  sqlite3_finalize(number);
  sqlite3_finalize(header);
  sqlite3_finalize(line);
  sqlite3_close(db);
  return static_cast<double>(done) / seconds;
}

}  // namespace brevanto::bench
