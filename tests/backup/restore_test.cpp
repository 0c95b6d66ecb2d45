#include "backup/restore.h"

#include <gtest/gtest.h>

#include <fstream>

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
  write_file(dir.file("pending_restore.db"), "restored");
  activate_pending_restore(dir.file("books.db"), fixed_now());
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

}  // namespace
}  // namespace brevanto::backup
