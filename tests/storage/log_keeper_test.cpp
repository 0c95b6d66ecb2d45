#include "storage/log_keeper.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "storage/pool.h"
#include "storage/sqlite_storage.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr std::uint64_t kLimit = 1u << 20;

PoolOptions small_log() {
  PoolOptions options = testing::fast_pool_options();
  options.log_limit_bytes = kLimit;
  return options;
}

class LogKeeperTest : public ::testing::Test {
 protected:
  LogKeeperTest() { storage.acquire()->exec("CREATE TABLE t (a BLOB)"); }

  // MiB through the log, 100 commits of 10 KiB per MiB.
  void write_mib(int mib) {
    for (int i = 0; i < mib * 100; ++i) {
      DbTransaction tx = storage.begin();
      execute(tx.conn(), "INSERT INTO t VALUES (zeroblob(10240))");
      tx.commit();
    }
  }
  std::uintmax_t size_of(const char* suffix) const { return fs::file_size(storage.path() + suffix); }
  std::int64_t rows() const { return query_int(*storage.acquire(), "SELECT COUNT(*) FROM t"); }
  void settle() const { storage.pool().log_keeper().settle(); }

  TempDir dir;
  SqliteStorage storage = SqliteStorage::connect(testing::test_db_url(dir), small_log());
};

// A read that stays open keeps the pages it started on: the log grows past the limit meanwhile
// and keeps every page the read may want; once it ends, the next round copies the log back and,
// with no commit since, cuts the file to nothing.
TEST_F(LogKeeperTest, ALongReadHoldsTheLogUntilItEnds) {
  write_mib(1);
  auto reader = std::make_unique<PooledConnection>(storage.acquire());
  (*reader)->exec("BEGIN");
  EXPECT_EQ(query_int(**reader, "SELECT COUNT(*) FROM t"), 100);
  write_mib(4);
  settle();
  EXPECT_GT(size_of("-wal"), 3 * kLimit);
  EXPECT_EQ(query_int(**reader, "SELECT COUNT(*) FROM t"), 100);  // its snapshot is whole
  (*reader)->exec("COMMIT");
  reader.reset();
  settle();
  EXPECT_EQ(size_of("-wal"), 0u);
  EXPECT_GT(size_of(""), 4 * kLimit);
  EXPECT_EQ(rows(), 500);
}

// Readers that begin and end all the time, one always under way, never let SQLite start the log
// over by itself; the keeper does, and the next commit cuts the file back to the limit.
TEST_F(LogKeeperTest, OverlappingReadsDoNotKeepTheLogFromStartingOver) {
  std::atomic<bool> done{false};
  std::vector<std::jthread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        auto conn = storage.acquire();
        conn->exec("BEGIN");
        query_int(*conn, "SELECT COUNT(*) FROM (SELECT 1 FROM t LIMIT 5)");
        conn->exec("COMMIT");
      }
    });
  }
  write_mib(6);
  int commits = 0;
  bool short_again = false;
  while (commits < 100 && !short_again) {  // a turn may come late on a busy machine
    settle();
    DbTransaction tx = storage.begin();
    execute(tx.conn(), "INSERT INTO t VALUES (zeroblob(100))");
    tx.commit();
    ++commits;
    short_again = size_of("-wal") <= kLimit;
  }
  done = true;
  readers.clear();
  EXPECT_TRUE(short_again) << size_of("-wal");
  EXPECT_EQ(rows(), 600 + commits);
}

// What an earlier run left in a long log is copied into the file and the log emptied at the
// start, before the first request asks for anything.
TEST(LogKeeper, ALogLeftLongByAnEarlierRunIsEmptiedAtTheStart) {
  TempDir work, dir;
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(work.file("books.db").c_str(), &raw), SQLITE_OK);
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, sqlite3_close);
  ASSERT_EQ(sqlite3_exec(raw,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE t (a BLOB); "
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                         "INSERT INTO t SELECT zeroblob(10240) FROM n",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // As a killed server leaves them: the file and its log, copied while still open.
  const fs::path file = testing::test_db_file(dir);
  for (const std::string suffix : {"", "-wal"}) fs::copy_file(work.file("books.db" + suffix), file.string() + suffix);
  ASSERT_GT(fs::file_size(file.string() + "-wal"), 4 * kLimit);

  SqliteStorage storage = SqliteStorage::connect(testing::test_db_url(dir), small_log());
  storage.pool().log_keeper().settle();
  EXPECT_EQ(fs::file_size(file.string() + "-wal"), 0u);
  EXPECT_EQ(query_int(*storage.acquire(), "SELECT COUNT(*) FROM t"), 400);
}

// A bulk writer holds the rounds back: its pages stay in the log until it ends, and the keeper
// copies them back then.
TEST_F(LogKeeperTest, ABulkWriterHoldsTheRoundsBack) {
  const auto before = size_of("");
  {
    const CheckpointHold hold(storage.pool());
    write_mib(6);
    settle();
    EXPECT_LT(size_of(""), before + kLimit);  // every page still in the log only
    EXPECT_GT(size_of("-wal"), 6 * kLimit);
  }
  settle();
  EXPECT_GT(size_of(""), before + 5 * kLimit);
  EXPECT_EQ(size_of("-wal"), 0u);
  EXPECT_EQ(rows(), 600);
}

}  // namespace
}  // namespace brevanto::storage
