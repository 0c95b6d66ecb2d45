// Whether the installation's key opens the secrets of its database, as a start checks it: the
// check value it keeps, the secrets tried one by one without it, and the one error line when
// the key is another installation's.

#include "backup/secrets_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/log_capture.h"
#include "backup/log.h"
#include "integrations/crypto.h"
#include "support/test_db.h"

namespace brevanto::backup {
namespace {

integrations::MasterKey key_of(std::uint8_t fill) {
  integrations::MasterKey key{};
  key.fill(fill);
  return key;
}

class InstallationKey : public ::testing::Test {
 protected:
  void SetUp() override { testing::add_test_companies(db.storage); }

  void sql(const std::string& statement) const { storage::execute(*db.storage.acquire(), statement); }
  void sql(const std::string& statement, const std::string& value) const {
    storage::execute(*db.storage.acquire(), statement, value);
  }
  void put_setting(const std::string& key, const std::string& value) const {
    storage::execute(*db.storage.acquire(),
                     "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('default', ?1, ?2)", key, value);
  }
  // The secrets of a database made where `sealed_with` was the key.
  void add_secrets(const integrations::MasterKey& sealed_with) const {
    put_setting("smtp_password", integrations::seal_text(sealed_with, "smtp-geheim"));
    sql("INSERT OR REPLACE INTO users (id, username, password_hash, display_name, role, totp_secret, totp_enabled) VALUES "
        "('u1', 'piet', 'x', 'Piet', 'Admin', ?1, 1)",
        integrations::seal_text(sealed_with, "JBSWY3DPEHPK3PXP"));
    const integrations::Bytes blob = integrations::encrypt_credentials(sealed_with, R"({"api_key":"k"})");
    sql("INSERT OR REPLACE INTO integrations (id, company_id, provider, name, credentials_encrypted, created_at, "
        "updated_at) VALUES ('i1', 'acme', 'mollie', 'Webshop', ?1, '2025-01-01', '2025-01-01')",
        std::string(blob.begin(), blob.end()));
  }
  std::optional<std::string> check_value() const {
    std::optional<std::string> value;
    storage::query(*db.storage.acquire(), "SELECT sealed FROM master_key_check WHERE id = 1",
                   [&](const storage::Row& row) { value = row.text_at(0); });
    return value;
  }
  bool check_value_opens_under(const integrations::MasterKey& key) const {
    try {
      return check_value() && !integrations::open_sealed_text(key, *check_value()).empty();
    } catch (const std::exception&) {
      return false;
    }
  }

  testing::TestDb db;
  const integrations::MasterKey key = key_of(0x11);
  const integrations::MasterKey other = key_of(0x22);
};

// Without a check value the secrets decide; where the key opens them (or there are none) the
// check value is written, so the next start knows at once.
TEST_F(InstallationKey, AKeyThatOpensTheSecretsWritesTheCheckValue) {
  EXPECT_EQ(check_installation_key(db.storage, key, true), SecretsKeyFit::NoSecrets);
  EXPECT_TRUE(check_value_opens_under(key));

  sql("DELETE FROM master_key_check");
  add_secrets(key);
  EXPECT_EQ(check_installation_key(db.storage, key, false), SecretsKeyFit::Opens);
  EXPECT_TRUE(check_value_opens_under(key));
  const SecretsKeyCheck again = check_secrets_key(db.storage.acquire()->handle(), key);
  EXPECT_TRUE(again.check_value_opens);
  EXPECT_EQ(again.fit, SecretsKeyFit::Opens);
}

// A database copied without its key file: every sealed value fails, the log says so once with
// the key file it expected, and the check value of the other key stays as it was.
TEST_F(InstallationKey, AnotherInstallationsKeyIsLoggedOnceAndChangesNothing) {
  add_secrets(other);
  const std::string sealed_check = integrations::seal_text(other, "brevanto secrets key");
  sql("INSERT INTO master_key_check (id, sealed) VALUES (1, ?1)", sealed_check);
  testing::LogCapture captured(log());

  EXPECT_EQ(check_installation_key(db.storage, key, true), SecretsKeyFit::OtherKey);

  const std::string text = captured.text();
  const std::string file = integrations::master_key_file(db.storage).string();
  EXPECT_NE(text.find("The secrets' key " + file + " does not open 3 of the secrets in this database (setting "
                      "smtp_password among them); no key file was there, so a new one was made at this start"),
            std::string::npos)
      << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(text.find("smtp-geheim"), std::string::npos);
  EXPECT_EQ(check_value(), sealed_check);
  const SecretsKeyCheck check = check_secrets_key(db.storage.acquire()->handle(), key);
  EXPECT_EQ(check.unreadable, 3u);
  EXPECT_FALSE(check.check_value_opens);
}

// Once no secret fails any more (none left, or each entered again under this key), a stale check
// value is replaced; a value that merely looks sealed in a setting that holds no secret is none.
TEST_F(InstallationKey, AStaleCheckValueIsReplacedWhenNoSecretFails) {
  sql("INSERT INTO master_key_check (id, sealed) VALUES (1, ?1)", integrations::seal_text(other, "x"));
  put_setting("restore_marker", integrations::seal_text(other, "not a secret"));
  EXPECT_EQ(check_installation_key(db.storage, key, false), SecretsKeyFit::NoSecrets);
  EXPECT_TRUE(check_value_opens_under(key));

  sql("INSERT INTO master_key_check (id, sealed) VALUES (1, ?1) ON CONFLICT (id) DO UPDATE SET sealed = excluded.sealed",
      integrations::seal_text(other, "x"));
  add_secrets(other);
  EXPECT_EQ(check_installation_key(db.storage, key, false), SecretsKeyFit::OtherKey);
  add_secrets(key);  // every secret entered again under this installation's key
  EXPECT_EQ(check_installation_key(db.storage, key, false), SecretsKeyFit::Opens);
  EXPECT_TRUE(check_value_opens_under(key));
}

}  // namespace
}  // namespace brevanto::backup
