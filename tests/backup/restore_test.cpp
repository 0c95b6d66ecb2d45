#include "backup/restore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <memory>

#include "support/process.h"
#include "support/temp_dir.h"

namespace brevanto::backup {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;
namespace fs = std::filesystem;

// A fixed instant, so the name of the file set aside is known.
core::Timestamp fixed_now() { return core::parse_rfc3339("2026-03-04T05:06:07Z").value(); }

std::string aside_name(const std::string& suffix = "") {
  return "pre_restore_" + core::format_local_file_stamp(fixed_now()) + ".db" + suffix;
}

TEST(PendingRestore, NothingWaitingChangesNothing) {
  TempDir dir;
  write_file(dir.file("books.db"), "live");
  activate_pending_restore(dir.file("books.db"), fixed_now());
  EXPECT_EQ(read_file(dir.file("books.db")), "live");
  EXPECT_FALSE(fs::exists(dir.file(aside_name())));
}

TEST(PendingRestore, LiveFileAndCompanionsKeptAside) {
  TempDir dir;
  write_file(dir.file("books.db"), "live");
  write_file(dir.file("books.db-wal"), "live wal");
  write_file(dir.file("books.db-shm"), "live shm");
  write_file(dir.file("integrations_master.key"), "live key");
  write_file(dir.file("pending_restore.db"), "restored");
  activate_pending_restore(dir.file("books.db"), fixed_now());
  // A backup that carried no key leaves the installation's key where it is.
  EXPECT_EQ(read_file(dir.file("integrations_master.key")), "live key");
  EXPECT_EQ(read_file(dir.file("books.db")), "restored");
  EXPECT_FALSE(fs::exists(dir.file("pending_restore.db")));
  EXPECT_FALSE(fs::exists(dir.file("books.db-wal")));
  EXPECT_FALSE(fs::exists(dir.file("books.db-shm")));
  EXPECT_EQ(read_file(dir.file(aside_name())), "live");
  EXPECT_EQ(read_file(dir.file(aside_name("-wal"))), "live wal");
  EXPECT_EQ(read_file(dir.file(aside_name("-shm"))), "live shm");
}

TEST(PendingRestore, WithoutLiveFileTheWaitingFileMovesIn) {
  TempDir dir;
  write_file(dir.file("pending_restore.db"), "restored");
  activate_pending_restore(dir.file("books.db"), fixed_now());
  EXPECT_EQ(read_file(dir.file("books.db")), "restored");
  EXPECT_FALSE(fs::exists(dir.file(aside_name())));
}

TEST(PendingRestore, RelativePathWithoutFolder) {
  TempDir dir;
  struct InFolder {
    explicit InFolder(const fs::path& dir) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(old); }
    fs::path old = fs::current_path();
  };
  {
    InFolder in_folder(dir.path());
    write_file("pending_restore.db", "restored");
    write_file("books.db", "live");
    activate_pending_restore("books.db", fixed_now());
  }
  EXPECT_EQ(read_file(dir.file("books.db")), "restored");
  EXPECT_EQ(read_file(dir.file(aside_name())), "live");
}

// When the live file or a companion cannot be moved aside, the start ends and every file is
// as it was: a companion that fails after the live file moved brings the live file back.
TEST(PendingRestore, FailureLeavesEveryFileAsItWas) {
  for (const std::string& blocked : {aside_name(), aside_name("-wal")}) {
    TempDir dir;
    write_file(dir.file("books.db"), "live");
    write_file(dir.file("books.db-wal"), "live wal");
    write_file(dir.file(blocked), "older");
    write_file(dir.file("pending_restore.db"), "restored");
    EXPECT_THROW(activate_pending_restore(dir.file("books.db"), fixed_now()), RestoreError) << blocked;
    EXPECT_EQ(read_file(dir.file("pending_restore.db")), "restored");
    EXPECT_EQ(read_file(dir.file("books.db")), "live");
    EXPECT_EQ(read_file(dir.file("books.db-wal")), "live wal");
    EXPECT_EQ(read_file(dir.file(blocked)), "older");
  }
}

std::string key_aside(const std::string& prefix, core::Timestamp at) {
  return prefix + core::format_local_file_stamp(at) + ".key";
}

// The key that the backup carried becomes the key file together with its database, the live key
// is kept aside beside the live database, and a revert puts both back.
TEST(PendingRestore, TheBackupsKeyComesAlongAndGoesBackWithARevert) {
  TempDir dir;
  write_file(dir.file("books.db"), "live");
  write_file(dir.file("integrations_master.key"), "live key");
  write_file(dir.file("pending_restore.db"), "restored");
  write_file(dir.file("pending_restore.key"), "backup key");

  const std::optional<ActivatedRestore> activated = activate_pending_restore(dir.file("books.db"), fixed_now());
  ASSERT_TRUE(activated.has_value());
  EXPECT_EQ(read_file(dir.file("books.db")), "restored");
  EXPECT_EQ(read_file(dir.file("integrations_master.key")), "backup key");
  EXPECT_EQ(read_file(dir.file(aside_name())), "live");
  EXPECT_EQ(read_file(dir.file(key_aside("pre_restore_", fixed_now()))), "live key");
  EXPECT_FALSE(fs::exists(dir.file("pending_restore.key")));

  const core::Timestamp later = fixed_now() + std::chrono::minutes(1);
  revert_restore(*activated, later, "cannot be migrated");
  EXPECT_EQ(read_file(dir.file("books.db")), "live");
  EXPECT_EQ(read_file(dir.file("integrations_master.key")), "live key");
  EXPECT_EQ(read_file(dir.file("failed_restore_" + core::format_local_file_stamp(later) + ".db")), "restored");
  EXPECT_EQ(read_file(dir.file(key_aside("failed_restore_", later))), "backup key");
  EXPECT_FALSE(fs::exists(dir.file(key_aside("pre_restore_", fixed_now()))));
}

