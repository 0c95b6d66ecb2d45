/*
 * Gives each test its own migrated database, copied from a template that is built when no copy can
 * be made, and checks the database when the test ends. The TestDb constructor copies the file and
 * connects; its destructor runs six comparisons for each company and reports every difference they
 * return as a test failure. The comparisons set kept figures against figures worked out anew from
 * the underlying rows. Three of them share kept_differences, which needs only two statements that
 * give keys and values in the same text form.
 */
#include "support/test_db.h"

#include <gtest/gtest.h>

#include "storage/account_totals.h"
#include "support/open_item_check.h"
#include "companies/store.h"

#include <cstdio>
#include <functional>
#include <map>

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// Migrating a file costs a good part of a second, and CTest runs every test in a process of
// its own. So every test starts from a copy of one migrated database that the test program
// keeps in the temp folder, named after the program's path and build time: a rebuilt
// program (new scripts, a new runner) never reuses an old one.
fs::path template_path() {
  // This link names the running program, so separate processes of one build arrive at the same
  // key.
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  const auto built = fs::last_write_time(exe).time_since_epoch().count();
  const std::size_t key = std::hash<std::string>{}(exe.string() + "|" + std::to_string(built));
  char name[48];
  // The name takes 18 + 16 + 3 characters and a closing null, 38 of the 48 bytes. Its prefix has
  // to stay the same as the one remove_old_templates looks for.
  std::snprintf(name, sizeof name, "brevanto-template-%016zx.db", key);
  return fs::temp_directory_path() / name;
}

// Templates of earlier builds, left for a day in case a program of that build still runs.
void remove_old_templates(const fs::path& current) {
  std::error_code ec;
  const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& entry : fs::directory_iterator(current.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    // rfind from position 0 matches the prefix only at the start of the name. The error_code forms
    // keep a file that another program has just removed from throwing here.
    if (name.rfind("brevanto-template-", 0) == 0 && entry.path() != current &&
        fs::last_write_time(entry.path(), ec) < day_ago) {
      fs::remove(entry.path(), ec);
    }
  }
}

// Programs started at the same time may each build one; the rename makes either complete.
void build_template(const fs::path& target) {
  // The work folder is made under the system temp directory, like the template, because a rename
  // cannot cross file systems.
  TempDir work;
  {
    auto storage = storage::SqliteStorage::connect("sqlite:" + work.file("source.db").string(), fast_pool_options());
    storage.migrate();
    // VACUUM INTO writes a complete new database, including changes that may still sit in a
    // write-ahead log beside source.db, which a copy of that file alone could miss.
    storage::execute(*storage.acquire(), "VACUUM INTO ?1", work.file("template.db").string());  // one plain file
  }
  fs::rename(work.file("template.db"), target);
  remove_old_templates(target);
}

storage::SqliteStorage connect_copy(const TempDir& dir, const storage::PoolOptions& options) {
  // Worked out once per process, so a TMPDIR changed after the first call does not lead later
  // calls to another template.
  static const fs::path source = template_path();
  std::error_code ec;
  // A missing template shows up as a failed copy, with no separate check for the file. The second
  // copy, after the build, throws if it fails too.
  if (!fs::copy_file(source, test_db_file(dir), ec)) {
    build_template(source);
    fs::copy_file(source, test_db_file(dir));
  }
  return storage::SqliteStorage::connect(test_db_url(dir), options);
}

}  // namespace

storage::PoolOptions fast_pool_options() {
  storage::PoolOptions options;
  options.acquire_timeout = std::chrono::milliseconds(500);
  // Half the timeout, so a wait can pass the slow mark at 250 ms and still get its connection
  // before 500 ms.
  options.slow_acquire = std::chrono::milliseconds(250);
  return options;
}

std::filesystem::path test_db_file(const TempDir& dir) { return dir.file("brevanto.db"); }

std::string test_db_url(const TempDir& dir) { return "sqlite:" + test_db_file(dir).string(); }

// Members are initialised in the order the class declares them, so dir must be declared before
// storage: connect_copy puts the file in it.
TestDb::TestDb(storage::PoolOptions options) : storage(connect_copy(dir, options)) {}

