/*
 * Tries the connection pool and the writers' queue on real database files in temporary folders:
 * opening, lending, reusing, replacing and waiting for connections, and write transactions taking
 * turns. The usual path is that quick() sets the limits, open_in() opens a storage on a fresh
 * folder, and the test judges the pool by what the next acquire() or begin() gives or throws.
 * Which connection came back is told by a TEMP table or by comparing addresses. Scope carries
 * meaning throughout: a connection or transaction goes back when its holder is destroyed, so inner
 * blocks and std::optional mark the moment of return.
 */
#include "storage/pool.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/error.h"
#include "storage/log_capture.h"
#include "storage/sqlite_storage.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

using namespace std::chrono_literals;
using core::DomainError;
using testing::TempDir;

// Compared with the whole error text, so a change of the pool's wording has to be made here too.
constexpr const char* kTimeout = "pool timed out while waiting for an open connection";

// The 200 ms default keeps a test that expects a timeout short. Tests whose waiters must all be
// served pass seconds instead, so that a slow machine does not turn a wait into a failure.
PoolOptions quick(std::chrono::milliseconds acquire_timeout = 200ms, std::size_t max_connections = 5) {
  PoolOptions o = testing::fast_pool_options();
  o.acquire_timeout = acquire_timeout;
  o.max_connections = max_connections;
  return o;
}

// The folder is taken by reference and stays the caller's, so declare it before the storage:
// locals are destroyed in reverse, and the database closes before its folder goes.
SqliteStorage open_in(const TempDir& dir, PoolOptions options = quick()) {
  return SqliteStorage::connect(testing::test_db_url(dir), options);
}

// A marker only the connection that made it can see: a TEMP table.
void mark(Connection& conn) { conn.exec("CREATE TEMP TABLE marker (x)"); }
// sqlite_temp_master lists the temporary objects of the asking connection alone, so false after
// mark() means that another connection was lent.
bool marked(Connection& conn) {
  return query_int(conn, "SELECT COUNT(*) FROM sqlite_temp_master WHERE name = 'marker'") > 0;
}

TEST(Connect, AcceptsTheUrlForms) {
  TempDir dir;
  const std::string file = (dir.path() / "u.db").string();
  // The three spellings must come down to the same path; the "?mode=rwc" part is an option and may
  // not end up in the file name.
  for (const std::string& url : {"sqlite:" + file, "sqlite://" + file, "sqlite:" + file + "?mode=rwc"}) {
    SqliteStorage storage = SqliteStorage::connect(url, quick());
    EXPECT_EQ(storage.path(), file) << url;
    EXPECT_TRUE(std::filesystem::exists(file)) << url;
  }
}

TEST(Connect, RefusesWhatItCannotOpen) {
  TempDir dir;
  const std::string missing_folder = (dir.path() / "no" / "such" / "x.db").string();
  const struct {
    std::string url;
    std::string text;
  } cases[] = {
      {"sqlite:" + missing_folder, "unable to open database file"},
      {"postgres://localhost/db", "invalid database URL: expected \"sqlite:\" followed by a file path"},
      {"sqlite:", "invalid database URL: the file path is missing"},
      {"sqlite://?mode=rwc", "invalid database URL: the file path is missing"},
  };
  for (const auto& c : cases) {
    try {
      SqliteStorage::connect(c.url, quick());
      // Reached only when connect() returned instead of throwing. ADD_FAILURE does not end the
      // test, so the remaining URLs are still tried.
      ADD_FAILURE() << c.url;
    } catch (const DomainError& e) {
      EXPECT_EQ(e.kind(), DomainError::Kind::Storage);
      EXPECT_EQ(e.text(), c.text) << c.url;
    }
  }
  // The failed open must not have created the missing folders on its way.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));
}

