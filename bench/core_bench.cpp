// The bookkeeping core measured against the raw SQLite limit, on the server's own database
// settings: a real file in a temp folder, WAL, foreign keys on, the full migrated schema
// with its indexes and company triggers. Each "Raw" benchmark does the same database work
// with plain prepared SQLite statements, so the ratio between the two is our own cost.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "companies/store.h"
#include "core/types.h"
#include "journal/service.h"
#include "ledger/store.h"
#include "journal/store.h"
#include "ledger/journals.h"
#include "storage/sqlite_storage.h"

namespace {

using namespace brevanto;

const std::string kCompany = "bench";
constexpr std::int64_t kPostCount = 100'000;
constexpr std::int64_t kListCount = 100'000;
constexpr std::uint32_t kPageSize = 50;
// Both lines of each booking are on the measured account: 1,000,000 lines.
constexpr std::int64_t kBalanceBookings = 500'000;
// Bookings times their two lines, so the items per second of the balance benchmarks count lines,
// while those of the posting benchmarks count bookings.
constexpr std::int64_t kBalanceLines = 2 * kBalanceBookings;

// A migrated database file in a fresh temp folder, removed again at the end.
class BenchDb {
 public:
  // The steps depend on each other: the folder must exist before SQLite can create the file in it,
  // the tables before the company, and the company before the journal, accounts and periods that
  // carry its id. Journal MEMO, accounts 1000 and 8000 and the year 2024 are the ones
  // make_transactions refers to, so a change here needs the same change there.
  BenchDb() {
    std::string folder = (std::filesystem::temp_directory_path() / "brevanto-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and folder
    // holds the real path only after this call.
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot create a temp folder");
    dir_ = folder;
    storage_.emplace(storage::SqliteStorage::connect("sqlite:" + file()));
    storage_->migrate();
    companies::ensure_company(*storage_, kCompany, "Bench");
    ledger::create_journal(*storage_, {kCompany, "MEMO", "Memoriaal", core::JournalType::Memorial});
    ledger::create_account(*storage_, {kCompany, "1000", "Kas", core::AccountType::Balance, {}, {}});
    ledger::create_account(*storage_, {kCompany, "8000", "Omzet", core::AccountType::ProfitLoss, {}, {}});
    journal::create_fiscal_periods(*storage_, kCompany, 2024);
  }
  ~BenchDb() {
    // The storage is an optional so that it can be destroyed here, before its files are removed.
    // The error_code overload then keeps a failed removal from throwing out of the destructor.
    storage_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // A copy would share the folder, and the first of the two to be destroyed would delete the
  // database under the other.
  BenchDb(const BenchDb&) = delete;
  BenchDb& operator=(const BenchDb&) = delete;

  const storage::SqliteStorage& storage() const { return *storage_; }
  std::string file() const { return (dir_ / "bench.db").string(); }

 private:
  std::filesystem::path dir_;
  std::optional<storage::SqliteStorage> storage_;
};

core::TransactionLine make_line(std::int64_t nr, std::string account, core::DebitCredit side, core::Decimal amount,
                                core::Date date) {
  core::TransactionLine line;
  line.line_nr = nr;
  line.account_id = std::move(account);
  line.effective_date = date;
  line.description = "Regel";
  line.amount = amount;
  line.debit_credit = side;
  return line;
}

// Balanced two-line bookings spread over the twelve periods of 2024.
std::vector<core::Transaction> make_transactions(std::int64_t count, const std::string& counter_account) {
  std::vector<core::Transaction> txs;
  txs.reserve(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) {
    core::Transaction tx;
    tx.company_id = kCompany;
    tx.journal_id = "MEMO";
    tx.description = "Boeking " + std::to_string(i);
    tx.fiscal_year = 2024;
    // Period and month are the same number, and the day never passes 28, so the date exists in
    // every month, February included. For i = 13 this gives period 2 and 2024-02-14.
    tx.period_number = static_cast<std::uint8_t>(i % 12 + 1);
    tx.date = core::Date::from_ymd(2024, tx.period_number, static_cast<unsigned>(i % 28 + 1));
    // The first argument runs from 1000 to 99,999 and starts again after 99,000 bookings: i = 0
    // and i = 99,000 both give 1000. Both lines get this one amount, debit and credit, which keeps
    // the booking balanced.
    const core::Decimal amount = core::Decimal::from_parts(1000 + i % 99'000, 2);
    tx.lines = {make_line(1, "1000", core::DebitCredit::Debit, amount, tx.date),
                make_line(2, counter_account, core::DebitCredit::Credit, amount, tx.date)};
    txs.push_back(std::move(tx));
  }
  return txs;
}

// A plain SQLite connection with the same settings as the server's pool.
class RawDb {
 public:
  // Without SQLITE_OPEN_CREATE a missing file is an error, so a BenchDb must have made and
  // migrated it first. Foreign key enforcement is a setting of each connection and not of the
  // file, so it has to be switched on here again.
  explicit RawDb(const std::string& file) {
    check(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr));
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON");
  }
  ~RawDb() {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // statements.
    for (sqlite3_stmt* st : statements_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // The returned statement stays owned by this object, which finalizes it in the destructor;
  // callers only reset it. The persistent flag tells SQLite that the statement will be kept and
  // reused many times.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr));
    statements_.push_back(st);
    return st;
  }
  void exec(const char* sql) { check(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr)); }
  // Accepts the success codes of all the calls it wraps: OK from open, prepare and exec, ROW or
  // DONE from a step.
  void check(int rc) const {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
  }
  // Steps to the end and makes the statement ready for its next use.
  void run(sqlite3_stmt* st) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    check(rc);
    // A reset keeps the bound values, so they are cleared separately. RawInserter relies on this:
    // a parameter it does not bind is NULL on each run.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

// SQLITE_TRANSIENT makes SQLite copy the text at once. Callers pass temporaries such as the result
// of to_string(), which are gone before the statement runs. Parameter numbers start at 1.
void bind_text(sqlite3_stmt* st, int index, const std::string& text) {
  sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The same header and line rows that the repository writes, with the numbers given.
class RawInserter {
 public:
  // Keeps a reference to the connection and borrows its two statements, so the RawDb must outlive
  // the inserter.
  explicit RawInserter(RawDb& raw)
      : raw_(raw),
        header_(raw.prepare("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                            "fiscal_year, date, currency, exchange_rate, reverses_id) "
                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")),
        line_(raw.prepare("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, doc_ref, "
                          "effective_date, description, amount, debit_credit, relation_id, invoice_ref, base_amount) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)")) {}

  // Writes one header row and then its lines, which point to it by company and id. The caller
  // picks the id and opens the transaction; without one, SQLite would commit each row by itself.
  // Parameters 9 and 10 of the header and 5, 10, 11 and 12 of a line are left unbound and so go in
  // as NULL.
  void insert(const core::Transaction& tx, std::int64_t id) {
    bind_text(header_, 1, tx.company_id);
    sqlite3_bind_int64(header_, 2, id);
    bind_text(header_, 3, tx.journal_id);
    bind_text(header_, 4, tx.description);
    sqlite3_bind_int(header_, 5, tx.period_number);
    sqlite3_bind_int(header_, 6, tx.fiscal_year);
    bind_text(header_, 7, tx.date.to_string());
    bind_text(header_, 8, tx.currency.value_or("EUR"));
    raw_.run(header_);
    for (const core::TransactionLine& line : tx.lines) {
      bind_text(line_, 1, tx.company_id);
      sqlite3_bind_int64(line_, 2, id);
      sqlite3_bind_int64(line_, 3, line.line_nr);
      bind_text(line_, 4, line.account_id);
      bind_text(line_, 6, line.effective_date.to_string());
      bind_text(line_, 7, line.description);
      bind_text(line_, 8, line.amount.to_string());
      bind_text(line_, 9, core::to_string(line.debit_credit));
      raw_.run(line_);
    }
  }

 private:
  RawDb& raw_;
  sqlite3_stmt* header_;
  sqlite3_stmt* line_;
};

// Numbers the bookings from 1 in the order given and writes them in one transaction, which avoids
// a commit for each booking. ANALYZE comes after the commit so that the query planner's statistics
// describe the full tables. The connection, with its special settings, is closed on return.
void raw_seed(const BenchDb& db, const std::vector<core::Transaction>& txs) {
  RawDb raw(db.file());
  // Seeding only (not measured): statement journals and pages in memory; the data is the same.
  raw.exec("PRAGMA temp_store = MEMORY; PRAGMA cache_size = -1048576");
  RawInserter inserter(raw);
  raw.exec("BEGIN IMMEDIATE");
  std::int64_t id = 0;
  for (const core::Transaction& tx : txs) inserter.insert(tx, ++id);
  raw.exec("COMMIT");
  raw.exec("ANALYZE");
}

// Built and seeded on the first call and then shared by the listing benchmarks, which only read
// it. The second static exists for its initializer: the comma expression seeds the database
// exactly once, after db is constructed.
const BenchDb& list_db() {
  static BenchDb db;
  static const bool seeded = (raw_seed(db, make_transactions(kListCount, "8000")), true);
  (void)seeded;
  return db;
}

// Kept apart from list_db because here the counter account is 1000 too, which puts both lines of a
// booking on the account being totalled.
const BenchDb& balance_db() {
  static BenchDb db;
  static const bool seeded = (raw_seed(db, make_transactions(kBalanceBookings, "1000")), true);
  (void)seeded;
  return db;
}

// --- posting ---

void BM_PostThroughJournalService(benchmark::State& state) {
  // Posting changes the data, so each posting benchmark has a database of its own. That database
  // and the bookings are made before the loop and stay outside the measured time.
  BenchDb db;
  const std::vector<core::Transaction> txs = make_transactions(kPostCount, "8000");
  const journal::JournalService service(db.storage());
  for (auto _ : state) {
    for (const core::Transaction& tx : txs) benchmark::DoNotOptimize(service.post_transaction(tx));
  }
  state.SetItemsProcessed(state.iterations() * kPostCount);
}
// One iteration only, since a second would post into tables that already hold the first 100,000
// bookings. Real time is reported because CPU time would leave out the waiting for the disk.
BENCHMARK(BM_PostThroughJournalService)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawInsertOneTransaction(benchmark::State& state) {
  BenchDb db;
  const std::vector<core::Transaction> txs = make_transactions(kPostCount, "8000");
  RawDb raw(db.file());
  RawInserter inserter(raw);
  for (auto _ : state) {
    raw.exec("BEGIN IMMEDIATE");
    // The ids start at 1 in each iteration, so a second one would insert the same ids again; the
    // registration below therefore fixes the count at one.
    std::int64_t id = 0;
    for (const core::Transaction& tx : txs) inserter.insert(tx, ++id);
    raw.exec("COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * kPostCount);
}
BENCHMARK(BM_RawInsertOneTransaction)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Commits once per booking, that is after three rows (a header and two lines), so 100,000 commits
// against the single one above.
void BM_RawInsertPerRowTransaction(benchmark::State& state) {
  BenchDb db;
  const std::vector<core::Transaction> txs = make_transactions(kPostCount, "8000");
  RawDb raw(db.file());
  RawInserter inserter(raw);
  for (auto _ : state) {
    std::int64_t id = 0;
    for (const core::Transaction& tx : txs) {
      raw.exec("BEGIN IMMEDIATE");
      inserter.insert(tx, ++id);
      raw.exec("COMMIT");
    }
  }
  state.SetItemsProcessed(state.iterations() * kPostCount);
}
BENCHMARK(BM_RawInsertPerRowTransaction)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- listing pages of 50 out of 100,000 (argument: the page number) ---

void BM_ListTransactionsPage(benchmark::State& state) {
  // Fetched before the loop, so that the seeding done by whichever listing benchmark runs first is
  // not measured.
  const BenchDb& db = list_db();
  core::ListParams params;
  params.page = static_cast<std::uint32_t>(state.range(0));
  params.per_page = kPageSize;
  for (auto _ : state) benchmark::DoNotOptimize(journal::list_transactions(db.storage(), kCompany, {}, params));
}
// With 50 per page, 100,000 bookings fill exactly 2000 pages, so the arguments are the first page,
// one halfway and the last.
BENCHMARK(BM_ListTransactionsPage)->Arg(1)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same count, page and line queries, reading every column as text.
void BM_RawListPage(benchmark::State& state) {
  const BenchDb& db = list_db();
  RawDb raw(db.file());
  sqlite3_stmt* count = raw.prepare("SELECT COUNT(*) FROM transactions WHERE company_id = ?1");
  sqlite3_stmt* page = raw.prepare(
      "SELECT * FROM transactions WHERE company_id = ?1 ORDER BY id DESC LIMIT ?2 OFFSET ?3");
  sqlite3_stmt* lines =
      raw.prepare("SELECT * FROM transaction_lines WHERE company_id = ?1 AND transaction_id = ?2 ORDER BY line_nr");
  // Pages count from 1: page 1 skips nothing, page 1000 skips 49,950 rows and page 2000 skips
  // 99,950, leaving the last 50.
  const std::int64_t offset = (state.range(0) - 1) * kPageSize;
  const auto touch = [](sqlite3_stmt* st) {
    std::size_t bytes = 0;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      // Asking for the text first makes SQLite convert the value, so that the byte count on the
      // next line is the length of that text.
      sqlite3_column_text(st, i);
      bytes += static_cast<std::size_t>(sqlite3_column_bytes(st, i));
    }
    return bytes;
  };
  for (auto _ : state) {
    std::size_t bytes = 0;
    bind_text(count, 1, kCompany);
    while (sqlite3_step(count) == SQLITE_ROW) bytes += static_cast<std::size_t>(sqlite3_column_int64(count, 0));
    // Each statement is reset after its last row, because SQLite refuses new bindings on a
    // statement that is still in the middle of a run.
    sqlite3_reset(count);
    std::vector<std::int64_t> ids;
    bind_text(page, 1, kCompany);
    sqlite3_bind_int(page, 2, static_cast<int>(kPageSize));
    sqlite3_bind_int64(page, 3, offset);
    while (sqlite3_step(page) == SQLITE_ROW) {
      // Result columns count from 0, so this is the second column of SELECT *. It must be the
      // booking id, which ties this line to the column order of the transactions table.
      ids.push_back(sqlite3_column_int64(page, 1));
      bytes += touch(page);
    }
    sqlite3_reset(page);
    // One line query for each booking on the page, so 50 for a full page on top of the count and
    // the page query.
    for (std::int64_t id : ids) {
      bind_text(lines, 1, kCompany);
      sqlite3_bind_int64(lines, 2, id);
      while (sqlite3_step(lines) == SQLITE_ROW) bytes += touch(lines);
      sqlite3_reset(lines);
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_RawListPage)->Arg(1)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- one account's total over 1,000,000 lines ---

void BM_AccountBalance(benchmark::State& state) {
  const BenchDb& db = balance_db();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ledger::account_balance(db.storage(), kCompany, "1000", 2024, std::nullopt));
  }
  state.SetItemsProcessed(state.iterations() * kBalanceLines);
}
BENCHMARK(BM_AccountBalance)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same selection summed by SQLite itself (floating point, so not usable for money).
void BM_RawSqlSumPerAccount(benchmark::State& state) {
  const BenchDb& db = balance_db();
  RawDb raw(db.file());
  // Gives one row per side, so at most two, and the loop adds them together instead of taking
  // their difference. RawInserter leaves base_amount NULL, hence the fallback to amount; it does
  // not write is_posted either, so that filter depends on the value the schema fills in.
  sqlite3_stmt* sum = raw.prepare(
      "SELECT tl.debit_credit, SUM(COALESCE(tl.base_amount, tl.amount)) FROM transaction_lines tl "
      "JOIN transactions t ON t.company_id = tl.company_id AND t.id = tl.transaction_id "
      "WHERE tl.company_id = ?1 AND tl.account_id = ?2 AND t.fiscal_year = ?3 AND t.is_posted = 1 "
      "GROUP BY tl.debit_credit");
  for (auto _ : state) {
    double total = 0;
    bind_text(sum, 1, kCompany);
    bind_text(sum, 2, "1000");
    sqlite3_bind_int(sum, 3, 2024);
    while (sqlite3_step(sum) == SQLITE_ROW) total += sqlite3_column_double(sum, 1);
    sqlite3_reset(sum);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * kBalanceLines);
}
BENCHMARK(BM_RawSqlSumPerAccount)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Supplies main and runs the registered benchmarks. The shared databases are built on first use,
// so a run filtered to the posting benchmarks never seeds them.
BENCHMARK_MAIN();
