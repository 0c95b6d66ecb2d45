// Figures derived from the books are current until the books change: a write to one of their
// tables (committed, rolled back, or still open on the writing connection) makes a kept figure
// stale; writes elsewhere do not. Stale figures are recounted in the background.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/books_figures.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

using testing::TestDb;

class BooksFigures : public ::testing::Test {
 protected:
  BooksFigures() { testing::add_test_companies(db.storage); }

  // Keeps a figure under the current generation, runs change, and tells whether the figure is
  // still of the current generation.
  bool kept_after(const std::function<void(const SqliteStorage&)>& change) const {
    keep_books_figure(db.storage, "figure", 42, books_generation(db.storage));
    EXPECT_TRUE(current("figure"));
    change(db.storage);
    return current("figure");
  }
  bool current(const std::string& key) const {
    const auto kept = last_books_figure(db.storage, key);
    return kept && kept->generation == books_generation(db.storage);
  }

  TestDb db;
};

TEST_F(BooksFigures, AWriteToTheBooksMakesAKeptFigureStale) {
  auto sql = [](std::string text) {
    return [text](const SqliteStorage& s) { execute(*s.acquire(), text); };
  };
  const struct {
    const char* name;
    std::function<void(const SqliteStorage&)> change;
  } cases[] = {
      {"an account", sql("INSERT INTO ledger_accounts (company_id, id, description, account_type) "
                         "VALUES ('acme', '8000', 'Omzet', 'ProfitLoss')")},
      {"a booking", sql("INSERT INTO transactions (company_id, id, journal_id, description, period_number, "
                        "fiscal_year, date) VALUES ('acme', 1, 'M', 'x', 1, 2025, '2025-01-01')")},
      {"a line", sql("INSERT INTO transaction_lines (company_id, transaction_id, line_nr, account_id, "
                     "effective_date, description, amount, debit_credit) "
                     "VALUES ('acme', 1, 1, '8000', '2025-01-01', 'x', '5', 'Debit')")},
      {"a changed line", sql("UPDATE transaction_lines SET amount = '6' WHERE company_id = 'acme'")},
      {"a VAT code", sql("INSERT INTO vat_codes (company_id, id, description, rate) VALUES ('acme', 'H', 'Hoog', '21')")},
      {"a filed quarter", sql("INSERT INTO vat_return_status (company_id, fiscal_year, period_type, period_number) "
                              "VALUES ('acme', 2025, 'quarter', 1)")},
      {"a dismissal", sql("INSERT INTO anomaly_dismissals (company_id, transaction_id, anomaly_type, dismissed_at) "
                          "VALUES ('acme', 1, 'amount_outlier', '2025-01-01 00:00:00')")},
      {"a removed dismissal", sql("DELETE FROM anomaly_dismissals WHERE company_id = 'acme'")},
      {"a write rolled back", [](const SqliteStorage& s) {
         DbTransaction tx = s.begin();
         execute(tx.conn(), "INSERT INTO vat_codes (company_id, id, description, rate) VALUES ('acme', 'L', 'Laag', '9')");
       }},
  };
  for (const auto& c : cases) EXPECT_FALSE(kept_after(c.change)) << c.name;
}

TEST_F(BooksFigures, OtherWritesKeepIt) {
  EXPECT_TRUE(kept_after([](const SqliteStorage& s) { set_setting(*s.acquire(), "acme", "company_name", "Acme"); }));
  EXPECT_TRUE(kept_after([](const SqliteStorage& s) {
    execute(*s.acquire(), "INSERT INTO journals (company_id, id, description, journal_type) "
                          "VALUES ('acme', 'V', 'Verkoop', 'Sales')");
  }));
  EXPECT_TRUE(kept_after([](const SqliteStorage&) {}));
}

