// The staged restore: a backup, uploaded or named from the backup list, becomes the waiting
// file that the next start activates; the live database does not change meanwhile.

#include <filesystem>
#include <thread>

#include "backup/backup_test_util.h"
#include "backup/crypto.h"
#include "backups_restore_stack.h"
#include "storage/migrate.h"
#include "support/raw_connection.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

// Argon2 costs that keep the test fast.
constexpr backup::BackupKdfCosts kFastCosts{64, 1, 1};

// The file of a database made by running the statements on a new one.
std::string run_on_copy(const std::string& bytes, const std::string& sql) {
  TempDir dir;
  const fs::path file = dir.file("copy.db");
  if (!bytes.empty()) write_bytes(file, bytes);
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
  return read_bytes(file);
}
std::string sqlite_file(const std::string& sql) { return run_on_copy("", sql); }
std::string altered(const std::string& bytes, const std::string& sql) { return run_on_copy(bytes, sql); }

class StagedRestore : public BackupRestoreRoutes {
 protected:
  // A staging's scratch file left in the database's folder.
  bool scratch_left() const {
    for (const std::string& name : names_in(database().parent_path())) {
      if (name.starts_with(".pending_restore_")) return true;
    }
    return false;
  }
  std::string marker() const {
    return body_of(get_as(alice, "/api/v1/settings/get?key=restore_marker"))["value"].get<std::string>();
  }
  void set_marker(const std::string& value) const { put("default", "restore_marker", value); }
};

