/*
 * Runs seed_database on fresh test databases and checks the rows and log lines it leaves behind.
 * Tests steer it through two environment variables, ADMIN_PASSWORD and BREVANTO_SINGLE_USER, which
 * have to be set before the call because they decide whether a first administrator is made.
 * Results are read back with plain SQL through small helpers that take their own connection for
 * one call. Calling seed_database twice on one database plays a restart: changed rows must
 * survive, deleted defaults must return, and an existing user must stay untouched.
 */
#include "app/seeds.h"

#include <gtest/gtest.h>

#include "access/password.h"
#include "env_guard.h"
#include "log_capture.h"
#include "support/test_db.h"
#include "app/logging.h"
#include "app/startup_error.h"

namespace brevanto::app {
namespace {

using testing::EnvGuard;
using testing::LogCapture;

std::int64_t count(const storage::SqliteStorage& storage, const std::string& sql) {
  auto conn = storage.acquire();
  return storage::query_int(*conn, sql);
}

std::string text(const storage::SqliteStorage& storage, const std::string& sql) {
  auto conn = storage.acquire();
  std::string out = "<none>";
  storage::query(*conn, sql, [&](const storage::Row& row) { out = row.text_at(0).value_or("<null>"); });
  return out;
}

void exec(const storage::SqliteStorage& storage, const std::string& sql) {
  auto conn = storage.acquire();
  conn->exec(sql);
}

// No first administrator unless a test asks for one.
struct NoAdminEnv : EnvGuard {
  // Clears both variables, so that a value in the shell running the tests cannot turn an expected
  // 0 users into 1. Declare it before the seeding call.
  NoAdminEnv() {
    set("ADMIN_PASSWORD", std::nullopt);
    set("BREVANTO_SINGLE_USER", std::nullopt);
  }
};

TEST(Seeds, NewDatabaseGetsEveryDefault) {
  NoAdminEnv env;
  auto db = testing::make_test_db();
  seed_database(db.storage, "sqlite:test.db");
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM companies"), 2);
  EXPECT_EQ(text(db.storage, "SELECT name FROM companies WHERE id = 'default'"), "Mijn Administratie");
  EXPECT_EQ(text(db.storage, "SELECT name FROM companies WHERE id = 'system'"), "System");
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM bank_profiles WHERE is_builtin = 1"), 10);
  EXPECT_EQ(text(db.storage, "SELECT delimiter FROM bank_profiles WHERE id = 'abn'"), "\t");
  // In SQL, joining with a NULL gives NULL, so "3/14" also proves that both columns are filled.
  EXPECT_EQ(text(db.storage, "SELECT credit_debit_column || '/' || reference_column FROM bank_profiles WHERE id = 'knab'"),
            "3/14");
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM bank_profiles WHERE counterparty_name_column IS NULL"), 2);
  // The defaults and, for both companies, the mailbox filter mode every company has from its creation.
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM settings WHERE company_id = 'default'"), 85);
  // group_concat puts a comma between keys, so this exact text means one single settings row
  // outside 'default'; a second row would lengthen it and none would give "<null>".
  EXPECT_EQ(text(db.storage, "SELECT group_concat(key) FROM settings WHERE company_id <> 'default'"),
            "mailbox_filter_mode");
  EXPECT_EQ(text(db.storage, "SELECT description FROM settings WHERE key = 'default_currency'"), "Default currency");
  EXPECT_EQ(text(db.storage, "SELECT value FROM settings WHERE key = 'easy_vat_url'"),
            "https://www.belastingdienst.nl/wps/wcm/connect/nl/ondernemers/content/inloggen-voor-ondernemers");
  EXPECT_EQ(text(db.storage, "SELECT value FROM settings WHERE key = 'backup_path'"), "");
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM permissions"), 27);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM groups WHERE is_system = 1"), 10);
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM users"), 0);
}

TEST(Seeds, RestartKeepsChangesAndBringsBackDeletedRows) {
  NoAdminEnv env;
  auto db = testing::make_test_db();
  seed_database(db.storage, "sqlite:test.db");
  exec(db.storage,
       "UPDATE companies SET name = 'Eigen naam' WHERE id = 'default';"
       "UPDATE bank_profiles SET delimiter = '|' WHERE id = 'ing';"
       "DELETE FROM bank_profiles WHERE id = 'knab';"
       "UPDATE settings SET value = '30', description = 'mine' WHERE key = 'backup_keep_count';"
       "DELETE FROM settings WHERE key = 'ocr_languages';");
  // The second call meets three kinds of rows: changed ones (ing, backup_keep_count), deleted ones
  // (knab, ocr_languages) and untouched ones.
  seed_database(db.storage, "sqlite:test.db");
  EXPECT_EQ(text(db.storage, "SELECT name FROM companies WHERE id = 'default'"), "Eigen naam");
  EXPECT_EQ(text(db.storage, "SELECT delimiter FROM bank_profiles WHERE id = 'ing'"), "|");
  // Ten again shows both that knab came back and that the nine others were not inserted twice.
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM bank_profiles"), 10);
  EXPECT_EQ(text(db.storage, "SELECT value || '/' || description FROM settings WHERE key = 'backup_keep_count'"),
            "30/mine");
  EXPECT_EQ(text(db.storage, "SELECT value FROM settings WHERE key = 'ocr_languages'"), "nld+eng");
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM settings WHERE company_id = 'default'"), 85);
}

