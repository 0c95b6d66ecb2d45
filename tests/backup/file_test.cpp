/*
 * Tests how a database backup is written to disk, plain or encrypted, how its file is named, and
 * which older backups are then pruned. The fixture prepares a live WAL database whose newest row
 * sits only in the log; its tests call write_backup, inspect the directory, and reopen backups to
 * look for that row. Time comes from a fixed clock, so the expected names can be computed. The
 * pruning, name and default directory tests need no database and work on tiny files with set times
 * or on bare paths.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <string>

#include "backup/backup_test_util.h"
#include "core/clock.h"
#include "core/error.h"
#include "storage/pool.h"
#include "support/scoped_zone.h"
#include "support/test_db.h"
#include "backup/crypto.h"
#include "backup/file.h"
#include "integrations/crypto.h"

namespace brevanto::backup {
namespace {

namespace fs = std::filesystem;
using testing::commit_marker;
using testing::marker_in_file;
using testing::names_in;

const core::Timestamp kNoon = core::Timestamp(std::chrono::seconds(1741348800));  // 2025-03-07 12:00 UTC

// Keeps the first 16 characters, date, hour and minute as in 2027-10-31_02-10, because backup
// names stop at the minute.
std::string stamp_of(core::Timestamp t) { return core::format_local_file_stamp(t).substr(0, 16); }

// Returns the text of the storage error that fn must throw. Only DomainError is caught; another
// exception escapes and fails the test. When nothing is thrown, the failure is recorded here and
// the empty result makes the caller's comparison fail too.
std::string storage_error(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.kind(), core::DomainError::Kind::Storage);
    return e.text();
  }
  ADD_FAILURE() << "no error";
  return "";
}

class WriteBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::add_test_companies(db.storage);
    db.storage.pool().log_keeper().settle();  // a round under way ends before the hold counts
    installation_key = integrations::ensure_master_key(db.storage);  // start-up's key file
    commit_marker(db.storage, "wal_marker", "committed just before the backup");
    // The premise: the row is committed but only in the write-ahead log, not in the main file.
    const fs::path main_only = scratch.file("main-only.db");
    // The copy leaves the "-wal" file behind. Had a checkpoint already moved the row into the main
    // file, a backup that ignored the log would pass the marker checks, so the fatal assertion
    // stops the test before its body runs.
    fs::copy_file(database(), main_only);
    ASSERT_EQ(marker_in_file(main_only, "wal_marker"), std::nullopt);
  }
  fs::path database() const { return testing::test_db_file(db.dir); }
  // Holds a value even for an empty password, so a test can tell that case apart from passing no
  // sealing at all.
  std::optional<BackupSealing> sealed_with(const std::string& password) const {
    return BackupSealing{password, installation_key};
  }

  testing::TestDb db;
  // Declared after db because it needs the pool in it; members are destroyed in reverse order, so
  // the hold is released before the pool goes.
  const storage::CheckpointHold log_held{db.storage.pool()};  // the marker stays in the log
  testing::TempDir scratch;
  core::FixedClock clock{kNoon};
  integrations::MasterKey installation_key{};
};

TEST_F(WriteBackup, PlainBackupIsAPrivateConsistentSnapshotIncludingTheWal) {
  const fs::path dir = scratch.file("nested") / "backups";

  const BackupWritten written = write_backup(database(), dir, 7, std::nullopt);

  EXPECT_EQ(written.path, dir / ("brevanto_" + stamp_of(kNoon) + ".db"));
  EXPECT_EQ(written.bytes, fs::file_size(written.path));
  EXPECT_EQ(marker_in_file(written.path, "wal_marker"), "committed just before the backup");
  EXPECT_EQ(names_in(dir), std::set<std::string>{written.path.filename().string()});  // no temporary left
  EXPECT_EQ(testing::mode_of(written.path), 0600u);
  EXPECT_EQ(testing::mode_of(dir), 0700u);
}

// The encrypted backup carries the key file beside the database, so a restore brings back what
// opens the secrets in it.
TEST_F(WriteBackup, EncryptedBackupRoundTripsToTheSnapshotAndCarriesTheKey) {
  const fs::path dir = scratch.file("backups");

  const BackupWritten written = write_backup(database(), dir, 7, sealed_with("backup-wachtwoord"));

  EXPECT_EQ(written.path, dir / ("brevanto_" + stamp_of(kNoon) + ".db.enc"));
  const std::string file = testing::read_bytes(written.path);
  EXPECT_EQ(written.bytes, file.size());
  EXPECT_EQ(testing::mode_of(written.path), 0600u);
  EXPECT_EQ(names_in(dir), std::set<std::string>{written.path.filename().string()});

  std::optional<integrations::MasterKey> carried;
  const std::string plain = testing::open_backup(file, "backup-wachtwoord", &carried);
  EXPECT_EQ(carried, installation_key);
  EXPECT_EQ(plain.substr(0, 16), std::string("SQLite format 3\0", 16));
  // The restored file has no log beside it, so finding the marker shows that the snapshot itself
  // took in the logged row.
  const fs::path restored = scratch.file("restored.db");
  testing::write_bytes(restored, plain);
  EXPECT_EQ(marker_in_file(restored, "wal_marker"), "committed just before the backup");
}

// A second backup in the same minute gets a name of its own: nothing is replaced.
TEST_F(WriteBackup, SameMinuteNeverReplacesABackup) {
  const fs::path dir = scratch.file("backups");
  const BackupWritten first = write_backup(database(), dir, 7, std::nullopt);
  commit_marker(db.storage, "second", "yes");
  // 12:00:00 becomes 12:00:30, still the same minute, so the next plain backup finds its name
  // taken and gets _2. The encrypted one needs no suffix, since .db.enc already sets it apart.
  clock.advance(std::chrono::seconds(30));
  const BackupWritten plain = write_backup(database(), dir, 7, sealed_with(""));  // empty password: plain
  const BackupWritten encrypted = write_backup(database(), dir, 7, sealed_with("pw"));

  const std::string stamp = stamp_of(kNoon);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"brevanto_" + stamp + ".db", "brevanto_" + stamp + "_2.db",
                                                  "brevanto_" + stamp + ".db.enc"}));
  EXPECT_EQ(plain.path.filename(), "brevanto_" + stamp + "_2.db");
  // The first file still lacks the row committed after it, so the later backup did not write over
  // it.
  EXPECT_EQ(marker_in_file(first.path, "second"), std::nullopt);
  EXPECT_EQ(marker_in_file(plain.path, "second"), "yes");
  EXPECT_EQ(encrypted.path.extension(), ".enc");
  EXPECT_TRUE(is_backup_file_name(plain.path.filename().string()));
}

// In the repeated hour of October 02:10 comes twice in Amsterdam: both backups stay, each with
// the moment it was written as its time, and pruning keeps the newest by that moment, not by
// the names, which go back an hour.
TEST_F(WriteBackup, TheRepeatedAutumnHourKeepsBothAndPrunesByTheMomentWritten) {
  const testing::ScopedZone zone("Europe/Amsterdam");
  const fs::path dir = scratch.file("backups");
  const auto at = [](const char* utc) { return core::parse_rfc3339(utc).value(); };
  // Amsterdam goes from two hours ahead of UTC to one at 01:00 UTC that night, so 00:10 and 01:10
  // UTC both read 02:10 and the later file gets _2.
  const struct {
    const char* utc;
    const char* name;
  } writes[] = {
      {"2027-10-31T00:10:00Z", "brevanto_2027-10-31_02-10.db"},    // 02:10 summer time
      {"2027-10-31T00:50:00Z", "brevanto_2027-10-31_02-50.db"},    // 02:50 summer time
      {"2027-10-31T01:10:00Z", "brevanto_2027-10-31_02-10_2.db"},  // 02:10 winter time
  };
  for (const auto& w : writes) {
    clock.set(at(w.utc));
    EXPECT_EQ(write_backup(database(), dir, 7, std::nullopt).path.filename(), w.name);
    // The file's modification time has to be the fixed clock's moment, not the real time of the
    // run, because pruning orders by it.
    struct stat st {};
    ASSERT_EQ(::stat((dir / w.name).c_str(), &st), 0);
    EXPECT_EQ(core::Timestamp(std::chrono::seconds(st.st_mtim.tv_sec)), at(w.utc));
  }
  EXPECT_EQ(names_in(dir).size(), 3u);

  // The four files now date from 00:10, 00:50, 01:10 and 01:20 UTC. Keeping two leaves the last
  // two, although 02-50 sorts highest by name.
  clock.set(at("2027-10-31T01:20:00Z"));  // 02:20 winter time, after the clock was set back
  write_backup(database(), dir, 2, std::nullopt);
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"brevanto_2027-10-31_02-10_2.db", "brevanto_2027-10-31_02-20.db"}));
}

// names_in also lists names that start with a dot, so a leftover temporary file would show up in
// the final comparison.
TEST_F(WriteBackup, FailuresReportTheirTextAndLeaveNothingBehind) {
  const fs::path dir = scratch.file("backups");
  fs::create_directories(dir);
  testing::write_bytes(dir / "brevanto_2020-01-01_00-00.db", "old");
  const fs::path missing = scratch.file("missing.db");
  const fs::path blocker = scratch.file("a-file");
  testing::write_bytes(blocker, "x");

  EXPECT_EQ(storage_error([&] { write_backup(missing, dir, 1, std::nullopt); }),
            "Backup failed: unable to open database file");
  EXPECT_EQ(storage_error([&] { write_backup(missing, dir, 1, sealed_with("pw")); }),
            "Failed to read db: unable to open database file");
  EXPECT_EQ(storage_error([&] { write_backup(database(), blocker / "backups", 1, std::nullopt); }),
            "Failed to create backup directory: Not a directory");
  // Nothing was pruned, no temporary stayed, and the missing database was not created.
  EXPECT_EQ(names_in(dir), std::set<std::string>{"brevanto_2020-01-01_00-00.db"});
  // SQLite can create a database that it is asked to open, so a wrong path could otherwise leave a
  // new file there.
  EXPECT_FALSE(fs::exists(missing));
}

struct PruneCase {
  const char* name;
  std::vector<std::string> files;  // in the order they were written, a minute apart
  std::string just_written;
  std::uint64_t keep;
  std::set<std::string> left;
};

TEST(PruneBackups, KeepsTheNewestByTheMomentWrittenAndTouchesNothingElse) {
  const std::vector<std::string> eight = {
      "brevanto_2025-03-01_02-00.db", "brevanto_2025-03-02_02-00.db",     "brevanto_2025-03-03_02-00.db.enc",
      "brevanto_2025-03-04_02-00.db", "brevanto_2025-03-05_02-00.db.enc", "brevanto_2025-03-06_02-00.db",
      "brevanto_2025-03-07_02-00.db", "brevanto_2025-03-08_02-00.db"};
  std::set<std::string> last_seven(eight.begin() + 1, eight.end());
  // The file just written counts towards the number kept. In the fourth case it dates from 02:00
  // and the others from 02:01 and 02:02, yet with a keep count of 1 it alone stays. In the third
  // case brevanto_manual.db is the oldest and goes, though its name sorts last.
  const PruneCase cases[] = {
      {"eight files, keep seven", eight, "brevanto_2025-03-08_02-00.db", 7, last_seven},
      {"the names an hour set back are the newest",
       {"brevanto_2027-10-31_02-10.db", "brevanto_2027-10-31_02-50.db", "brevanto_2027-10-31_02-10_2.db",
        "brevanto_2027-10-31_02-20.db"},
       "brevanto_2027-10-31_02-20.db",
       2,
       {"brevanto_2027-10-31_02-10_2.db", "brevanto_2027-10-31_02-20.db"}},
      {"a hand-named file goes by its time, not its name",
       {"brevanto_manual.db", "brevanto_2025-03-01_02-00.db", "brevanto_2025-03-02_02-00.db"},
       "brevanto_2025-03-02_02-00.db",
       2,
       {"brevanto_2025-03-01_02-00.db", "brevanto_2025-03-02_02-00.db"}},
      {"the file just written stays even when it is the oldest",
       {"brevanto_2025-03-02_02-00.db", "brevanto_manual.db", "brevanto_2025-03-01_02-00.db"},
       "brevanto_2025-03-02_02-00.db",
       1,
       {"brevanto_2025-03-02_02-00.db"}},
      {"keep count 0 keeps one",
       {"brevanto_2025-03-01_02-00.db", "brevanto_2025-03-02_02-00.db"},
       "brevanto_2025-03-02_02-00.db",
       0,
       {"brevanto_2025-03-02_02-00.db"}},
      {"other files are neither counted nor deleted",
       {"notes.txt", "pre_restore_2025-03-01_10-00-00.db", "brevanto_x.DB", "pending_restore.db",
        "brevanto_2025-03-01_02-00.db", "brevanto_2025-03-02_02-00.db"},
       "brevanto_2025-03-02_02-00.db",
       1,
       {"notes.txt", "pre_restore_2025-03-01_10-00-00.db", "brevanto_x.DB", "pending_restore.db",
        "brevanto_2025-03-02_02-00.db"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::time_t written = 1741312800;  // 2025-03-07 02:00 UTC
    for (const auto& f : c.files) {
      testing::write_bytes(dir.file(f), "x");
      // The first entry is the access time, the second the modification time. Files written in a
      // quick loop could share a time and leave their order open, so they are set 60 seconds
      // apart.
      const timespec times[2] = {{written, 0}, {written, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, dir.file(f).c_str(), times, 0), 0);
      written += 60;
    }
    prune_backups(dir.path(), c.keep, dir.file(c.just_written));
    EXPECT_EQ(names_in(dir.path()), c.left);
  }
}

TEST(BackupFileName, MatchesTheBackupPatternOnly) {
  for (const char* yes : {"brevanto_2025-03-07_14-05.db", "brevanto_2025-03-07_14-05.db.enc", "brevanto_manual.db",
                          "brevanto_.db", "brevanto_2027-10-31_02-10_2.db", "brevanto_2027-10-31_02-10_2.db.enc"}) {
    EXPECT_TRUE(is_backup_file_name(yes)) << yes;
  }
  // Case matters, and both the prefix and the ending must fit. The last name has both but is
  // refused: byte 0xff cannot occur in valid UTF-8.
  for (const char* no : {"brevanto_x.DB", "Brevanto_x.db", "brevanto_x.db.bak", "brevanto_x.enc", "x_brevanto_.db",
                         "pending_restore.db", ".brevanto_snapshot_AbC123", "brevanto_\xff.db"}) {
    EXPECT_FALSE(is_backup_file_name(no)) << no;
  }
}

// Paths compare element by element, so "backups" and "./backups" differ here. A bare file name
// gives the first; the empty path and the root, which have no file name, give the second.
TEST(DefaultBackupDir, IsBesideTheDatabaseFile) {
  EXPECT_EQ(default_backup_dir("./data/brevanto.db"), fs::path("./data/backups"));
  EXPECT_EQ(default_backup_dir("/var/lib/brevanto/brevanto.db"), fs::path("/var/lib/brevanto/backups"));
  EXPECT_EQ(default_backup_dir("brevanto.db"), fs::path("backups"));
  EXPECT_EQ(default_backup_dir(""), fs::path("./backups"));
  EXPECT_EQ(default_backup_dir("/"), fs::path("./backups"));
}

}  // namespace
}  // namespace brevanto::backup
