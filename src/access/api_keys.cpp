#include "access/api_keys.h"

#include <algorithm>

#include "access/password.h"
#include "audit/writer.h"
#include "core/unicode.h"
#include "core/uuid.h"

namespace brevanto::access {

namespace {

constexpr std::size_t kPrefixLength = 8;

}  // namespace

MadeApiKey create_api_key(const storage::SqliteStorage& storage, const std::string& caller,
                          const ApiKeyRequest& request) {
  const std::string key = core::new_uuid() + "-" + core::new_uuid();
  const std::string hash = hash_password(key);
  const std::string owner = request.user_id.value_or(caller);
  const std::string id = core::new_uuid();
  insert_api_key(storage, NewApiKey{id, request.name, hash, key.substr(0, kPrefixLength), owner, request.company_id});
  audit::insert_audit_log(storage, request.company_id, "create", "api_key", id, request.name);
  return MadeApiKey{id, key};
}

std::optional<ApiKeyCandidate> match_api_key(const storage::SqliteStorage& storage, const std::string& token) {
  const std::string prefix(core::first_chars(token, kPrefixLength));
  const auto candidates = api_key_candidates(storage, prefix);
  auto key = std::find_if(candidates.begin(), candidates.end(),
                          [&](const ApiKeyCandidate& k) { return verify_argon2(k.key_hash, token); });
  if (key == candidates.end()) return std::nullopt;
  if (!key->key_prefix) {
    try {
      fill_api_key_prefix(storage, key->id, prefix);
    } catch (const std::exception&) {
      // The key stays on the slower lookup until a later use fills its prefix.
    }
  }
  return *key;
}

}  // namespace brevanto::access
