// The rules of the backup folder that the routes rely on: which names a request may give, and
// the live snapshot's private temporary folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup/backup_test_util.h"
#include "backup/file.h"
#include "backup/folder.h"
#include "core/error.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace brevanto::backup {
namespace {

namespace fs = std::filesystem;

// A requestable name starts with lower-case brevanto_, ends in .db or .db.enc, and holds nothing
// that could lead out of the folder. The middle is otherwise free, so brevanto_notes.db passes
// without a date.
TEST(RequestableBackupName, IsABareNameOfTheBackupForm) {
  for (const char* name : {"brevanto_2025-05-01_14-30.db", "brevanto_2025-05-01_14-30.db.enc", "brevanto_notes.db"}) {
    EXPECT_TRUE(is_requestable_backup_name(name)) << name;
  }
  for (const char* name : {"", "notes.txt", "../brevanto_x.db", "brevanto_x/../y.db", "brevanto_\\x.db",
                           "brevanto_..db", "C:brevanto_x.db", "brevanto_x.db.bak", "Brevanto_x.db"}) {
    EXPECT_FALSE(is_requestable_backup_name(name)) << name;
  }
  // The explicit length 13 (9 + 1 + 3 characters) keeps the zero byte inside the string. Built
  // from the bare literal, the name would stop at brevanto_ and be refused merely for its missing
  // ending.
  EXPECT_FALSE(is_requestable_backup_name(std::string("brevanto_\0.db", 13)));
}

TEST(LiveSnapshot, TakesTheCommittedStateAndRemovesItsScratchFile) {
  testing::TestDb db;
  testing::add_test_companies(db.storage);
  testing::commit_marker(db.storage, "zz_live", "in the log");
  // Listed after the commit, so files that the open database keeps beside itself are in both
  // listings.
  const std::set<std::string> before = testing::names_in(db.dir.path());
  const std::shared_ptr<core::SpoolFile> snapshot = live_snapshot(testing::test_db_file(db.dir));
  EXPECT_EQ(testing::names_in(db.dir.path()), before);  // the copy has no name in the folder
  testing::TempDir elsewhere;
  const fs::path copy = elsewhere.file("copy.db");
  testing::write_bytes(copy, snapshot->read_all());
  EXPECT_EQ(testing::marker_in_file(copy, "zz_live"), "in the log");
}

TEST(LiveSnapshot, AFailedSnapshotLeavesNothingBehind) {
  testing::PrivateSystemTemp temp;
  try {
    // The missing database lies in the folder checked below, so the check also fails if opening it
    // created an empty file.
    live_snapshot(temp.path() / "no-such.db");
    FAIL() << "expected a failure";
  } catch (const core::DomainError& e) {
    EXPECT_TRUE(e.text().starts_with("snapshot failed: ")) << e.text();
  }
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

}  // namespace
}  // namespace brevanto::backup
