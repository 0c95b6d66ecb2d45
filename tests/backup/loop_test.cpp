/*
 * Runs single backup rounds against a test database and checks what each leaves behind: files in
 * the backup folder, monitor.* settings, mails in a local SMTP sink and logged warnings. A round
 * takes its instructions from the settings of the default company, so each test writes those
 * first, then calls run_backup_once and reads the results back through the same storage. The
 * interval is tested apart from the rounds, straight from its setting. Warnings are seen by
 * swapping the sinks of the shared logger for the length of one test.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>
#include <string>
#include <vector>

#include "backup/backup_test_util.h"
#include "core/clock.h"
#include "support/smtp_sink.h"
#include "support/test_db.h"
#include "backup/file.h"
#include "backup/loop.h"
#include "backup/log.h"

namespace brevanto::backup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Collects the warnings of the "brevanto" logger while it lives.
class WarningCapture {
 public:
  // The members are initialised in declaration order, so saved_ holds a copy of the old sinks
  // before the body replaces them. The destructor puts that copy back, otherwise later tests would
  // log into this capture.
  WarningCapture() : logger_(log()), saved_(logger_->sinks()), sink_(std::make_shared<Sink>()) {
    logger_->sinks() = {sink_};
  }
  ~WarningCapture() { logger_->sinks() = saved_; }
  std::vector<std::string> warnings() const {
    std::lock_guard lock(sink_->mu);
    return sink_->warnings;
  }

 private:
  // The base class locks its own mutex around sink_it_, but warnings() reads the list from outside
  // that lock. Both sides therefore take mu.
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex mu;
    std::vector<std::string> warnings;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(mu);
      // Only the exact level warn is kept; errors and info lines are dropped. The payload is a
      // view that is valid during the call, so its text is copied.
      if (msg.level == spdlog::level::warn) warnings.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}
  };
  std::shared_ptr<spdlog::logger> logger_;
  std::vector<spdlog::sink_ptr> saved_;
  std::shared_ptr<Sink> sink_;
};

class BackupLoop : public ::testing::Test {
 protected:
  void SetUp() override { testing::add_test_companies(db.storage); }
  void set(const std::string& key, const std::string& value) { testing::set_default_setting(db.storage, key, value); }
  std::string get(const std::string& key) { return storage::get_setting(db.storage, "default", key, "<none>"); }
  fs::path database() const { return testing::test_db_file(db.dir); }
  // Where a round writes while backup_path is not set.
  fs::path default_dir() const { return db.dir.path() / "backups"; }

  testing::TestDb db;
  testing::TempDir scratch;
  // Two rounds in one test fall in the same minute.
  core::FixedClock clock{core::Timestamp(std::chrono::seconds(1741348800))};
};

// Text that is not a plain number, with at most a leading plus, falls back to 24 hours; so do a
// minus sign and a leading space. Numbers are held between 1 hour and 366 days: 0 becomes 1, and
// 99999999999 becomes 24 * 366 = 8784 hours.
TEST_F(BackupLoop, IntervalReadsAnUnsignedNumberOfHours) {
  EXPECT_EQ(backup_interval(db.storage), 24h);  // no row at all
  const std::pair<const char*, std::chrono::hours> cases[] = {
      {"24", 24h}, {"+12", 12h}, {"abc", 24h}, {"-5", 24h}, {"+", 24h}, {"", 24h}, {" 12", 24h},
      {"1", 1h},   {"0", 1h},    {"99999999999", 24h * 366},
  };
  for (const auto& [text, hours] : cases) {
    set("backup_interval_hours", text);
    EXPECT_EQ(backup_interval(db.storage), hours) << '"' << text << '"';
  }
}

TEST_F(BackupLoop, OnlyTheExactTextTrueEnablesBackups) {
  for (const char* value : {"false", "TRUE", " true", "yes", ""}) {
    set("backup_enabled", value);
    // A disabled round must leave no trace at all: no folder and no recorded status. All five
    // values share one database, so a single wrongly enabled round would also show in the later
    // passes.
    run_backup_once(db.storage, database());
    EXPECT_FALSE(fs::exists(default_dir())) << value;
    EXPECT_EQ(get("monitor.last_backup_status"), "<none>");
  }
}

TEST_F(BackupLoop, SuccessfulRoundWritesRecordsAndMailsWhenAsked) {
  testing::SmtpSinkOptions options;
  testing::SmtpSink sink(scratch.path(), options);
  testing::configure_smtp(db.storage, sink, "none", options);
  set("backup_enabled", "true");
  set("backup_keep_count", "x");  // counts as 7
  set("backup_notify_success", "true");
  set("notification_email", "beheer@example.nl");
  fs::create_directories(default_dir());
  // Seven old files plus the new one make eight. With seven to keep, exactly the oldest,
  // 2020-01-01, has to go.
  for (int day = 1; day <= 7; ++day) {
    testing::write_bytes(default_dir() / ("brevanto_2020-01-0" + std::to_string(day) + "_00-00.db"), "old");
  }

  run_backup_once(db.storage, database());

  const auto names = testing::names_in(default_dir());
  // An assertion that ends the test, because rbegin() below may not be read on an empty set.
  ASSERT_EQ(names.size(), 7u);
  EXPECT_FALSE(names.count("brevanto_2020-01-01_00-00.db"));
  const std::string file = *names.rbegin();  // the new one sorts last (2025 after 2020)
  const auto bytes = fs::file_size(default_dir() / file);
  EXPECT_EQ(get("monitor.last_backup_status"), "ok");
  EXPECT_EQ(get("monitor.last_backup_bytes"), std::to_string(bytes));
  EXPECT_EQ(get("monitor.last_backup_encrypted"), "false");
  EXPECT_TRUE(core::parse_rfc3339(get("monitor.last_backup_at")).has_value());
  EXPECT_NE(get("monitor.last_backup_duration_ms"), "<none>");

  const auto received = sink.messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["rcpt_tos"], nlohmann::json::array({"beheer@example.nl"}));
  EXPECT_EQ(received[0]["subject"], "Brevanto - Backup geslaagd");
  EXPECT_EQ(received[0]["body"], "Backup aangemaakt: " + file + " (" + std::to_string(bytes) + " bytes)\n");
}

TEST_F(BackupLoop, SuccessSendsNoMailUnlessAskedAndAddressed) {
  testing::SmtpSinkOptions options;
  testing::SmtpSink sink(scratch.path(), options);
  testing::configure_smtp(db.storage, sink, "none", options);
  set("backup_enabled", "true");
  set("backup_path", (scratch.path() / "own").string());
  set("backup_encryption_password", "pw");
  // Each pair misses one of the two conditions: True is not the exact text true, and the second
  // pair has no address. Both rounds still write a backup, as the two files below show.
  for (const auto& [notify, to] : {std::pair{"True", "beheer@example.nl"}, std::pair{"true", ""}}) {
    set("backup_notify_success", notify);
    set("notification_email", to);
    run_backup_once(db.storage, database());
  }
  EXPECT_TRUE(sink.messages().empty());
  EXPECT_EQ(get("monitor.last_backup_encrypted"), "true");
  const auto names = testing::names_in(scratch.path() / "own");
  ASSERT_EQ(names.size(), 2u);  // the same minute twice: two files, neither replaced
  for (const std::string& name : names) EXPECT_EQ(fs::path(name).extension(), ".enc") << name;
}

TEST_F(BackupLoop, FailedRoundIsRecordedAndAlwaysMailed) {
  testing::SmtpSinkOptions options;
  testing::SmtpSink sink(scratch.path(), options);
  testing::configure_smtp(db.storage, sink, "none", options);
  // A plain file stands where the backup path needs a folder, so creating the directory fails with
  // the system's "Not a directory". The mail must go out although backup_notify_success is not
  // set.
  testing::write_bytes(scratch.file("a-file"), "x");
  set("backup_enabled", "true");
  set("backup_path", (scratch.file("a-file") / "backups").string());
  set("backup_encryption_password", "pw");
  set("notification_email", "beheer@example.nl");

  run_backup_once(db.storage, database());

  EXPECT_EQ(get("monitor.last_backup_status"), "failed");
  EXPECT_EQ(get("monitor.last_backup_bytes"), "0");
  // Follows the password setting, even though no file was written.
  EXPECT_EQ(get("monitor.last_backup_encrypted"), "true");
  const auto received = sink.messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["subject"], "Brevanto - Backup mislukt");
  EXPECT_EQ(received[0]["body"],
            "De automatische backup is mislukt: Failed to create backup directory: Not a directory\n\n"
            "Controleer de backup instellingen.\n");
}

TEST_F(BackupLoop, AMailThatCannotBeSentIsLoggedAsAWarning) {
  // Made before the first round, since it sees only what is logged while it lives.
  const WarningCapture capture;
  set("backup_enabled", "true");
  set("notification_email", "beheer@example.nl");
  set("backup_notify_success", "true");
  // No mail server is configured here, so each round fails to send. The first round succeeds and
  // the second fails, which gives one warning of each kind, in that order.
  run_backup_once(db.storage, database());
  set("backup_path", (testing::test_db_file(db.dir) / "backups").string());  // below a file: fails
  run_backup_once(db.storage, database());

  EXPECT_EQ(capture.warnings(), (std::vector<std::string>{
                                    "Failed to send backup success email: Email not configured (smtp_host is empty)",
                                    "Failed to send backup failure email: Email not configured (smtp_host is empty)",
                                }));
}

}  // namespace
}  // namespace brevanto::backup