TEST(Pool, EveryConnectionHasWalAndForeignKeys) {
  TempDir dir;
  SqliteStorage storage = open_in(dir);
  // Holding all five forces five different connections; if each were dropped at once, the pool
  // could lend the same one every round. SQLite keeps foreign_keys per connection, so each has to
  // be asked.
  std::vector<PooledConnection> held;
  for (int i = 0; i < 5; ++i) {
    held.push_back(storage.acquire());
    EXPECT_EQ(query_int(*held.back(), "PRAGMA foreign_keys"), 1);
  }
  // SQLite normally removes these two files when the last connection closes, so they are looked
  // for while the five are still held.
  const auto db = testing::test_db_file(dir);
  EXPECT_TRUE(std::filesystem::exists(db.string() + "-wal"));
  EXPECT_TRUE(std::filesystem::exists(db.string() + "-shm"));
}

TEST(Pool, ExhaustedPoolWaitsThenTimesOut) {
  TempDir dir;
  SqliteStorage storage = open_in(dir, quick(400ms));
  std::vector<PooledConnection> held;
  for (int i = 0; i < 5; ++i) {
    held.push_back(storage.acquire());
    held.back()->exec("BEGIN");  // readers' transactions: five can be open at once
  }

  const auto start = std::chrono::steady_clock::now();
  try {
    storage.acquire();
    FAIL() << "a sixth connection was handed out";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.text(), kTimeout);
  }
  // Only a lower bound is checked: giving up before the 400 ms are over is wrong, while a loaded
  // machine may well take longer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);

  // A waiting caller is served as soon as a connection comes back.
  std::thread releaser([&] {
    // 50 ms falls well inside the 400 ms limit, so the request below has to wait and still
    // succeeds. The main thread leaves the vector alone until the join.
    std::this_thread::sleep_for(50ms);
    held.pop_back();
  });
  PooledConnection sixth = storage.acquire();
  releaser.join();
  EXPECT_EQ(query_int(*sixth, "SELECT 1"), 1);
}

TEST(Pool, WaitersAreServedInTheOrderTheyAsked) {
  TempDir dir;
  auto pool = std::make_shared<Pool>(testing::test_db_file(dir).string(), quick(5000ms, 1));
  std::optional<PooledConnection> holder(pool->acquire(pool));

  std::mutex mu;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i) {
    // The next thread starts only after this one is counted as waiting; without that the
    // scheduler, not the loop, would decide who asked first.
    waiters.emplace_back([&, i] {
      // Declared before the lock, so it is given back after the number is stored; the next waiter
      // cannot record itself earlier than this one.
      PooledConnection conn = pool->acquire(pool);
      std::lock_guard lock(mu);
      order.push_back(i);
    });
    while (pool->waiting() < static_cast<std::size_t>(i + 1)) std::this_thread::yield();
  }
  holder.reset();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Pool, ConnectionsComeBackWithoutAnOpenTransaction) {
  TempDir dir;
  // With a single connection to lend, the later acquire() calls would meet any transaction an
  // earlier borrower left open.
  SqliteStorage storage = open_in(dir, quick(200ms, 1));
  storage.acquire()->exec("CREATE TABLE t (a INTEGER)");
  {
    PooledConnection conn = storage.acquire();
    conn->exec("BEGIN");
    execute(*conn, "INSERT INTO t VALUES (1)");
  }
  {
    DbTransaction tx = storage.begin();
    // No commit follows, so the end of the block must roll this row back.
    execute(tx.conn(), "INSERT INTO t VALUES (2)");
  }
  {
    DbTransaction tx = storage.begin();
    execute(tx.conn(), "INSERT INTO t VALUES (3)");
    tx.commit();
    EXPECT_FALSE(tx.conn().in_transaction());
  }
  PooledConnection conn = storage.acquire();
  EXPECT_FALSE(conn->in_transaction());
  // Only the committed row may remain: group_concat then gives the text "3", read as the number 3.
  // A row that slipped through would make it a list such as "1,3".
  EXPECT_EQ(query_int(*conn, "SELECT group_concat(a) FROM t"), 3);
}

