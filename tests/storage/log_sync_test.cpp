#include "storage/log_sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/error.h"
#include "storage/pool.h"
#include "storage/sqlite_storage.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

using namespace std::chrono_literals;

class LogSyncTest : public ::testing::Test {
 protected:
  LogSyncTest() { storage.acquire()->exec("CREATE TABLE t (a INTEGER)"); }

  void insert(int value) const {
    DbTransaction tx = storage.begin();
    execute(tx.conn(), "INSERT INTO t VALUES (?1)", value);
    tx.commit();
  }
  // Waits (a minute at most) until the log sync has counted that many commits.
  void wait_for_commits(std::uint64_t commits) const {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (sync().commits() < commits && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  }
  LogSync& sync() const { return storage.pool().log_sync(); }

  testing::TempDir dir;
  SqliteStorage storage = SqliteStorage::connect(testing::test_db_url(dir), testing::fast_pool_options());
};

// The commits made while a sync is under way wait for the next one, which serves them all: eight
// writers, two syncs at most. The writer commits without syncing the log itself.
TEST_F(LogSyncTest, CommitsMadeWhileASyncIsUnderWayShareTheNextOne) {
  constexpr int kWriters = 8;
  {
    DbTransaction tx = storage.begin();
    EXPECT_EQ(query_int(tx.conn(), "PRAGMA synchronous"), 1);  // NORMAL
  }
  const std::uint64_t commits = sync().commits();
  const std::uint64_t syncs = sync().syncs();
  // The first sync lasts until every writer has committed.
  bool first = true;
  sync().set_sync_hook([&] {
    if (std::exchange(first, false)) wait_for_commits(commits + kWriters);
  });
  std::vector<std::jthread> writers;
  for (int w = 0; w < kWriters; ++w) writers.emplace_back([&, w] { insert(w); });
  writers.clear();
  EXPECT_EQ(sync().commits(), commits + kWriters);
  EXPECT_LE(sync().syncs(), syncs + 2);  // one when the first writer committed after the others
  EXPECT_EQ(query_int(*storage.acquire(), "SELECT COUNT(*) FROM t"), kWriters);
}

// A commit is reported done only once the sync after it has ended, and a failed sync is
// reported as a failure: the commit is in the books (readers see it), but the disk is in doubt,
// so every later write is refused until the server starts again.
TEST_F(LogSyncTest, ACommitIsDoneOnlyWhenTheLogIsOnDisk) {
  std::promise<void> reached;
  std::promise<bool> outcome;  // whether the sync succeeds
  std::shared_future<bool> decided = outcome.get_future().share();
  sync().set_sync_hook([&] {
    reached.set_value();
    if (!decided.get()) throw std::runtime_error("Input/output error");
  });
  auto first = std::async(std::launch::async, [&] { insert(1); });
  reached.get_future().wait();
  EXPECT_EQ(query_int(*storage.acquire(), "SELECT COUNT(*) FROM t"), 1);  // committed, and seen
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);              // but not done
  outcome.set_value(false);
  try {
    first.get();
    ADD_FAILURE() << "a commit whose sync failed was reported done";
  } catch (const core::DomainError& e) {
    EXPECT_TRUE(is_file_gone_text(e.text())) << e.text();
    EXPECT_NE(e.text().find("could not be synced to disk: Input/output error"), std::string::npos) << e.text();
  }
  EXPECT_THROW({ const DbTransaction refused = storage.begin(); }, core::DomainError);
  EXPECT_EQ(query_int(*storage.acquire(), "SELECT COUNT(*) FROM t"), 1);  // reads go on
}

}  // namespace
}  // namespace brevanto::storage
