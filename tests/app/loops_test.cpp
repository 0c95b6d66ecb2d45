/*
 * Tests the periodic background loops against a fresh test database, or a plain counter for the
 * bare scheduler. The loop tests share one pattern: prepare rows, start the loop in a jthread with
 * a short first wait, poll until its effect shows or a deadline passes, then leave the block.
 * Leaving it requests a stop and joins the thread, so the final checks read a settled state. The
 * long second wait keeps each loop to a single round, and the stop has to interrupt that wait or
 * the join would hang.
 */
#include "app/loops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "core/log.h"
#include "log_capture.h"
#include "support/session_rows.h"
#include "support/test_db.h"
#include "app/logging.h"

namespace brevanto::app {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;

// Adds a session for the one user u1; the ignored insert lets a test call this repeatedly. The id
// "pending" is special: it alone passes false as the last argument of insert_session.
void add_session(const storage::SqliteStorage& storage, const std::string& id, const std::string& expires_at) {
  storage::execute(*storage.acquire(),
                   "INSERT OR IGNORE INTO users (id, username, password_hash, display_name, role) "
                   "VALUES ('u1', 'u1', 'x', 'U', 'Admin')");
  testing::insert_session(storage, id, "u1", expires_at, id != "pending");
}

// Returns the ids as stored, which is why the tests compare them with session_row_id and not with
// the names they passed in.
std::vector<std::string> session_ids(const storage::SqliteStorage& storage) {
  auto conn = storage.acquire();
  std::vector<std::string> ids;
  storage::query(*conn, "SELECT id FROM sessions ORDER BY id", [&](const storage::Row& row) { ids.push_back(row.text("id")); });
  return ids;
}

// Expiry is strict: at 10:00:00 the session ending at that very second stays, while the one from
// 09:59:59 goes. The pending one, with a fraction in its time, goes as well, which makes two.
TEST(SessionCleanup, DeletesWhatExpiredBeforeNow) {
  auto db = testing::make_test_db();
  const core::Timestamp now = core::parse_rfc3339("2026-05-01T10:00:00Z").value();
  add_session(db.storage, "equal", "2026-05-01T10:00:00+00:00");
  add_session(db.storage, "second_ago", "2026-05-01T09:59:59+00:00");
  add_session(db.storage, "pending", "2026-05-01T09:00:00.5+00:00");
  add_session(db.storage, "future", "2026-05-02T10:00:00+00:00");
  EXPECT_EQ(delete_expired_sessions(db.storage, now), 2);
  // Sorted because the stored ids need not follow the order of the names, while session_ids
  // returns them in order.
  std::vector<std::string> kept = {testing::session_row_id("equal"), testing::session_row_id("future")};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(session_ids(db.storage), kept);
  EXPECT_EQ(delete_expired_sessions(db.storage, now), 0);
}

TEST(SessionCleanup, LoopCleansAfterItsFirstWaitAndLogs) {
  auto db = testing::make_test_db();
  add_session(db.storage, "old", "2000-01-01T00:00:00+00:00");
  add_session(db.storage, "future", "2999-01-01T00:00:00+00:00");
  // Declared outside the block so that it is attached before the thread starts and detached after
  // the join.
  LogCapture capture(log());
  {
    std::jthread loop([&](std::stop_token stop) { session_cleanup_loop(db.storage, stop, {20ms, 1h}); });
    EXPECT_EQ(session_ids(db.storage).size(), 2u);  // not before the first wait
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (session_ids(db.storage).size() != 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
  }
  EXPECT_EQ(session_ids(db.storage), std::vector<std::string>{testing::session_row_id("future")});
  // The row can be gone before its message is written, so the text is read only after the join.
  EXPECT_NE(capture.text().find("Cleaned up 1 expired sessions"), std::string::npos) << capture.text();
}

TEST(BackgroundTasks, TheLoopsStartInTheirPlaces) {
  auto db = testing::make_test_db();
  std::vector<std::string> names;
  // Only the names are read here; no task is run.
  for (const BackgroundTask& task : background_tasks({db.storage, "unused.db", nullptr})) names.push_back(task.name);
  EXPECT_EQ(names, (std::vector<std::string>{"backup_loop", "recurring_loop", "session_cleanup_loop",
                                             "notification_loop", "mailbox_loop", "integrity_loop",
                                             "weekly_summary_loop", "integrations_loop", "statistics_loop",
                                             "text_index_loop"}));
  // In larger units: integrity waits a day between rounds, notifications six hours and the weekly
  // summary one hour, each after a first wait of five minutes.
  EXPECT_EQ(kIntegritySchedule.first_wait, 300s);
  EXPECT_EQ(kIntegritySchedule.between_rounds, 86400s);
  EXPECT_EQ(kNotificationSchedule.first_wait, 300s);
  EXPECT_EQ(kNotificationSchedule.between_rounds, 21600s);
  EXPECT_EQ(kWeeklySummarySchedule.first_wait, 300s);
  EXPECT_EQ(kWeeklySummarySchedule.between_rounds, 3600s);
}

TEST(IntegrityLoop, OneRoundWritesTheSettingsOfEveryCompany) {
  auto db = testing::make_test_db();
  testing::add_test_companies(db.storage);
  storage::execute(*db.storage.acquire(), "INSERT INTO companies (id, name) VALUES ('beta', 'Beta')");
  const std::string companies = "SELECT COUNT(*) FROM companies";
  // Each company should get both keys, so three companies give six rows.
  const std::string checked =
      "SELECT COUNT(*) FROM settings WHERE key IN ('integrity_last_check', 'integrity_off_amount')";
  // Takes a connection for one query only, so the polling does not hold one while it sleeps.
  auto count = [&](const std::string& sql) { return storage::query_int(*db.storage.acquire(), sql); };
  ASSERT_GE(count(companies), 3);
  {
    std::jthread loop([&](std::stop_token stop) { integrity_loop(db.storage, stop, {20ms, 1h}); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (count(checked) < 2 * count(companies) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
    }
  }
  EXPECT_EQ(count(checked), 2 * count(companies));
  // A company without the setting yields NULL, which does not equal '0', so it would be missing
  // from this count.
  EXPECT_EQ(count("SELECT COUNT(*) FROM companies c WHERE (SELECT value FROM settings s WHERE s.company_id = c.id "
                  "AND s.key = 'integrity_off_amount') = '0'"),
            count(companies));
}

TEST(TextIndexLoop, TakesInTheRowsWrittenBeforeItsRound) {
  auto db = testing::make_test_db();
  testing::add_test_companies(db.storage);
  storage::execute(*db.storage.acquire(),
                   "INSERT INTO transactions (company_id, id, journal_id, description, period_number, fiscal_year, "
                   "date) VALUES ('acme', 1, 'MEMO', 'zonnepaneel', 1, 2024, '2024-01-15')");
  // This FTS5 side table has one row for each indexed document, so it shows what the index really
  // took in.
  const auto indexed = [&] {
    return storage::query_int(*db.storage.acquire(), "SELECT COUNT(*) FROM transaction_search_docsize");
  };
  {
    std::jthread loop([&](std::stop_token stop) { text_index_loop(db.storage, stop, {20ms, 1h}); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (indexed() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(indexed(), 1);
}

TEST(BackgroundTasks, PeriodicRunsARoundAfterTheFirstWaitUntilStopped) {
  // Atomic because the loop's thread increments it while the test polls it.
  std::atomic<int> rounds = 0;
  {
    // The thread is stopped at once, so the one-hour first wait must end early and without running
    // a round.
    std::jthread loop([&](std::stop_token stop) { run_periodic(stop, {1h, 1h}, [&] { ++rounds; }); });
  }  // stopped during the first wait
  EXPECT_EQ(rounds, 0);
  {
    std::jthread loop([&](std::stop_token stop) { run_periodic(stop, {0ms, 1h}, [&] { ++rounds; }); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (rounds == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  }  // stopped while waiting for the second round
  // A stop during the second wait must not set off another round, so the count stays at exactly
  // one.
  EXPECT_EQ(rounds, 1);
}

TEST(MailboxLoop, WaitsTheReturnedMinutesAtLeastOne) {
  // Zero and negative minutes are raised to one, so such a value cannot make the loop spin without
  // a pause.
  const std::vector<std::pair<std::int64_t, std::chrono::minutes>> waits = {
      {15, 15min}, {5, 5min}, {1, 1min}, {0, 1min}, {-3, 1min}};
  for (const auto& [minutes, wait] : waits) EXPECT_EQ(mailbox_wait(minutes), wait) << minutes;
}

TEST(MailboxLoop, RunsACycleAfterItsFirstWait) {
  auto db = testing::make_test_db();
  testing::add_test_companies(db.storage);
  storage::set_setting(*db.storage.acquire(), "acme", "mailbox_enabled", "true");  // not configured: nothing fetched
  LogCapture capture(core::module_logger("brevanto"));
  {
    // Only the first wait is passed in. The wait after a cycle is at least a minute, longer than
    // the ten-second deadline, so a second cycle does not add a line.
    std::jthread loop([&](std::stop_token stop) { mailbox_loop(db.storage, stop, 20ms); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (capture.text().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  }  // stopped during the wait after the cycle
  // The comparison is exact: one line for acme, and none for a company without the setting.
  EXPECT_EQ(capture.text(), "mailbox_loop: company=acme fetched=0 saved=0\n");
}

}  // namespace
}  // namespace brevanto::app