TEST(Pool, ReusesIdleConnectionsUntilTheyExpire) {
  const struct {
    std::chrono::seconds idle_timeout;
    std::chrono::seconds max_lifetime;
    bool reused;
  } cases[] = {{600s, 1800s, true}, {0s, 1800s, false}, {600s, 0s, false}};
  // The limits of 600 and 1800 seconds are never reached here, so the marker is seen again. A
  // limit of zero is passed as soon as the connection is back, whichever of the two it is, and the
  // next borrower gets a new connection without the marker.
  for (const auto& c : cases) {
    TempDir dir;
    PoolOptions options = quick(200ms, 1);
    options.idle_timeout = c.idle_timeout;
    options.max_lifetime = c.max_lifetime;
    SqliteStorage storage = open_in(dir, options);
    mark(*storage.acquire());
    EXPECT_EQ(marked(*storage.acquire()), c.reused) << c.idle_timeout.count() << " " << c.max_lifetime.count();
  }
}

TEST(Pool, ReplacesAConnectionThatFailsItsCheck) {
  TempDir dir;
  PoolOptions options = quick(200ms, 1);
  // At zero even a connection returned a moment ago is checked before it is lent again.
  options.check_after_idle = 0ms;
  SqliteStorage storage = open_in(dir, options);
  {
    PooledConnection conn = storage.acquire();
    mark(*conn);
    // From now on this connection cannot prepare anything longer than one byte.
    sqlite3_limit(conn->handle(), SQLITE_LIMIT_SQL_LENGTH, 1);
  }
  PooledConnection conn = storage.acquire();
  EXPECT_FALSE(marked(*conn));  // a new connection took the broken one's place
}

TEST(Pool, LogsASlowAcquire) {
  TempDir dir;
  PoolOptions options = quick(2000ms, 1);
  // The wait of about 60 ms lies above this threshold and far below the 2000 ms limit, so the
  // acquire succeeds and is still reported.
  options.slow_acquire = 20ms;
  SqliteStorage storage = open_in(dir, options);
  testing::LogCapture log;
  {
    std::optional<PooledConnection> holder(storage.acquire());
    std::thread releaser([&] {
      std::this_thread::sleep_for(60ms);
      holder.reset();
    });
    storage.acquire();
    releaser.join();
  }
  const auto warnings = log.at(spdlog::level::warn);
  ASSERT_EQ(warnings.size(), 1u);
  // Only the start of the message is compared, because rfind with position 0 matches nowhere else.
  EXPECT_EQ(warnings[0].rfind("acquiring a database connection took ", 0), 0u) << warnings[0];
}

TEST(Pool, AWriteLockHeldElsewhereFailsAfterTheBusyTimeout) {
  TempDir dir;
  PoolOptions options = quick();
  options.busy_timeout = 100ms;
  SqliteStorage storage = open_in(dir, options);
  storage.acquire()->exec("CREATE TABLE t (a INTEGER)");

  // Opened outside the pool, so the writers' queue knows nothing of it and only SQLite's own lock
  // stands in the way. BEGIN IMMEDIATE takes that lock at once, without waiting for a first write.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(storage.path().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  try {
    execute(*storage.acquire(), "INSERT INTO t VALUES (1)");
    ADD_FAILURE() << "write went through";
  } catch (const DomainError& e) {
    EXPECT_EQ(e.text(), "database is locked");
  }
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // The same write now goes through, so the earlier failure came from the lock and left the pool
  // usable.
  execute(*storage.acquire(), "INSERT INTO t VALUES (1)");
}


TEST(WriterGate, WritersTakeTurnsInTheOrderTheyCame) {
  TempDir dir;
  SqliteStorage storage = open_in(dir, quick(5000ms));
  storage.acquire()->exec("CREATE TABLE t (a INTEGER)");
  // Holds the turn while the others line up; the reset below ends it without a commit and lets the
  // first of them in.
  std::optional<DbTransaction> first(storage.begin());

  std::vector<std::thread> writers;
  for (int i = 0; i < 3; ++i) {
    writers.emplace_back([&, i] {
      DbTransaction tx = storage.begin();
      execute(tx.conn(), "INSERT INTO t VALUES (?1)", i);
      tx.commit();
    });
    while (storage.pool().writer_gate().waiting() < static_cast<std::size_t>(i + 1)) std::this_thread::yield();
  }
  first.reset();
  for (auto& t : writers) t.join();
  // Rows 0, 1 and 2 in the order written join to "012", which reads as 12; the order 1, 0, 2 would
  // give 102.
  EXPECT_EQ(query_int(*storage.acquire(), "SELECT group_concat(a, '') FROM t"), 12);
}

