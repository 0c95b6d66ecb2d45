// The backup folder seen by an administrator: the list, a download (of a backup file or of a
// live snapshot) and the deletion of a file.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "backup/backup_test_util.h"
#include "backup/crypto.h"
#include "core/decimal.h"
#include "journal/booking.h"
#include "settings_stack.h"
#include "support/chart_rows.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// The names carry date and time in fixed width, so their alphabetical order is also their order in
// time. The first two share a minute and differ only in the ".enc" ending.
constexpr const char* kOlderPlain = "brevanto_2025-05-01_14-30.db";
constexpr const char* kOlderSealed = "brevanto_2025-05-01_14-30.db.enc";
constexpr const char* kNewer = "brevanto_2025-05-01_14-31.db";

// The description of a transaction in a database file, read by SQLite alone.
std::optional<std::string> description_in(const fs::path& file, std::int64_t id) {
  // Opens the file without the application's own storage code, so the result shows what a
  // downloaded copy holds by itself. A file that does not open, a failing query or a missing row
  // gives an empty optional.
  sqlite3* db = nullptr;
  std::optional<std::string> found;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT description FROM transactions WHERE company_id = 'default' AND id = ?1", -1,
                           &st, nullptr) == SQLITE_OK) {
      sqlite3_bind_int64(st, 1, id);
      // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied into
      // the string first.
      if (sqlite3_step(st) == SQLITE_ROW) found = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
  }
  // Also needed after a failed open, which usually still leaves a handle to release; closing a
  // null handle does nothing.
  sqlite3_close(db);
  return found;
}

// Requests go out as alice, who may manage settings; bob serves for the refusals. The backup
// folder does not exist until place() creates it.
class BackupFiles : public SettingsRoutes {
 protected:
  fs::path dir() const { return db.dir.path() / "backups"; }
  void place(const std::string& name, const std::string& bytes) const {
    fs::create_directories(dir());
    std::ofstream(dir() / name, std::ios::binary) << bytes;
  }
  // Without a query the route returns a live snapshot, and with "?filename=" a stored backup.
  HttpResponse download(const std::string& query = "") const {
    return get_as(alice, "/api/v1/settings/backup/download" + query);
  }
  HttpResponse remove(const Json& body) const { return post_as(alice, "/api/v1/settings/backup/delete", body); }

  // A booking committed through the pool; in WAL mode it stays in the "-wal" file for now.
  std::int64_t book_marker() const {
    // The booking needs its two accounts and its journal to exist first.
    add_chart(db.storage, "default", {"1000", "8000"}, {"MEM"});
    core::Transaction tx;
    tx.company_id = "default";
    tx.journal_id = "MEM";
    tx.description = "committed just before the download";
    tx.fiscal_year = 2025;
    tx.period_number = 5;
    tx.date = core::Date::from_ymd(2025, 5, 1);
    // One debit on 1000 and one credit on 8000, both 12.50, so the transaction balances.
    for (const auto side : {core::DebitCredit::Debit, core::DebitCredit::Credit}) {
      core::TransactionLine line;
      // Numbered from the lines already added: 0 + 1 = 1 for the debit, then 1 + 1 = 2 for the
      // credit.
      line.line_nr = static_cast<std::int64_t>(tx.lines.size()) + 1;
      line.account_id = side == core::DebitCredit::Debit ? "1000" : "8000";
      line.effective_date = tx.date;
      line.description = "marker";
      line.amount = core::Decimal::parse("12.50");
      line.debit_credit = side;
      tx.lines.push_back(line);
    }
    // std::get throws if booking gave another result, so a refused booking fails the test here and
    // not later as a missing description.
    return std::get<journal::Booked>(journal::book(db.storage, tx, /*force=*/true)).id;
  }
};