TEST_F(BooksFigures, AFigureReadInsideAnOpenChangeIsNotKept) {
  DbTransaction tx = db.storage.begin();
  execute(tx.conn(), "INSERT INTO vat_codes (company_id, id, description, rate) VALUES ('acme', 'H', 'Hoog', '21')");
  const std::uint64_t generation = books_generation(db.storage);
  keep_books_figure(db.storage, "open", 7, generation);  // read on the writing connection, uncommitted
  EXPECT_FALSE(last_books_figure(db.storage, "open"));
  tx.commit();
  keep_books_figure(db.storage, "later", 8, books_generation(db.storage));
  EXPECT_TRUE(current("later"));
  keep_books_figure(db.storage, "later", 9, generation);  // counted before the commit: not over a later one
  EXPECT_EQ(last_books_figure(db.storage, "later")->figure, 8);
}

// Recounts run on the storage's own thread one after the other, a key waiting at most once,
// and a recount that fails does not stop the ones after it.
TEST_F(BooksFigures, RecountsRunInTheBackgroundOneAtATime) {
  std::mutex mu;
  std::condition_variable released;
  bool go = false;
  std::vector<std::string> ran;
  const auto note = [&](std::string name) {
    return [&, name](const SqliteStorage& s) {
      const std::uint64_t generation = books_generation(s);
      std::lock_guard lock(mu);
      ran.push_back(name);
      keep_books_figure(s, name, static_cast<std::int64_t>(ran.size()), generation);
    };
  };
  recount_books_figure(db.storage, "first", [&](const SqliteStorage&) {
    std::unique_lock lock(mu);
    released.wait(lock, [&] { return go; });  // holds the thread until every ask below is in
    ran.push_back("first");
    throw std::runtime_error("a failing recount");
  });
  recount_books_figure(db.storage, "second", note("second"));
  recount_books_figure(db.storage, "second", note("second again"));  // waits already: not asked twice
  recount_books_figure(db.storage, "third", note("third"));
  {
    std::lock_guard lock(mu);
    go = true;
  }
  released.notify_all();
  wait_for_recounts(db.storage);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
  EXPECT_EQ(last_books_figure(db.storage, "third")->figure, 3);
  EXPECT_TRUE(current("second"));
}

// A recount reads the books through on one connection: the pages it cached there are freed
// before that connection goes back to the pool, so the pool does not keep them.
TEST_F(BooksFigures, ARecountLeavesNoPageCacheBehind) {
  execute(*db.storage.acquire(),
          "CREATE TABLE filler AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
          "SELECT i, randomblob(1000) AS bytes FROM n");
  const auto cache_used = [](Connection& conn) {
    int used = 0;
    int highwater = 0;
    sqlite3_db_status(conn.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highwater, 0);
    return used;
  };
  sqlite3* recounted = nullptr;
  int used_while_recounting = 0;
  recount_books_figure(db.storage, "filler", [&](const SqliteStorage& s) {
    EXPECT_GT(query_int(*s.acquire(), "SELECT COUNT(*) FROM filler WHERE length(bytes) = 1000"), 0);
    PooledConnection conn = s.acquire();  // the connection the read ran on
    recounted = conn->handle();
    used_while_recounting = cache_used(*conn);
  });
  wait_for_recounts(db.storage);
  EXPECT_GT(used_while_recounting, 1'000'000);
  PooledConnection conn = db.storage.acquire();  // the most recently used: the recount's
  ASSERT_EQ(conn->handle(), recounted);
  EXPECT_LT(cache_used(*conn), used_while_recounting / 10);
}

// The last handle of a storage may go while a recount reads through a connection of it: the
// storage waits for that recount and goes on the thread that let it go, never on the recount's.
TEST_F(BooksFigures, AStorageGoesWhileARecountHoldsAConnection) {
  std::optional<SqliteStorage> handle = SqliteStorage::connect(testing::test_db_url(db.dir), testing::fast_pool_options());
  std::mutex mu;
  std::condition_variable changed;
  bool holding = false;
  bool going = false;
  bool finished = false;
  recount_books_figure(*handle, "held", [&](const SqliteStorage& s) {
    auto conn = s.acquire();
    std::unique_lock lock(mu);
    holding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return going; });
    finished = query_int(*conn, "SELECT COUNT(*) FROM companies") > 0;
  });
  {
    std::unique_lock lock(mu);
    changed.wait(lock, [&] { return holding; });
    going = true;
  }
  changed.notify_all();
  handle.reset();  // waits for the recount, whose connection goes back to a pool still whole
  EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace brevanto::storage