TEST(WriterGate, AWriterWithoutATurnGetsABusyErrorAndNestedTransactionsAreRefused) {
  TempDir dir;
  PoolOptions options = quick(5000ms);
  options.write_timeout = 50ms;
  SqliteStorage storage = open_in(dir, options);
  DbTransaction held = storage.begin();
  // The same thread asking again would wait for itself.
  try {
    storage.begin();
    ADD_FAILURE() << "a second transaction was opened on the thread";
  } catch (const DomainError& e) {
    // This text differs from that of the 50 ms timeout below, which shows the refusal comes from
    // the thread's own open transaction and not from a wait that ran out.
    EXPECT_EQ(e.text(), "database is busy: a transaction is already open on this thread");
  }
  std::thread other([&] {
    try {
      storage.begin();
      ADD_FAILURE() << "a second writer got in";
    } catch (const DomainError& e) {
      EXPECT_EQ(e.text(), "database is busy: no turn to write within 50 ms");
    }
  });
  other.join();
}

TEST(ConnectionScope, NestedReadsShareOneConnectionThatIsHeldOnlyWhileTheyRead) {
  TempDir dir;
  SqliteStorage storage = open_in(dir, quick(200ms, 1));
  storage.acquire()->exec("CREATE TABLE t (a INTEGER)");
  // Whether another thread gets the pool's only connection now.
  const auto free_for_others = [&] {
    bool got = false;
    // A thread of its own is needed, since the calling thread would be lent the connection it
    // already holds. The join comes before the result is read, so a plain bool is enough.
    std::thread other([&] {
      try {
        storage.acquire();
        got = true;
      } catch (const DomainError& e) {
        EXPECT_EQ(e.text(), kTimeout);
      }
    });
    other.join();
    return got;
  };
  ConnectionScope scope(storage);
  {
    PooledConnection reading = storage.acquire();
    // A second connection would never come: nested reads take the one the thread holds.
    EXPECT_EQ(&*storage.acquire(), &*reading);
    {
      ConnectionScope nested(storage);
      EXPECT_EQ(&*storage.acquire(), &*reading);
    }
    // The end of the nested scope must not have given the connection back while the outer read
    // still uses it.
    EXPECT_FALSE(free_for_others());
  }
  // Between its reads the thread holds no connection.
  EXPECT_TRUE(free_for_others());
  DbTransaction tx = storage.begin();
  execute(tx.conn(), "INSERT INTO t VALUES (1)");
  // Reads in between run on the writer connection and see the transaction's own write.
  EXPECT_EQ(&*storage.acquire(), &tx.conn());
  EXPECT_EQ(query_int(*storage.acquire(), "SELECT COUNT(*) FROM t"), 1);
  tx.commit();
  EXPECT_EQ(query_int(*storage.acquire(), "SELECT COUNT(*) FROM t"), 1);
  // The committed transaction object is still alive here, and must no longer keep others from a
  // connection.
  EXPECT_TRUE(free_for_others());
}

TEST(ConnectionScope, AnOpenTransactionLendsItsConnectionOutsideAScope) {
  TempDir dir;
  // A second connection could be lent, so equal addresses show a choice and not a shortage. The
  // count agrees: another connection would not see the uncommitted row.
  SqliteStorage storage = open_in(dir, quick(200ms, 2));
  storage.acquire()->exec("CREATE TABLE t (a INTEGER)");
  DbTransaction tx = storage.begin();
  execute(tx.conn(), "INSERT INTO t VALUES (2)");
  EXPECT_EQ(&*storage.acquire(), &tx.conn());
  EXPECT_EQ(query_int(*storage.acquire(), "SELECT COUNT(*) FROM t"), 1);
}