TEST_F(StagedRestore, RefusedUploadsLeaveNoWaitingFile) {
  set_marker("backed up");
  const std::string plain = backup_bytes(backup_as("brevanto_plain.db"));
  const std::string sealed = backup_bytes(backup_as("brevanto_sealed.db.enc", "geheim"));
  std::string truncated = plain.substr(0, plain.size() / 2);
  // The tag is checked only after every piece was decrypted: nothing of such a file is staged.
  std::string damaged_tag = sealed;
  damaged_tag.back() = static_cast<char>(damaged_tag.back() ^ 0x01);
  std::string sqlite_without_zero = "SQLite format 3X";
  struct Case {
    const char* what;
    std::vector<FormField> fields;
    const char* key;
    const char* error;  // the message or the msg parameter; empty: not compared
  };
  const Case cases[] = {
      {"only a password part", {{"password", std::nullopt, "geheim"}}, "error.validation", "Geen bestand ontvangen"},
      {"7 bytes", {{"file", "x.db", "SQLite "}}, "error.validation", "Dit is geen geldig SQLite backup-bestand"},
      {"16 bytes without the zero byte",
       {{"file", "x.db", sqlite_without_zero}},
       "error.validation",
       "Dit is geen geldig SQLite backup-bestand"},
      {"a truncated database", {{"file", "x.db", truncated}}, "error.import", ""},
      {"encrypted without any password",
       {{"file", "x.db.enc", sealed}, {"password", std::nullopt, ""}},
       "error.backup.password_required",
       ""},
      {"encrypted with a wrong password",
       {{"file", "x.db.enc", sealed}, {"password", std::nullopt, "fout"}},
       "error.backup.wrong_password",
       ""},
      {"encrypted with a damaged tag",
       {{"file", "x.db.enc", damaged_tag}, {"password", std::nullopt, "geheim"}},
       "error.backup.wrong_password",
       ""},
      {"shorter than the encrypted header",
       {{"file", "x.db.enc", "BKHBAK01 too short"}, {"password", std::nullopt, "geheim"}},
       "error.backup.decrypt_failed",
       "Backup-bestand is te kort om geldig te zijn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResponse reply = upload(alice, c.fields);
    EXPECT_EQ(reply.status, 400) << reply.body;
    const Json body = body_of(reply);
    EXPECT_EQ(body["error_key"], c.key);
    if (std::string(c.key) == "error.backup.decrypt_failed") {
      EXPECT_EQ(body["error_params"]["msg"], c.error);
    } else if (*c.error != '\0') {
      EXPECT_EQ(body["error"], c.error);
    }
    EXPECT_FALSE(fs::exists(pending()));
    EXPECT_FALSE(fs::exists(pending_key()));
    EXPECT_FALSE(scratch_left());
  }
  EXPECT_EQ(marker(), "backed up");
}

// An encrypted backup carries the key of its installation: it waits beside the database for the
// next start, and a staging without one (a plain backup, an encrypted one of the earlier layout)
// takes it away again, so the waiting database and key always belong together.
TEST_F(StagedRestore, TheKeyAnEncryptedBackupCarriesWaitsBesideItsDatabase) {
  const integrations::MasterKey key = integrations::ensure_master_key(db.storage);
  const std::string plain_name = backup_as("brevanto_plain.db");
  const std::string plain = backup_bytes(plain_name);
  const std::string sealed = backup_as("brevanto_sealed.db.enc", "geheim");

  ASSERT_EQ(from_list({{"filename", sealed}, {"password", "geheim"}}).status, 200);
  EXPECT_EQ(read_file(pending_key()), integrations::master_key_text(key));
  EXPECT_EQ(mode_of(pending_key()), 0600u);

  ASSERT_EQ(from_list({{"filename", plain_name}}).status, 200);
  EXPECT_FALSE(fs::exists(pending_key()));

  ASSERT_EQ(from_list({{"filename", sealed}, {"password", "geheim"}}).status, 200);
  const std::string earlier_layout = testing::seal_backup(plain, "geheim", kFastCosts);
  ASSERT_TRUE(earlier_layout.starts_with("BKHBAK01"));
  const HttpResponse reply = upload(alice, {{"file", "old.db.enc", earlier_layout}, {"password", std::nullopt, "geheim"}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(body_of(reply)["bytes"], plain.size());
  EXPECT_EQ(read_file(pending()), plain);
  EXPECT_FALSE(fs::exists(pending_key()));
  EXPECT_FALSE(scratch_left());
}

TEST_F(StagedRestore, TwoFileParts_AreJoinedInOrderAndAPasswordIsIgnoredForAPlainFile) {
  const std::string plain = backup_bytes(backup_as("brevanto_plain.db"));
  const std::size_t half = plain.size() / 2;
  const HttpResponse reply = upload(alice, {{"password", std::nullopt, "ignored"},
                                            {"first", "part-1.bin", plain.substr(0, half)},
                                            {"second", "part-2.bin", plain.substr(half)}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(body_of(reply), Json({{"status", "pending"},
                                  {"filename", "part-2.bin"},
                                  {"bytes", plain.size()},
                                  {"pending_path", pending().string()},
                                  {"instruction",
                                   "Sluit de applicatie en start opnieuw. Bij opstart wordt de backup geactiveerd."}}));
  EXPECT_EQ(read_file(pending()), plain);
  EXPECT_EQ(mode_of(pending()), 0600u);
}

TEST_F(StagedRestore, AnEncryptedBackupIsOpenedWithTheStoredPasswordWhenTheFormHasNone) {
  const std::string name = backup_as("brevanto_sealed.db.enc", "geheim");
  const std::string sealed = backup_bytes(name);
  const std::vector<FormField> form{{"file", name, sealed}, {"password", std::nullopt, ""}};
  EXPECT_EQ(body_of(upload(alice, form))["error_key"], "error.backup.password_required");

  put("default", "backup_encryption_password", "geheim");
  const HttpResponse reply = upload(alice, form);
  ASSERT_EQ(reply.status, 200) << reply.body;
  // The file less its header, the installation key it carries and the tag.
  EXPECT_EQ(body_of(reply)["bytes"], sealed.size() - 64 - 32);
  EXPECT_EQ(read_file(pending()), testing::open_backup(sealed, "geheim"));
}

TEST_F(StagedRestore, FromTheListASecondStagingReplacesTheFirst) {
  const std::string small = backup_as("brevanto_small.db");
  add_books("default", 200);
  const std::string large = backup_as("brevanto_large.db");
  ASSERT_NE(fs::file_size(backup_dir() / small), fs::file_size(backup_dir() / large));

  for (const std::string& name : {large, small}) {
    const HttpResponse reply = from_list({{"filename", name}, {"password", "not needed"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(body_of(reply)["filename"], name);
    EXPECT_EQ(body_of(reply)["bytes"], fs::file_size(backup_dir() / name));
    EXPECT_EQ(read_file(pending()), backup_bytes(name));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transactions"), 200);  // the live books are unchanged
}

TEST_F(StagedRestore, TheListRouteTakesOnlyNamesOfTheBackupFolder) {
  backup_as("brevanto_plain.db");
  struct Case {
    const char* name;
    int status;
    const char* key;
  };
  const Case cases[] = {
      {"backups/brevanto_plain.db", 400, "error.backup.invalid_filename"},
      {"../brevanto_plain.db", 400, "error.backup.invalid_filename"},
      {"plain.db", 400, "error.backup.invalid_filename"},
      {"brevanto_missing.db", 404, "error.not_found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpResponse reply = from_list({{"filename", c.name}});
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (*c.key != '\0') {
      EXPECT_EQ(body_of(reply)["error_key"], c.key);
    }
  }
  EXPECT_EQ(post_as(bob, "/api/v1/settings/backup/restore-from-list", {{"filename", "brevanto_plain.db"}}).status,
            403);
  EXPECT_EQ(upload(bob, {{"file", "x.db", backup_bytes("brevanto_plain.db")}}).status, 403);
  const HttpResponse not_a_form = post_as(alice, "/api/v1/settings/backup/restore", {{"filename", "x"}});
  EXPECT_EQ(not_a_form.status, 400);
  EXPECT_EQ(body_of(not_a_form)["error_key"], "error.import");
  EXPECT_FALSE(fs::exists(pending()));
}

// Only a database of this system, no newer than this program, is staged: any other SQLite file
// would stop the next start or start an empty installation.
TEST_F(StagedRestore, OnlyADatabaseOfThisSystemIsStaged) {
  set_marker("backed up");
  const std::string ours = backup_bytes(backup_as("brevanto_ours.db"));
  const std::string newer = "PRAGMA user_version = " + std::to_string(storage::newest_migration_number() + 1);
  struct Case {
    const char* what;
    std::string bytes;
    const char* error;  // the start of the message
  };
  const Case cases[] = {
      {"an unrelated SQLite file", sqlite_file("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"),
       "not a restorable database: it holds no migration record of this system"},
      {"an empty SQLite file", sqlite_file("PRAGMA user_version = 1"),
       "not a restorable database: it holds no migration record of this system"},
      {"ours without its migration record", altered(ours, "DROP TABLE applied_data_fixes"),
       "not a restorable database: it holds no migration record of this system"},
      {"ours written by a newer program", altered(ours, newer),
       "not a restorable database: its schema is newer than this program's"},
      {"ours with a data fix this program does not know",
       altered(ours, "INSERT INTO applied_data_fixes (name) VALUES ('999')"),
       "not a restorable database: its migration record names a script this program does not know (999)"},
      {"another shape of a core table", altered(ours, "ALTER TABLE companies RENAME COLUMN name TO title"),
       "not a restorable database: table companies has no column name"},
      {"a core table missing", altered(ours, "DROP TABLE transaction_lines"),
       "not a restorable database: it has no table transaction_lines"},
      // Only our own schema comes back: a trigger in a copy would run in the live server.
      {"ours with a trigger that makes every user who signs in an administrator",
       altered(ours, "CREATE TRIGGER promote AFTER INSERT ON sessions BEGIN "
                     "INSERT INTO user_groups (company_id, user_id, group_id) SELECT 'default', NEW.user_id, id "
                     "FROM groups WHERE company_id = 'default' AND name = 'Admin'; END"),
       "not a restorable database: it has a trigger promote that this system does not make"},
      {"ours with a view in place of a core table",
       altered(ours, "DROP TABLE sequences; CREATE VIEW sequences AS SELECT 'default' AS company_id, "
                     "'boeking' AS name, 1 AS value"),
       "not a restorable database: sequences is a view, not a table"},
      {"ours without one of its indexes", altered(ours, "DROP INDEX idx_transactions_year_posted"),
       "not a restorable database: it has no index idx_transactions_year_posted"},
      {"ours with an index of its own making under our name",
       altered(ours, "DROP INDEX idx_transactions_year_posted; "
                     "CREATE INDEX idx_transactions_year_posted ON transactions (company_id)"),
       "not a restorable database: its index idx_transactions_year_posted is not the one this system makes"},
      {"ours with a table of its own", altered(ours, "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"),
       "not a restorable database: it has a table notes that this system does not make"},
      {"ours claiming an older version than its schema", altered(ours, "PRAGMA user_version = 60"),
       "not a restorable database: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResponse reply = upload(alice, {{"file", "x.db", c.bytes}});
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_EQ(body_of(reply)["error_key"], "error.import");
    EXPECT_TRUE(body_of(reply).value("error", "").starts_with(c.error)) << reply.body;
    EXPECT_FALSE(fs::exists(pending()));
    EXPECT_FALSE(scratch_left());
  }
  // The same file as it was written is staged, from the list as from an upload.
  EXPECT_EQ(upload(alice, {{"file", "x.db", ours}}).status, 200);
  EXPECT_EQ(read_file(pending()), ours);
  EXPECT_EQ(marker(), "backed up");
}

// The file of a database that our migration scripts up to `version` made, as a backup holds it.
std::string made_at_version(int version) {
  TempDir dir;
  {
    auto storage = storage::SqliteStorage::connect("sqlite:" + dir.file("old.db").string());
    std::vector<storage::MigrationScript> scripts;
    for (const storage::MigrationScript& script : storage::migration_scripts()) {
      if (script.number <= version) scripts.push_back(script);
    }
    EXPECT_TRUE(storage::run_migrations(storage, scripts).failed.empty());
    auto conn = storage.acquire();
    conn->exec("PRAGMA user_version = " + std::to_string(version));
    storage::execute(*conn, "VACUUM INTO ?1", dir.file("copy.db").string());
  }
  return read_bytes(dir.file("copy.db"));
}

// Our schema as the migrations made it for the recorded version is staged; a file from before
// the version was recorded has the schema of one of the versions.
TEST_F(StagedRestore, OurSchemaOfAnyVersionIsStaged) {
  const std::string ours = backup_bytes(backup_as("brevanto_ours.db"));
  const std::string older = made_at_version(60);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"our own download", ours},
      {"ours from before the version was recorded", altered(ours, "PRAGMA user_version = 0")},
      {"ours, with the statistics not gathered yet", altered(ours, "DROP TABLE IF EXISTS sqlite_stat1")},
      {"ours of an older version", older},
      {"ours of an older version, from before the version was recorded", altered(older, "PRAGMA user_version = 0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HttpResponse reply = upload(alice, {{"file", "x.db", c.bytes}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(read_file(pending()), c.bytes);
  }
}

// A backup of real size goes through the upload: received into a file, never whole in memory.
TEST_F(StagedRestore, AThirtyMegabyteBackupIsStagedThroughTheUpload) {
  for (int i = 0; i < 30; ++i) put("default", "filler_" + std::to_string(i), std::string(1024 * 1024, 'a' + i % 26));
  const std::string name = backup_as("brevanto_large.db");
  const std::string bytes = backup_bytes(name);
  ASSERT_GT(bytes.size(), 30u * 1024 * 1024);
  const HttpResponse reply = upload(alice, {{"file", name, bytes}});
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(body_of(reply)["bytes"], bytes.size());
  EXPECT_EQ(read_file(pending()), bytes);
  // The same backup encrypted is decrypted on the way.
  const std::string sealed = testing::seal_backup(bytes, "geheim", kFastCosts);
  fs::remove(pending());
  const HttpResponse opened = upload(alice, {{"file", name + ".enc", sealed}, {"password", std::nullopt, "geheim"}});
  ASSERT_EQ(opened.status, 200) << opened.body;
  EXPECT_EQ(read_file(pending()), bytes);
}

// The upload's size is judged from its head before any of it is read, and only an
// administrator may send one at all; every refusal is the JSON error reply.
TEST_F(StagedRestore, TooLargeOrUnwelcomeUploadsAreRefusedBeforeTheirBody) {
  const auto refused_head = [&](const std::string& session, std::uint64_t length) {
    RawConnection connection(server->port());
    connection.send("POST /api/v1/settings/backup/restore HTTP/1.1\r\nHost: test\r\nX-Session-Id: " + session +
                    "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                    std::to_string(length) + "\r\n\r\n--b\r\n");
    return connection.read_reply();
  };
  const std::optional<HttpResponse> too_large = refused_head(alice, std::uint64_t{4} * 1024 * 1024 * 1024 + 1);
  ASSERT_TRUE(too_large);
  EXPECT_EQ(too_large->status, 400);
  EXPECT_EQ(body_of(*too_large)["error_key"], "error.import");
  EXPECT_EQ(body_of(*too_large)["error"], "Upload error: the upload is larger than the limit of 4 GiB");

  const std::optional<HttpResponse> not_admin = refused_head(bob, 3 * 1024 * 1024);
  ASSERT_TRUE(not_admin);
  EXPECT_EQ(not_admin->status, 403);
  EXPECT_EQ(body_of(*not_admin)["error_key"], "error.access_denied");

  const std::optional<HttpResponse> anonymous = refused_head("", 1024);
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->status, 401);
  EXPECT_FALSE(fs::exists(pending()));
}

// Each upload is a temporary file as large as the backup: one is taken at a time, and one
// that comes meanwhile is refused before its body.
TEST_F(StagedRestore, UploadsAreTakenOneAtATime) {
  const std::string bytes = backup_bytes(backup_as("brevanto_one.db"));
  const std::string boundary = "one-at-a-time";
  const std::string form = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.db\"\r\n\r\n" +
                           bytes + "\r\n--" + boundary + "--\r\n";
  RawConnection first(server->port());
  ASSERT_TRUE(first.send("POST /api/v1/settings/backup/restore HTTP/1.1\r\nHost: test\r\nX-Session-Id: " + alice +
                         "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                         "\r\nContent-Length: " + std::to_string(form.size()) + "\r\nExpect: 100-continue\r\n\r\n"));
  // Asked to go on once its head has been judged and the upload's turn is its own.
  const std::optional<HttpResponse> go_on = first.read_reply();
  ASSERT_TRUE(go_on);
  ASSERT_EQ(go_on->status, 100);

  const HttpResponse meanwhile = upload(alice, {{"file", "x.db", bytes}});
  EXPECT_EQ(meanwhile.status, 409);
  EXPECT_EQ(body_of(meanwhile)["error_key"], "error.import");
  EXPECT_EQ(body_of(meanwhile)["error"],
            "Upload error: another restore upload is under way; send this one again when it has finished");
  EXPECT_FALSE(fs::exists(pending()));

  ASSERT_TRUE(first.send(form));
  const std::optional<HttpResponse> staged = first.read_reply();
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->status, 200) << staged->body;
  EXPECT_EQ(read_file(pending()), bytes);
  // The turn came back with the answer.
  EXPECT_EQ(upload(alice, {{"file", "x.db", bytes}}).status, 200);
}

TEST_F(StagedRestore, StagingsAtTheSameTimeNeverMixTheirBytes) {
  const std::string first = backup_bytes(backup_as("brevanto_first.db"));
  add_books("default", 300);
  const std::string second = backup_bytes(backup_as("brevanto_second.db"));
  // The first staging after a start also makes this program's own schema to compare with, while
  // its request holds a pooled connection; the ones at the same time below find it made.
  ASSERT_EQ(upload(alice, {{"file", "x.db", first}}).status, 200);
  std::vector<std::thread> threads;
  std::vector<int> statuses(6);
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    threads.emplace_back([&, i] {
      const std::string name = i % 2 == 0 ? "brevanto_first.db" : "brevanto_second.db";
      statuses[i] = from_list({{"filename", name}}).status;
    });
  }
  for (std::thread& t : threads) t.join();
  for (const int status : statuses) EXPECT_EQ(status, 200);
  const std::string staged = read_file(pending());
  EXPECT_TRUE(staged == first || staged == second);
  EXPECT_FALSE(scratch_left());
}

}  // namespace
}  // namespace brevanto::testing
