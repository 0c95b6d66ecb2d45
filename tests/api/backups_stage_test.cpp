// The staged restore: a backup, uploaded or named from the backup list, becomes the waiting
// file that the next start activates; the live database does not change meanwhile.

#include <filesystem>
#include <thread>

#include "backup/crypto.h"
#include "backup/backup_test_util.h"
#include "backups_restore_stack.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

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
      {"a truncated database", {{"file", "x.db", truncated}}, "error.validation",
       "Dit is geen geldig SQLite backup-bestand"},
      {"encrypted without any password",
       {{"file", "x.db.enc", sealed}, {"password", std::nullopt, ""}},
       "error.backup.password_required",
       ""},
      {"encrypted with a wrong password",
       {{"file", "x.db.enc", sealed}, {"password", std::nullopt, "fout"}},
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
    EXPECT_FALSE(scratch_left());
  }
  EXPECT_EQ(marker(), "backed up");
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
  EXPECT_EQ(body_of(reply)["bytes"], sealed.size() - 64);
  EXPECT_EQ(read_file(pending()), backup::read_encrypted_backup(sealed, "geheim"));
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
      {"backups/brevanto_plain.db", 422, ""},  // no body reader lets a folder through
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
  EXPECT_FALSE(fs::exists(pending()));
}

TEST_F(StagedRestore, StagingsAtTheSameTimeNeverMixTheirBytes) {
  const std::string first = backup_bytes(backup_as("brevanto_first.db"));
  add_books("default", 300);
  const std::string second = backup_bytes(backup_as("brevanto_second.db"));
  std::vector<std::thread> threads;
  std::vector<int> statuses(6);
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    threads.emplace_back([&, i] {
      statuses[i] = upload(alice, {{"file", "x.db", i % 2 == 0 ? first : second}}).status;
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