TEST_F(BackupFiles, AMissingFolderListsNothing) {
  const HttpResponse reply = get_as(alice, "/api/v1/settings/backup/list");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(body_of(reply), Json({{"backup_dir", dir().string()}, {"items", Json::array()}}));
  // Listing must not create the folder as a side effect.
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(BackupFiles, ListsBackupFilesNewestFirstAndEncryptedBeforePlainOfTheSameMinute) {
  place(kOlderPlain, "plain");
  place(kOlderSealed, "sealed!");
  place(kNewer, "newer backup");
  place("notes.txt", "not a backup");
  // This makes the newest name the file with the oldest modification time, as the other two were
  // written just now. It is still expected first, so the order follows the names and not the file
  // times.
  const timespec times[2] = {{1746102600, 0}, {1746102600, 0}};  // 2025-05-01 12:30:00 UTC
  ::utimensat(AT_FDCWD, (dir() / kNewer).c_str(), times, 0);

  const Json items = body_of(get_as(alice, "/api/v1/settings/backup/list"))["items"];
  ASSERT_EQ(items.size(), 3u);
  // "newer backup" is 12 bytes. The time shown comes from the file, 12:30 UTC, not from the 14-31
  // in its name.
  EXPECT_EQ(items[0], Json({{"filename", kNewer},
                            {"path", (dir() / kNewer).string()},
                            {"bytes", 12},
                            {"modified", "2025-05-01T12:30:00+00:00"}}));
  // In descending order of names the longer ".db.enc" precedes ".db", which puts the encrypted
  // file first.
  EXPECT_EQ(items[1]["filename"], kOlderSealed);
  EXPECT_EQ(items[1]["bytes"], 7);
  EXPECT_EQ(items[2]["filename"], kOlderPlain);
}

TEST_F(BackupFiles, AFolderThatIsAFileCannotBeListed) {
  std::ofstream(exe_dir.file("not-a-folder")) << "x";
  // The setting replaces the default folder. A path that exists but is no directory is a storage
  // error, unlike a missing folder, which gives an empty list.
  put("default", "backup_path", exe_dir.file("not-a-folder").string());
  EXPECT_EQ(body_of(get_as(alice, "/api/v1/settings/backup/list"))["error_key"], "error.storage");
}

TEST_F(BackupFiles, WithAPasswordAPlainBackupIsDownloadedEncryptedAndAnEncryptedOneAsItIs) {
  place(kOlderPlain, "plain database bytes");
  // Sealed with a password other than the configured one, so a server that tried to open or reseal
  // it could not return the same bytes.
  const std::string sealed = testing::seal_backup("other bytes", "other password", {8, 1, 1});
  place(kOlderSealed, sealed);
  put("default", "backup_encryption_password", "geheim");

  const HttpResponse plain = download(std::string("?filename=") + kOlderPlain);
  ASSERT_EQ(plain.status, 200) << plain.body;
  EXPECT_EQ(plain.header("Content-Type"), "application/octet-stream");
  // The file on disk is plain; encryption happens during the download, and the offered name gains
  // ".enc" to match the content.
  EXPECT_EQ(plain.header("Content-Disposition"), std::string("attachment; filename=\"") + kOlderPlain + ".enc\"");
  EXPECT_EQ(testing::open_backup(plain.body, "geheim"), "plain database bytes");

  const HttpResponse as_is = download(std::string("?filename=") + kOlderSealed);
  // An already encrypted file gets no second ending.
  EXPECT_EQ(as_is.header("Content-Disposition"), std::string("attachment; filename=\"") + kOlderSealed + "\"");
  EXPECT_EQ(as_is.body, sealed);
}

TEST_F(BackupFiles, TheLiveDownloadHoldsTheLatestCommitAndLeavesNoTemporaryFile) {
  // Must exist before the download, so that temporary files made for the snapshot land in this
  // private folder, where the last check can look for leftovers.
  PrivateSystemTemp temp;
  // The commit may still be in the "-wal" file, so a bare copy of the main database file would
  // lack it; the snapshot has to include it.
  const std::int64_t id = book_marker();

  const HttpResponse reply = download();
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string disposition = reply.header("Content-Disposition").value_or("");
  // The middle of the name varies, so only its start and end are compared.
  EXPECT_TRUE(disposition.starts_with("attachment; filename=\"brevanto_live_")) << disposition;
  EXPECT_TRUE(disposition.ends_with(".db\"")) << disposition;
  const fs::path copy = exe_dir.file("downloaded.db");
  std::ofstream(copy, std::ios::binary) << reply.body;
  EXPECT_EQ(description_in(copy, id), "committed just before the download");
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST_F(BackupFiles, NamesWithFoldersOrOfOtherFilesAreRefused) {
  place(kOlderPlain, "plain");
  place("notes.txt", "not a backup");
  // %2F and %5C decode to a slash and a backslash, so the check must look at the decoded name.
  // "brevanto_..db" has the right start and ending and is refused for its two dots.
  for (const char* query : {"..%2F" "brevanto_x.db", "brevanto_x%2F..%2F..%2Fetc.db", "brevanto%5Cx.db",
                            "brevanto_..db", "notes.txt", ""}) {
    // The last query is an empty name. It is refused, and not taken for the missing parameter that
    // asks for a live snapshot.
    const HttpResponse reply = download(std::string("?filename=") + query);
    EXPECT_EQ(reply.status, 400) << query;
    EXPECT_EQ(error_of(reply), "error.validation / Ongeldige bestandsnaam") << query;
  }
  // Every route that names a backup in its body answers a name with a folder part or ".." with
  // the JSON refusal, before any file is touched.
  for (const char* route : {"delete", "restore-from-list", "preview", "restore-as-scenario"}) {
    for (const char* name : {"../brevanto_x.db", "backups/brevanto_x.db", "brevanto\\x.db", "brevanto_..db",
                             "/etc/brevanto_x.db", ""}) {
      SCOPED_TRACE(std::string(route) + " " + name);
      const HttpResponse reply = post_as(alice, std::string("/api/v1/settings/backup/") + route, {{"filename", name}});
      // No such files exist, so 400 instead of 404 shows that the name is judged before the file
      // is looked for.
      EXPECT_EQ(reply.status, 400) << reply.body;
      EXPECT_EQ(body_of(reply)["error_key"], "error.backup.invalid_filename") << reply.body;
    }
  }
  // This file does exist and has no folder in its name, but it is not a backup, so it must survive
  // the request.
  const HttpResponse other = remove({{"filename", "notes.txt"}});
  EXPECT_EQ(other.status, 400);
  EXPECT_EQ(body_of(other)["error_key"], "error.backup.invalid_filename");
  EXPECT_TRUE(fs::exists(dir() / "notes.txt"));
  // A well-formed name of an absent file passes the name check and gives 404.
  EXPECT_EQ(download("?filename=brevanto_2000-01-01_00-00.db").status, 404);
}

TEST_F(BackupFiles, DeletesAFileOnceAndThenAnswersNotFound) {
  place(kOlderPlain, "plain");
  // The extra field shows that a client may send a password along without affecting the deletion.
  const HttpResponse first = remove({{"filename", kOlderPlain}, {"password", "ignored"}});
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, std::string(R"({"status":"deleted","filename":")") + kOlderPlain + "\"}");
  EXPECT_FALSE(fs::exists(dir() / kOlderPlain));
  const HttpResponse again = remove({{"filename", kOlderPlain}});
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(body_of(again)["error_key"], "error.not_found");
}

TEST_F(BackupFiles, OnlyHoldersOfTheSettingsPermission) {
  place(kOlderPlain, "plain");
  // All three requests are sent while the list is being built, before the first check, so the
  // file's survival below covers the refused deletion.
  for (const HttpResponse& reply : {get_as(bob, "/api/v1/settings/backup/list"),
                                    get_as(bob, std::string("/api/v1/settings/backup/download?filename=") + kOlderPlain),
                                    post_as(bob, "/api/v1/settings/backup/delete", {{"filename", kOlderPlain}})}) {
    EXPECT_EQ(reply.status, 403);
    EXPECT_EQ(error_of(reply), "error.access_denied / error.access_denied.admin_only");
  }
  EXPECT_TRUE(fs::exists(dir() / kOlderPlain));
}

}  // namespace
}  // namespace brevanto::testing
