#pragma once
// Whether a secrets' key opens the secrets a database holds. An installation is its database
// and its key file (integrations_master.key beside it, integrations/crypto.h): a database copied
// or restored without that file meets a fresh key that opens none of its passwords, one-time-code
// secrets or credentials. So a database keeps a small check value sealed under the key that
// opens its secrets (table master_key_check): a start knows at once. Without one (a database from
// before it, or one whose key was just made) or when it does not open, every sealed value is
// tried: those of the sealed settings, the users' one-time-code secrets, the integrations'
// credentials, the bank consents' tokens and the sign-in providers' client secrets.
//
//   const SecretsKeyCheck check = check_secrets_key(db, key);
//   if (check.fit == SecretsKeyFit::OtherKey) ...  // check.first_unreadable names one of them

#include <cstdint>
#include <optional>
#include <string>

#include "integrations/crypto.h"
#include "storage/sqlite_storage.h"

struct sqlite3;

namespace brevanto::backup {

enum class SecretsKeyFit {
  NoSecrets,  // the database holds no sealed value: any key will do
  Opens,      // the key opens every sealed value (the check value says so, or each one opened)
  OtherKey,   // at least one sealed value does not open under the key
};

struct SecretsKeyCheck {
  SecretsKeyFit fit = SecretsKeyFit::NoSecrets;
  bool check_value_opens = false;  // the stored check value opened under the key
  std::uint64_t unreadable = 0;    // sealed values that did not open
  std::string first_unreadable;    // what the first of them is ("setting smtp_password"), no secret
};

// Reads only; a table or column that an older database lacks holds no secret.
SecretsKeyCheck check_secrets_key(sqlite3* db, const integrations::MasterKey& key);

// Start-up's check of the live database against its key. When the key opens its secrets (or
// it holds none) and the check value does not say so yet, it is written (sealed anew under the
// key). When the key does not, the log says so once, at error level: the key file it expected
// (a new one was made when key_file_was_made), which secret does not open, and what to do.
// A check that cannot run is logged as a warning and gives nothing; it never stops the start.
std::optional<SecretsKeyFit> check_installation_key(const storage::SqliteStorage& storage,
                                                    const integrations::MasterKey& key, bool key_file_was_made);

}  // namespace brevanto::backup