// Walks the combinations of the two variables; std::nullopt is an absent variable, "" one that is
// present but empty. A given password wins over single-user mode, as the second case shows, and "
// true " counts despite its spaces.
TEST(Seeds, FirstAdministratorRoads) {
  struct Case {
    std::optional<std::string> password;
    std::optional<std::string> single_user;
    bool user_made;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"s3cret-pw", std::nullopt, true, "Admin account aangemaakt met het opgegeven wachtwoord"},
      {"s3cret-pw", "yes", true, "Admin account aangemaakt met het opgegeven wachtwoord"},
      {"", " true ", true, "Single-user kiosk: lokale admin aangemaakt (willekeurig wachtwoord)"},
      {"", std::nullopt, false, "Geen ADMIN_PASSWORD gezet en geen users"},
      {std::nullopt, "YES", false, "Geen ADMIN_PASSWORD gezet en geen users"},
  };
  for (const Case& c : cases) {
    EnvGuard env;
    env.set("ADMIN_PASSWORD", c.password);
    env.set("BREVANTO_SINGLE_USER", c.single_user);
    auto db = testing::make_test_db();
    // The capture has to stand before seeding, since the lines checked below are logged during
    // that call.
    LogCapture capture(log());
    seed_database(db.storage, "sqlite:books.db");
    const std::string label = c.password.value_or("<absent>") + "/" + c.single_user.value_or("<absent>");
    ASSERT_EQ(count(db.storage, "SELECT COUNT(*) FROM users WHERE username = 'admin'"), c.user_made ? 1 : 0) << label;
    const std::string log_text = capture.text();
    // Searching for both texts joined by a newline also checks their order: the administrator line
    // must come directly after the database line.
    EXPECT_NE(log_text.find("Database initialized at sqlite:books.db\n" + c.line), std::string::npos) << log_text;
    EXPECT_EQ(log_text.find("s3cret-pw"), std::string::npos);
    if (!c.user_made) continue;
    const std::string hash = text(db.storage, "SELECT password_hash FROM users");
    // The prefix pins the Argon2id cost: 19456 KiB (19 MiB) of memory, two passes, one lane. Salt
    // and digest follow it and are left out of the comparison.
    EXPECT_TRUE(hash.starts_with("$argon2id$v=19$m=19456,t=2,p=1$")) << hash;
    // For the single-user case the right side is false, so the test also fails if that account
    // could be opened with the password from the other cases.
    EXPECT_EQ(access::verify_argon2(hash, "s3cret-pw"), c.password == "s3cret-pw") << label;
    EXPECT_EQ(text(db.storage, "SELECT display_name FROM users"), "Administrator");
    EXPECT_EQ(count(db.storage,
                    "SELECT COUNT(*) FROM user_groups ug JOIN groups g ON g.company_id = ug.company_id AND "
                    "g.id = ug.group_id WHERE ug.company_id = 'default' AND g.name = 'Admin'"),
              1);
  }
}

TEST(Seeds, AdministratorIsMadeOnlyWhileThereIsNoUser) {
  EnvGuard env;
  env.set("ADMIN_PASSWORD", "first");
  env.set("BREVANTO_SINGLE_USER", std::nullopt);
  auto db = testing::make_test_db();
  seed_database(db.storage, "sqlite:test.db");
  const std::string hash = text(db.storage, "SELECT password_hash FROM users");
  env.set("ADMIN_PASSWORD", "second");
  seed_database(db.storage, "sqlite:test.db");
  EXPECT_EQ(count(db.storage, "SELECT COUNT(*) FROM users"), 1);
  // An unchanged hash shows that "second" was ignored; a count of 1 alone would also pass if the
  // existing user's password had been replaced.
  EXPECT_EQ(text(db.storage, "SELECT password_hash FROM users"), hash);
}

TEST(Seeds, MissingCompanyTableIsFatal) {
  NoAdminEnv env;
  auto db = testing::make_test_db();
  exec(db.storage, "PRAGMA foreign_keys = OFF; DROP TABLE companies;");
  try {
    seed_database(db.storage, "sqlite:test.db");
    // Reached when seeding returns normally, which would otherwise let the test pass without
    // checking anything.
    FAIL() << "expected a fatal start-up error";
  } catch (const StartupError& e) {
    EXPECT_EQ(e.message, "Failed to create default company");
    EXPECT_NE(e.detail.find("no such table"), std::string::npos) << e.detail;
  }
}

}  // namespace
}  // namespace brevanto::app
