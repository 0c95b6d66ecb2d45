// A backup made on request: the folder, the file name, the retention pass and the monitor
// settings it shares with the scheduled backups.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "backup/backup_test_util.h"
#include "backup/crypto.h"
#include "core/clock.h"
#include "core/file.h"
#include "integrations/crypto.h"
#include "settings_stack.h"

namespace brevanto::testing {
namespace {

namespace fs = std::filesystem;

class BackupNow : public SettingsRoutes {
 protected:
  HttpResponse backup_now(const std::string& session) const {
    return post_as(session, "/api/v1/settings/backup-now", Json::object());
  }
  fs::path default_dir() const { return db.dir.path() / "backups"; }
  // The name a backup made now gets.
  std::string name_now(const char* extension = ".db") const {
    return "brevanto_" + core::format_local_file_stamp(core::now()).substr(0, 16) + extension;
  }
  std::set<std::string> files_in(const fs::path& dir) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
  }
  std::optional<std::string> monitor(const std::string& what) const {
    return stored("default", "monitor.last_backup_" + what);
  }

  // Every backup of a test falls in this one minute.
  core::FixedClock clock{core::Timestamp(std::chrono::seconds(1746102600))};  // 2025-05-01 12:30 UTC
};

TEST_F(BackupNow, TheFirstBackupCreatesTheDefaultFolderAndRecordsItself) {
  ASSERT_FALSE(fs::exists(default_dir()));
  const HttpResponse reply = backup_now(alice);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const Json body = body_of(reply);
  const fs::path file = default_dir() / name_now();
  std::vector<std::string> members;
  for (const auto& [name, value] : body.items()) members.push_back(name);
  EXPECT_EQ(members, (std::vector<std::string>{"status", "file", "bytes", "encrypted", "duration_ms"}));
  EXPECT_EQ(body["status"], "ok");
  EXPECT_EQ(body["file"], file.string());
  EXPECT_EQ(body["bytes"], fs::file_size(file));
  EXPECT_EQ(body["encrypted"], false);
  EXPECT_TRUE(body["duration_ms"].is_number_unsigned());

  EXPECT_EQ(monitor("at"), core::format_rfc3339_utc(core::now()));
  EXPECT_EQ(monitor("bytes"), std::to_string(fs::file_size(file)));
  EXPECT_EQ(monitor("duration_ms"), std::to_string(body["duration_ms"].get<std::uint64_t>()));
  EXPECT_EQ(monitor("status"), "ok");
  EXPECT_EQ(monitor("encrypted"), "false");
}

TEST_F(BackupNow, TheKeepCountReadsAnUnsignedWholeNumberAndAlwaysKeepsTheNewFile) {
  struct Case {
    const char* text;
    std::size_t kept;
  };
  const Case cases[] = {{"", 7}, {"abc", 7}, {" 3", 7}, {"+3", 3}, {"-1", 7}, {"+", 7}, {"2", 2}, {"0", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("keep count \"") + c.text + "\"");
    fs::remove_all(default_dir());
    fs::create_directories(default_dir());
    std::set<std::string> names;
    for (int day = 1; day <= 9; ++day) {
      const std::string old = "brevanto_2024-01-0" + std::to_string(day) + "_00-00.db";
      std::ofstream(default_dir() / old) << "old";
      names.insert(old);
    }
    std::ofstream(default_dir() / "notes.txt") << "not a backup";
    put("default", "backup_keep_count", c.text);

    ASSERT_EQ(backup_now(alice).status, 200);
    names.insert(name_now());
    // The newest names survive, the one just made among them; other files are never touched.
    std::set<std::string> expected(std::prev(names.end(), static_cast<long>(c.kept)), names.end());
    expected.insert("notes.txt");
    EXPECT_EQ(files_in(default_dir()), expected);
  }
}

// The second backup of a minute takes a name of its own; the first stays as it was.
TEST_F(BackupNow, TwoBackupsInOneMinuteKeepBoth) {
  const fs::path dir = exe_dir.path() / "configured" / "backups";
  put("default", "backup_path", dir.string());
  const Json first = body_of(backup_now(alice));
  put("default", "zz_grown", std::string(100000, 'x'));
  const Json second = body_of(backup_now(alice));
  const std::string second_name = name_now("_2.db");
  EXPECT_EQ(files_in(dir), (std::set<std::string>{name_now(), second_name}));
  EXPECT_EQ(first["bytes"], fs::file_size(dir / name_now()));
  EXPECT_EQ(second["file"], (dir / second_name).string());
  EXPECT_EQ(second["bytes"], fs::file_size(dir / second_name));
  EXPECT_GT(second["bytes"], first["bytes"]);
}

TEST_F(BackupNow, WithABackupPasswordTheFileIsEncrypted) {
  put("default", "backup_encryption_password", "geheim");
  const HttpResponse reply = backup_now(alice);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const fs::path file = default_dir() / name_now(".db.enc");
  EXPECT_EQ(body_of(reply)["file"], file.string());
  EXPECT_EQ(body_of(reply)["encrypted"], true);
  EXPECT_EQ(files_in(default_dir()), std::set<std::string>{file.filename().string()});
  const std::string bytes = core::read_whole_file(file);
  EXPECT_TRUE(backup::has_backup_magic(bytes));
  EXPECT_EQ(body_of(reply)["bytes"], bytes.size());
  EXPECT_EQ(monitor("encrypted"), "true");
}

// The password guards copies of this very database, so the database keeps it sealed; the
// backup is still written under the password itself.
TEST_F(BackupNow, ABackupPasswordSavedThroughTheSettingsIsSealedAndStillEncrypts) {
  const HttpResponse saved =
      post_as(alice, "/api/v1/settings", {{"key", "backup_encryption_password"}, {"value", "geheim-wachtwoord"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  const std::string stored_value = stored("default", "backup_encryption_password").value_or("");
  EXPECT_TRUE(stored_value.starts_with("enc:")) << stored_value;
  EXPECT_EQ(stored_value.find("geheim"), std::string::npos);

  const HttpResponse reply = backup_now(alice);
  ASSERT_EQ(reply.status, 200) << reply.body;
  const std::string bytes = core::read_whole_file(default_dir() / name_now(".db.enc"));
  const std::string plain = testing::open_backup(bytes, "geheim-wachtwoord");
  EXPECT_TRUE(plain.starts_with("SQLite format 3")) << plain.substr(0, 16);
  EXPECT_EQ(plain.find("geheim-wachtwoord"), std::string::npos);  // nor in clear inside the backup
}

// A backup password sealed under another installation's key (a database moved without its key
// file) is named to be set again; the backup is never written plain instead.
TEST_F(BackupNow, APasswordThatDoesNotOpenIsNamedToBeSetAgain) {
  integrations::MasterKey other{};
  other.fill(0x33);
  put("default", "backup_encryption_password", integrations::seal_text(other, "geheim"));
  const HttpResponse reply = backup_now(alice);
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(body_of(reply)["error_key"], "error.settings.secret_unreadable");
  EXPECT_EQ(body_of(reply)["error_params"], Json({{"setting", "backup_encryption_password"}}));
  EXPECT_TRUE(!fs::exists(default_dir()) || files_in(default_dir()).empty());

  const HttpResponse saved =
      post_as(alice, "/api/v1/settings", {{"key", "backup_encryption_password"}, {"value", "opnieuw"}});
  ASSERT_EQ(saved.status, 200) << saved.body;
  EXPECT_EQ(backup_now(alice).status, 200);
}

TEST_F(BackupNow, AFailedWriteAnswersAStorageErrorAndLeavesTheMonitorRows) {
  put("default", "monitor.last_backup_status", "earlier");
  put("default", "monitor.last_backup_bytes", "123");
  // Folders under every name the new file could take: the finished backup has nowhere to go.
  std::set<std::string> taken{name_now()};
  for (int n = 2; n <= 100; ++n) taken.insert(name_now(("_" + std::to_string(n) + ".db").c_str()));
  for (const std::string& name : taken) fs::create_directories(default_dir() / name / "in-the-way");
  const HttpResponse reply = backup_now(alice);
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(body_of(reply)["error_key"], "error.storage");
  EXPECT_EQ(monitor("status"), "earlier");
  EXPECT_EQ(monitor("bytes"), "123");
  EXPECT_EQ(monitor("at"), std::nullopt);
  EXPECT_EQ(files_in(default_dir()), taken);  // no temporary file either
}

TEST_F(BackupNow, OnlyHoldersOfTheSettingsPermission) {
  const HttpResponse reply = backup_now(bob);
  EXPECT_EQ(reply.status, 403);
  EXPECT_EQ(error_of(reply), "error.access_denied / error.access_denied.admin_only");
  EXPECT_FALSE(fs::exists(default_dir()));
}

}  // namespace
}  // namespace brevanto::testing
