// Credentials among the settings are kept sealed under the master key and read back opened.

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "integrations/crypto.h"
#include "settings/secrets.h"
#include "support/test_db.h"

namespace brevanto::settings {
namespace {

class SecretSettings : public ::testing::Test {
 protected:
  void SetUp() override { testing::add_test_companies(db.storage); }
  // Writes the row directly, without sealing, so a test decides exactly what text is stored:
  // sealed, in clear, or sealed under a foreign key.
  void put(const std::string& key, const std::string& stored) {
    storage::execute(*db.storage.acquire(),
                     "INSERT OR REPLACE INTO settings (company_id, key, value) VALUES ('default', ?1, ?2)", key,
                     stored);
  }
  std::string get(const std::string& key) { return get_secret_setting(db.storage, "default", key, "<none>"); }

  testing::TestDb db;
};

TEST_F(SecretSettings, CredentialsAreStoredSealedAndReadOpened) {
  for (const char* key : {"smtp_password", "mailbox_imap_password", "kvk_api_key", "backup_encryption_password"}) {
    const std::string stored = stored_setting_value(db.storage, key, "p@ss word|1");
    EXPECT_TRUE(stored.starts_with("enc:")) << key;
    EXPECT_EQ(stored.find("p@ss"), std::string::npos) << key;
    // Sealing the same text twice must give different results, so stored values cannot be compared
    // to see whether two secrets are equal.
    EXPECT_NE(stored, stored_setting_value(db.storage, key, "p@ss word|1")) << "a fresh nonce each time";
    put(key, stored);
    EXPECT_EQ(get(key), "p@ss word|1") << key;
  }
}

TEST_F(SecretSettings, OtherValuesAreStoredAsGiven) {
  EXPECT_EQ(stored_setting_value(db.storage, "smtp_password", ""), "");  // no password is no secret
  EXPECT_EQ(stored_setting_value(db.storage, "smtp_host", "mail.example.nl"), "mail.example.nl");
  EXPECT_EQ(stored_setting_value(db.storage, "backup_encryption_password", ""), "");  // backups written plain
}

TEST_F(SecretSettings, OlderValuesInClearAreReadAsTheyStand) {
  EXPECT_EQ(get("smtp_password"), "<none>");
  put("smtp_password", "plain-old");
  EXPECT_EQ(get("smtp_password"), "plain-old");
}

// Sealed under another installation's key (a database moved without its key file): the error
// names the setting to set again, and holds no secret.
TEST_F(SecretSettings, AValueThatDoesNotOpenNamesTheSettingToSetAgain) {
  integrations::MasterKey other{};
  other.fill(0x42);
  // Sealed by hand because stored_setting_value takes no key, and this value needs one that
  // differs from the installation's.
  put("smtp_password", integrations::seal_text(other, "hidden-pass"));
  // Caught by hand rather than with EXPECT_THROW, since both the kind and the text of the error
  // are checked. The text is compared in full, so "hidden-pass" cannot appear in it.
  try {
    get("smtp_password");
    FAIL() << "expected a failure";
  } catch (const core::DomainError& e) {
    EXPECT_EQ(e.kind(), core::DomainError::Kind::Validation);
    EXPECT_EQ(e.text(), "error.settings.secret_unreadable|setting=smtp_password");
  }
}

// Keys match exactly: a trailing space or capitals make a different, non-secret key.
TEST(SecretSettingKeys, SecretsAreNeverShownAndPasswordsSealed) {
  for (const char* key : {"smtp_password", "mailbox_imap_password", "backup_encryption_password", "kvk_api_key",
                          "integrations_master_key"}) {
    EXPECT_TRUE(is_secret_setting(key)) << key;
  }
  for (const char* key : {"smtp_host", "smtp_password ", "SMTP_PASSWORD", "kvk_api_url", ""}) {
    EXPECT_FALSE(is_secret_setting(key)) << key;
  }
  EXPECT_TRUE(is_sealed_setting("backup_encryption_password"));
  // Secret and sealed are separate properties: the master key setting counts as secret, but is not
  // among the values sealed for storage.
  EXPECT_FALSE(is_sealed_setting("integrations_master_key"));
}

}  // namespace
}  // namespace brevanto::settings