TestDb::~TestDb() {
  // An exception leaving a destructor would end the whole test program, so a database error only
  // ends the checks.
  try {
    std::vector<std::string> companies;
    // The ids are collected first, so the connection borrowed for this query is back in the pool
    // before the comparisons borrow theirs.
    storage::query(*storage.acquire(), "SELECT id FROM companies ORDER BY id",
                   [&](const storage::Row& row) { companies.push_back(row.text_at(0).value_or("")); });
    for (const std::string& company : companies) {
      // ADD_FAILURE records the failure and carries on, so one run lists the differences of all
      // six comparisons.
      for (const std::string& d : kept_totals_differences(storage, company)) {
        ADD_FAILURE() << "kept account totals differ from the lines in company '" << company << "', " << d;
      }
      for (const std::string& d : open_item_differences(storage, company)) {
        ADD_FAILURE() << "kept open items differ from the lines in company '" << company << "', " << d;
      }
      for (const std::string& d : booking_count_differences(storage, company)) {
        ADD_FAILURE() << "kept booking counts differ from the bookings in company '" << company << "', " << d;
      }
      for (const std::string& d : report_total_differences(storage, company)) {
        ADD_FAILURE() << "kept report totals differ from the lines in company '" << company << "', " << d;
      }
      for (const std::string& d : review_count_differences(storage, company)) {
        ADD_FAILURE() << "kept review counts differ from the bookings in company '" << company << "', " << d;
      }
      for (const std::string& d : credit_day_differences(storage, company)) {
        ADD_FAILURE() << "kept credit days differ from the lines in company '" << company << "', " << d;
      }
    }
  } catch (const std::exception&) {
    // The test took the database away or broke it on purpose.
  }
}

std::vector<std::string> kept_totals_differences(const storage::SqliteStorage& storage, const std::string& company) {
  std::vector<std::string> described;
  for (const storage::KeptTotalDifference& d : storage::compare_kept_totals(storage, company)) {
    described.push_back("account '" + d.account_id + "', year " + std::to_string(d.fiscal_year) + ", period " +
                        std::to_string(d.period_number) + (d.posted ? "" : " (not posted)") + ": kept " + d.kept +
                        ", lines " + d.lines);
  }
  return described;
}

// The statement has two halves. The first goes from the counted groups to the kept rows and finds
// those that are missing or differ; IS NOT matters there, as <> against the NULL of a missing row
// would drop it. The second finds kept rows whose group has no bookings at all. Three bookings
// without a kept row come out as "kept none, bookings 3".
std::vector<std::string> booking_count_differences(const storage::SqliteStorage& storage, const std::string& company) {
  // A kept row of no bookings is as good as none.
  static constexpr std::string_view kDifferences =
      "WITH counted AS (SELECT fiscal_year, journal_id, period_number, is_posted, COUNT(*) AS n FROM transactions "
      "WHERE company_id = ?1 GROUP BY fiscal_year, journal_id, period_number, is_posted), "
      "kept AS (SELECT fiscal_year, journal_id, period_number, is_posted, bookings AS n FROM booking_counts "
      "WHERE company_id = ?1 AND bookings <> 0) "
      "SELECT c.fiscal_year, c.journal_id, c.period_number, c.is_posted, c.n AS counted, k.n AS kept FROM counted c "
      "LEFT JOIN kept k USING (fiscal_year, journal_id, period_number, is_posted) WHERE k.n IS NOT c.n "
      "UNION ALL SELECT k.fiscal_year, k.journal_id, k.period_number, k.is_posted, NULL, k.n FROM kept k "
      "WHERE NOT EXISTS (SELECT 1 FROM counted c WHERE c.fiscal_year = k.fiscal_year AND c.journal_id = k.journal_id "
      "AND c.period_number = k.period_number AND c.is_posted = k.is_posted) ORDER BY 1, 2, 3, 4";
  std::vector<std::string> described;
  storage::query(
      *storage.acquire(), kDifferences,
      [&](const storage::Row& row) {
        // In a UNION the column names come from the first SELECT, so "counted" and "kept" work for
        // the rows of both halves.
        const auto count = [&](std::string_view column) {
          const std::optional<std::int64_t> n = row.opt_integer(column);
          return n ? std::to_string(*n) : std::string("none");
        };
        described.push_back("year " + std::to_string(row.integer_at(0)) + ", journal '" +
                            row.text_at(1).value_or("") + "', period " + std::to_string(row.integer_at(2)) +
                            (row.integer_at(3) != 0 ? "" : " (not posted)") + ": kept " + count("kept") + ", bookings " +
                            count("counted"));
      },
      company);
  return described;
}

namespace {

// Where two statements over the company (?1) part: each gives rows of a key and a value text,
// the rows' own and the kept ones.
std::vector<std::string> kept_differences(const storage::SqliteStorage& storage, const std::string& company,
                                          std::string_view counted, std::string_view kept) {
  // Each statement must give a key only once, as a later row with the same key replaces the
  // earlier one. Values are compared as text, so both statements must also format them alike.
  const auto read = [&](std::string_view sql) {
    std::map<std::string, std::string> rows;
    storage::query(
        *storage.acquire(), sql,
        [&](const storage::Row& row) { rows[row.text_at(0).value_or("")] = row.text_at(1).value_or(""); }, company);
    return rows;
  };
  const std::map<std::string, std::string> of_rows = read(counted);
  const std::map<std::string, std::string> of_kept = read(kept);
  std::vector<std::string> described;
  const auto describe = [&](const std::string& key) {
    const auto value = [&](const std::map<std::string, std::string>& rows) {
      const auto found = rows.find(key);
      return found == rows.end() ? std::string("none") : found->second;
    };
    described.push_back(key + ": kept " + value(of_kept) + ", rows " + value(of_rows));
  };
  for (const auto& [key, value] : of_rows) {
    if (!of_kept.contains(key) || of_kept.at(key) != value) describe(key);
  }
  // Keys with differing values were described above; this loop adds only those that exist on the
  // kept side alone, so no key is described twice.
  for (const auto& [key, value] : of_kept) {
    if (!of_rows.contains(key)) describe(key);
  }
  return described;
}

}  // namespace

