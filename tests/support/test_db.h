#pragma once
// A fresh database file in its own temp folder, connected and migrated, for every test
// that needs storage. The file is a copy of one database migrated once per build of the
// test program, so a test that is about migrating connects and migrates a file of its own.

#include <string>
#include <vector>

#include "storage/sqlite_storage.h"
#include "support/temp_dir.h"

namespace brevanto::testing {

// Short acquire timeout and slow-acquire threshold, so pool waits end quickly in tests.
storage::PoolOptions fast_pool_options();

struct TestDb {
  explicit TestDb(storage::PoolOptions options = fast_pool_options());
  // Fails the test where what the database keeps beside a company's rows (account totals, open
  // items, booking counts, report totals, review counts) differs from those rows, whichever road
  // the test wrote them by (a database that can no longer be read is left alone).
  ~TestDb();
  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;

  TempDir dir;
  storage::SqliteStorage storage;
};

inline TestDb make_test_db(storage::PoolOptions options = fast_pool_options()) { return TestDb(options); }

// The database file of a TestDb, and its "sqlite:" URL.
std::filesystem::path test_db_file(const TempDir& dir);
std::string test_db_url(const TempDir& dir);

// Where the kept account totals of the company differ from its lines, one text each naming
// the account, year, period and both figures.
std::vector<std::string> kept_totals_differences(const storage::SqliteStorage& storage, const std::string& company);

// Where the kept booking counts of the company differ from a count of its bookings, one text
// each naming the year, journal, period, posted state and both counts.
std::vector<std::string> booking_count_differences(const storage::SqliteStorage& storage, const std::string& company);

// Where the kept report totals of the company (per month of the booking date and account) differ
// from its posted lines, one text each naming the month, the account and both figures.
std::vector<std::string> report_total_differences(const storage::SqliteStorage& storage, const std::string& company);

// Where the kept review counts of the company (per review status and private flag) differ from a
// count of its bookings, one text each naming the state and both counts.
std::vector<std::string> review_count_differences(const storage::SqliteStorage& storage, const std::string& company);

// Where the kept credit days of the company's relations differ from their lines, one text each
// naming the relation, day and account and both figures.
std::vector<std::string> credit_day_differences(const storage::SqliteStorage& storage, const std::string& company);

// Ensures the companies "default" (named "Mijn Administratie") and "acme" ("Acme BV").
void add_test_companies(const storage::SqliteStorage& storage);

}  // namespace brevanto::testing
