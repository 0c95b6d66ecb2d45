// A database file removed or replaced under a running pool takes no more commits: every write is
// refused with the watch's text, reads on the connections already open go on, and the log and
// standard error say why, once. Damaged pages fail what meets them, and the log says so once.

#include "storage/file_watch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/error.h"
#include "storage/log_capture.h"
#include "storage/pool.h"
#include "storage/sqlite_storage.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace brevanto::storage {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The storage error text of what the call threw; "no failure" when it threw nothing.
std::string failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const core::DomainError& e) {
    return e.text();
  }
  return "no failure";
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A pool over folder/books.db holding the table t with one row.
SqliteStorage books_in(const fs::path& folder) {
  fs::create_directories(folder);
  SqliteStorage storage = SqliteStorage::connect("sqlite:" + (folder / "books.db").string(), testing::fast_pool_options());
  with_transaction(storage, nullptr, [](Connection& conn) {
    conn.exec("CREATE TABLE t (x)");
    execute(conn, "INSERT INTO t VALUES (1)");
  });
  return storage;
}

std::int64_t rows(const SqliteStorage& storage) { return query_int(*storage.acquire(), "SELECT COUNT(*) FROM t"); }

TEST(FileWatch, WritesAreRefusedOnceTheFileIsNoLongerAtItsPath) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> fault;
    const char* reason;
  };
  const Case cases[] = {
      {"folder removed", [](const fs::path& folder) { fs::remove_all(folder); }, "it was removed"},
      {"file replaced",
       [](const fs::path& folder) {
         fs::copy_file(folder / "books.db", folder / "copy.db");
         fs::rename(folder / "copy.db", folder / "books.db");
       },
       "another file has taken its place"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path folder = dir.file("data");
    const SqliteStorage storage = books_in(folder);
    ASSERT_EQ(rows(storage), 1);
    const testing::LogCapture log;
    ::testing::internal::CaptureStderr();
    c.fault(folder);

    const std::string refusal = std::string(kFileGoneText) + ": " + (folder / "books.db").string() + ": " + c.reason;
    EXPECT_EQ(failure_of([&] {
                DbTransaction tx = storage.begin();
                execute(tx.conn(), "INSERT INTO t VALUES (2)");
                tx.commit();
              }),
              refusal);
    EXPECT_EQ(failure_of([&] { execute(*storage.acquire(), "INSERT INTO t VALUES (3)"); }), refusal);
    EXPECT_EQ(failure_of([&] { storage.begin(); }), refusal);
    EXPECT_EQ(rows(storage), 1);  // reads go on, and saw no refused write

    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(said, "is no longer the file the server opened (" + std::string(c.reason) + ")"), 1u) << said;
    const auto errors = log.at(spdlog::level::err);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("every write is refused from now on"), std::string::npos) << errors[0];
  }
}

TEST(FileWatch, DamagedPagesFailWhatMeetsThemAndTheLogSaysSoOnce) {
  TempDir dir;
  const fs::path file = dir.file("data") / "books.db";
  std::int64_t root = 0;
  std::int64_t page_size = 0;
  {
    const SqliteStorage storage = books_in(dir.file("data"));
    auto conn = storage.acquire();
    root = query_int(*conn, "SELECT rootpage FROM sqlite_master WHERE name = 't'");
    page_size = query_int(*conn, "PRAGMA page_size");
  }  // closed: the log is in the file
  {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp((root - 1) * page_size);
    out.put('\xff');  // no kind of page
  }
  const SqliteStorage storage = SqliteStorage::connect("sqlite:" + file.string(), testing::fast_pool_options());
  const testing::LogCapture log;
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(failure_of([&] { rows(storage); }), "database disk image is malformed");
    EXPECT_EQ(failure_of([&] {
                with_transaction(storage, nullptr, [](Connection& conn) { execute(conn, "INSERT INTO t VALUES (2)"); });
              }),
              "database disk image is malformed");
  }
  const auto loud = log.at(spdlog::level::critical);
  ASSERT_EQ(loud.size(), 1u);
  EXPECT_EQ(loud[0].rfind("DATABASE DAMAGED: " + file.string() + " has damaged pages", 0), 0u) << loud[0];
}

}  // namespace
}  // namespace brevanto::storage