// An amount with two decimals just loses its point: "1500.00" becomes 150000. Other forms are put
// together from whole units, two decimals padded with zeros, and a third that rounds half away
// from zero: "12.5" gives 1200 + 50 = 1250 and "12.345" gives 1200 + 34 + 1 = 1235. The sign is
// read from the text because the whole part of "-0.125" is 0, which would lose it; the result is
// -13. A line whose tx_date is no valid date falls under the empty month.
std::vector<std::string> report_total_differences(const storage::SqliteStorage& storage, const std::string& company) {
  // Each line's cents as the custom report counts them: from the amount's text, in integers.
  static constexpr std::string_view kCounted =
      "SELECT 'month ' || month || ', account ' || account_id, lines || ' ' || debit || ' ' || credit FROM ("
      "SELECT CASE WHEN date(tx_date) IS tx_date THEN substr(tx_date, 1, 7) ELSE '' END AS month, account_id, "
      "COUNT(*) AS lines, SUM(CASE WHEN debit_credit = 'Debit' THEN cents ELSE 0 END) AS debit, "
      "SUM(CASE WHEN debit_credit = 'Credit' THEN cents ELSE 0 END) AS credit FROM ("
      "SELECT tx_date, account_id, debit_credit, CASE WHEN substr(amount, -3, 1) = '.' "
      "THEN CAST(replace(amount, '.', '') AS INTEGER) ELSE CAST(CAST(amount AS INTEGER) * 100 "
      "+ (CASE WHEN substr(amount, 1, 1) = '-' THEN -1 ELSE 1 END) "
      "* (CAST(substr(substr(amount, instr(amount || '.', '.') + 1, 2) || '00', 1, 2) AS INTEGER) "
      "+ (substr(amount, instr(amount || '.', '.') + 3, 1) >= '5')) AS INTEGER) END AS cents "
      "FROM transaction_lines WHERE company_id = ?1 AND tx_is_posted = 1) GROUP BY 1, 2)";
  // The value must list lines, debit and credit in the same order as above. Rows of zero lines are
  // not filtered out, so a kept one left behind shows up as a difference.
  static constexpr std::string_view kKept =
      "SELECT 'month ' || month || ', account ' || account_id, lines || ' ' || debit_cents || ' ' || credit_cents "
      "FROM report_month_totals WHERE company_id = ?1";
  return kept_differences(storage, company, kCounted, kKept);
}

// Private bookings get a key of their own, the status followed by ", private", so a booking
// counted under the wrong one of the two shows up in both.
std::vector<std::string> review_count_differences(const storage::SqliteStorage& storage, const std::string& company) {
  // A kept row of no bookings is as good as none.
  static constexpr std::string_view kCounted =
      "SELECT review_status || (CASE WHEN is_private THEN ', private' ELSE '' END), COUNT(*) FROM transactions "
      "WHERE company_id = ?1 GROUP BY review_status, is_private";
  static constexpr std::string_view kKept =
      "SELECT review_status || (CASE WHEN is_private THEN ', private' ELSE '' END), bookings "
      "FROM booking_review_counts WHERE company_id = ?1 AND bookings <> 0";
  return kept_differences(storage, company, kCounted, kKept);
}

// The value text holds the number of shares, their cents and their odd, in that order: two shares
// of 100 and 250 cents with odd 0 must be kept as "2 350 0". As with the report totals, a kept row
// without any shares is a difference.
std::vector<std::string> credit_day_differences(const storage::SqliteStorage& storage, const std::string& company) {
  static constexpr std::string_view kCounted =
      "SELECT 'relation ' || relation_id || ', day ' || day || ', account ' || account_id, "
      "COUNT(*) || ' ' || SUM(cents) || ' ' || SUM(odd) FROM line_credit_shares WHERE company_id = ?1 "
      "GROUP BY relation_id, day, account_id";
  static constexpr std::string_view kKept =
      "SELECT 'relation ' || relation_id || ', day ' || day || ', account ' || account_id, "
      "lines || ' ' || cents || ' ' || odd FROM relation_credit_days WHERE company_id = ?1";
  return kept_differences(storage, company, kCounted, kKept);
}

// fill_report_ledger calls this first and books everything under "acme".
void add_test_companies(const storage::SqliteStorage& storage) {
  companies::ensure_company(storage, "default", "Mijn Administratie");
  companies::ensure_company(storage, "acme", "Acme BV");
}

}  // namespace brevanto::testing