TEST(WriterGate, ManyWritersAndAutocommitWritesAllGetThrough) {
  TempDir dir;
  PoolOptions options = quick(30000ms, 5);
  // Autocommit writes do not queue for a turn, so they meet SQLite's lock directly and need a long
  // time to wait for it.
  options.busy_timeout = 10000ms;
  SqliteStorage storage = open_in(dir, options);
  storage.acquire()->exec("CREATE TABLE t (a INTEGER)");
  constexpr int kThreads = 16;
  constexpr int kRounds = 20;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      for (int r = 0; r < kRounds; ++r) {
        try {
          // Threads 0, 4, 8 and 12 write outside the gate: 4 x 20 = 80 rows, with 12 x 20 = 240
          // from the transactions, 320 in all.
          if (i % 4 == 0) {
            execute(*storage.acquire(), "INSERT INTO t VALUES (1)");  // outside the gate
          } else {
            DbTransaction tx = storage.begin();
            execute(tx.conn(), "INSERT INTO t VALUES (1)");
            tx.commit();
          }
        } catch (const std::exception&) {
          // Counted and not let through, because an exception that leaves a thread's function ends
          // the whole program.
          ++failures;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(query_int(*storage.acquire(), "SELECT COUNT(*) FROM t"), kThreads * kRounds);
}


TEST(WriterGate, AWriterConnectionLeftInATransactionIsPutRightBeforeTheNextWrite) {
  TempDir dir;
  SqliteStorage storage = open_in(dir, quick());
  storage.acquire()->exec("CREATE TABLE t (a INTEGER)");
  // SQLite refuses a BEGIN inside an open transaction, so begin() has to clear this one away
  // first.
  storage.pool().writer().exec("BEGIN");  // as a rollback that failed would leave it
  DbTransaction tx = storage.begin();
  execute(tx.conn(), "INSERT INTO t VALUES (1)");
  tx.commit();
  EXPECT_EQ(query_int(*storage.acquire(), "SELECT COUNT(*) FROM t"), 1);
}

// From now on the connection cannot run its rollback: as a full or failing disk leaves it.
void break_rollback(Connection& conn) { sqlite3_limit(conn.handle(), SQLITE_LIMIT_SQL_LENGTH, 1); }

TEST(Pool, AConnectionLeftInATransactionIsClosedAndItsWritesAreCountedAsEnded) {
  const struct {
    const char* road;
    // Writes through write(conn), breaks the rollback, and leaves the connection to be closed.
    std::function<void(SqliteStorage&, const std::function<void(Connection&)>&)> leave;
  } cases[] = {
      {"a lent connection handed back",
       [](SqliteStorage& storage, const std::function<void(Connection&)>& write) {
         PooledConnection conn = storage.acquire();
         conn->exec("BEGIN");
         write(*conn);
         // The connection goes back at the end of this function with its transaction open and no
         // way to roll it back, so closing it is what must undo the writes.
         break_rollback(*conn);
       }},
      {"the writer put right before the next write",
       [](SqliteStorage& storage, const std::function<void(Connection&)>& write) {
         {
           // The inner block ends the transaction while its rollback cannot run, which leaves the
           // writer inside it; the begin() that follows has to deal with that.
           DbTransaction tx = storage.begin();
           write(tx.conn());
           break_rollback(tx.conn());
         }
         DbTransaction next = storage.begin();
         next.commit();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    TempDir dir;
    SqliteStorage storage = open_in(dir, quick());
    storage.acquire()->exec("CREATE TABLE settings (v TEXT); CREATE TABLE transactions (v TEXT)");
    Pool& pool = storage.pool();
    std::uint64_t books_seen = 0;
    std::uint64_t settings_seen = 0;
    c.leave(storage, [&](Connection& conn) {
      execute(conn, "INSERT INTO settings VALUES ('s')");
      execute(conn, "INSERT INTO transactions VALUES ('t')");
      // Read after both inserts and inside the open transaction, so the rise checked below comes
      // from the transaction's end and not from the writes themselves.
      books_seen = pool.books_generation();
      settings_seen = pool.write_events().settings_generation();
    });
    // What was read inside the transaction is trusted no longer, and none of it was kept.
    EXPECT_GT(pool.books_generation(), books_seen);
    EXPECT_GT(pool.write_events().settings_generation(), settings_seen);
    PooledConnection conn = storage.acquire();
    EXPECT_EQ(query_int(*conn, "SELECT (SELECT COUNT(*) FROM settings) + (SELECT COUNT(*) FROM transactions)"), 0);
  }
}

}  // namespace
}  // namespace brevanto::storage
