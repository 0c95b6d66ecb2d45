// The API-key statements of access/store.h.

#include "access/store.h"

namespace brevanto::access {

namespace {

// A key without a prefix cannot be ruled out by it, so it stays a candidate and the caller has to
// decide by key_hash. The parentheses matter: AND binds tighter than OR, so without them every key
// lacking a prefix would match, inactive ones included.
constexpr std::string_view kKeyCandidates =
    "SELECT ak.id, ak.key_hash, ak.key_prefix, ak.company_id, ak.user_id, u.active FROM api_keys ak "
    "JOIN users u ON ak.user_id = u.id "
    "WHERE ak.active = 1 AND u.active = 1 AND (ak.key_prefix = ?1 OR ak.key_prefix IS NULL)";
// The NULL test makes a repeated fill harmless: a prefix already set is never overwritten.
constexpr std::string_view kFillKeyPrefix = "UPDATE api_keys SET key_prefix = ?1 WHERE id = ?2 AND key_prefix IS NULL";
// Inactive keys are listed too, with their flag. The inner join drops a key whose user row does
// not exist.
constexpr std::string_view kListApiKeys =
    "SELECT ak.id, ak.name, ak.company_id, ak.active, ak.created_at, u.username FROM api_keys ak "
    "JOIN users u ON ak.user_id = u.id ORDER BY ak.created_at DESC";
constexpr std::string_view kListCompanyApiKeys =
    "SELECT ak.id, ak.name, ak.company_id, ak.active, ak.created_at, u.username FROM api_keys ak "
    "JOIN users u ON ak.user_id = u.id WHERE ak.company_id = ?1 ORDER BY ak.created_at DESC";
constexpr std::string_view kInsertApiKey =
    "INSERT INTO api_keys (id, name, key_hash, key_prefix, user_id, company_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// The row stays, so the key remains in the listings but is no longer a candidate. An unknown id
// changes nothing and raises no error.
constexpr std::string_view kDeactivateApiKey = "UPDATE api_keys SET active = 0 WHERE id = ?1";

}  // namespace

std::vector<ApiKeyCandidate> api_key_candidates(const storage::SqliteStorage& storage, const std::string& prefix) {
  std::vector<ApiKeyCandidate> candidates;
  auto conn = storage.acquire();
  storage::query(
      *conn, kKeyCandidates,
      [&](const storage::Row& row) {
        // A NULL hash or company becomes an empty string, while the prefix stays optional so that
        // the caller can tell which keys still need fill_api_key_prefix.
        candidates.push_back(ApiKeyCandidate{row.text("id"), row.opt_text("key_hash").value_or(""),
                                             row.opt_text("key_prefix"), row.opt_text("company_id").value_or(""),
                                             row.text("user_id")});
      },
      prefix);
  return candidates;
}

void fill_api_key_prefix(const storage::SqliteStorage& storage, const std::string& key_id, const std::string& prefix) {
  auto conn = storage.acquire();
  storage::execute(*conn, kFillKeyPrefix, prefix, key_id);
}

std::vector<ApiKeyListing> list_api_keys(const storage::SqliteStorage& storage,
                                         const std::optional<std::string>& company_id) {
  std::vector<ApiKeyListing> keys;
  // One callback serves both statements, so their column lists have to stay alike.
  const auto on_row = [&](const storage::Row& row) {
    keys.push_back(ApiKeyListing{row.text("id"), row.text("name"), row.text("company_id"),
                                 row.integer("active") != 0, row.text("created_at"), row.text("username")});
  };
  auto conn = storage.acquire();
  if (company_id) {
    storage::query(*conn, kListCompanyApiKeys, on_row, *company_id);
  } else {
    storage::query(*conn, kListApiKeys, on_row);
  }
  return keys;
}

// The statement names neither active nor created_at, so both come from the defaults of the table.
void insert_api_key(const storage::SqliteStorage& storage, const NewApiKey& key) {
  auto conn = storage.acquire();
  storage::execute(*conn, kInsertApiKey, key.id, key.name, key.key_hash, key.key_prefix, key.user_id,
                   key.company_id);
}

void deactivate_api_key(const storage::SqliteStorage& storage, const std::string& key_id) {
  auto conn = storage.acquire();
  storage::execute(*conn, kDeactivateApiKey, key_id);
}

}  // namespace brevanto::access