// A key whose database never came (a staging cut short) is no restore: it goes, the live key stays.
TEST(PendingRestore, AWaitingKeyWithoutItsDatabaseIsRemoved) {
  TempDir dir;
  write_file(dir.file("books.db"), "live");
  write_file(dir.file("integrations_master.key"), "live key");
  write_file(dir.file("pending_restore.key"), "backup key");
  EXPECT_FALSE(activate_pending_restore(dir.file("books.db"), fixed_now()).has_value());
  EXPECT_FALSE(fs::exists(dir.file("pending_restore.key")));
  EXPECT_EQ(read_file(dir.file("integrations_master.key")), "live key");
  EXPECT_EQ(read_file(dir.file("books.db")), "live");
}

// When the live key cannot be kept aside, nothing moves: neither database nor key.
TEST(PendingRestore, AKeyThatCannotBeKeptAsideLeavesEveryFileAsItWas) {
  TempDir dir;
  write_file(dir.file("books.db"), "live");
  write_file(dir.file("integrations_master.key"), "live key");
  write_file(dir.file(key_aside("pre_restore_", fixed_now())), "older key");
  write_file(dir.file("pending_restore.db"), "restored");
  write_file(dir.file("pending_restore.key"), "backup key");
  EXPECT_THROW(activate_pending_restore(dir.file("books.db"), fixed_now()), RestoreError);
  EXPECT_EQ(read_file(dir.file("books.db")), "live");
  EXPECT_EQ(read_file(dir.file("integrations_master.key")), "live key");
  EXPECT_EQ(read_file(dir.file("pending_restore.db")), "restored");
  EXPECT_EQ(read_file(dir.file("pending_restore.key")), "backup key");
  EXPECT_FALSE(fs::exists(dir.file(aside_name())));
}

using Db = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

Db open_db(const fs::path& file) {
  sqlite3* raw = nullptr;
  sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  return Db(raw, sqlite3_close);
}

std::int64_t count_rows(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::int64_t n = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
    n = sqlite3_column_int64(stmt, 0);
  }
  sqlite3_finalize(stmt);
  return n;
}

// What a server killed with 120 acknowledged bookings still in its write-ahead log leaves in
// the folder: the database file and its log.
void killed_server_books(const fs::path& folder) {
  TempDir work;
  const Db db = open_db(work.file("books.db"));
  sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; CREATE TABLE bookings (x)", nullptr,
               nullptr, nullptr);
  for (int i = 0; i < 120; ++i) sqlite3_exec(db.get(), "INSERT INTO bookings VALUES (1)", nullptr, nullptr, nullptr);
  for (const std::string suffix : {"", "-wal"}) fs::copy_file(work.file("books.db" + suffix), folder / ("books.db" + suffix));
}

// The start that activates the waiting restore is killed between its moves; the next start
// finishes, and the books set aside hold every booking by themselves, under one name.
TEST(PendingRestore, BooksSetAsideAreWholeWhenTheActivationIsInterrupted) {
  TempDir dir;
  killed_server_books(dir.path());
  ASSERT_GT(fs::file_size(dir.file("books.db-wal")), 0u);
  write_file(dir.file("pending_restore.db"), "restored");
  struct Killed {};
  EXPECT_THROW(activate_pending_restore(dir.file("books.db"), fixed_now(), [] { throw Killed{}; }), Killed);

  const core::Timestamp next_start = fixed_now() + std::chrono::hours(1);
  activate_pending_restore(dir.file("books.db"), next_start);
  EXPECT_EQ(read_file(dir.file("books.db")), "restored");
  for (const std::string suffix : {"-wal", "-shm"}) {
    EXPECT_FALSE(fs::exists(dir.file("books.db" + suffix))) << suffix;
    EXPECT_FALSE(fs::exists(dir.file(aside_name(suffix)))) << suffix;
  }
  for (const std::string suffix : {"", "-wal", "-shm"}) {
    EXPECT_FALSE(fs::exists(dir.file("pre_restore_" + core::format_local_file_stamp(next_start) + ".db" + suffix)));
  }
  const Db aside = open_db(dir.file(aside_name()));
  EXPECT_EQ(count_rows(aside.get(), "SELECT COUNT(*) FROM bookings"), 120);
}

}  // namespace
}  // namespace brevanto::backup
