/*
 * Makes API keys and recognises them when a token comes in. Storage gets a password hash and a
 * short prefix, while the full key leaves only in the result of its creation. Matching narrows the
 * stored keys by prefix, then looks for the token's digest among those already verified, and runs
 * the Argon2 check only when that gives no match.
 */
#include "access/api_keys.h"

#include <algorithm>

#include "access/password.h"
#include "audit/writer.h"
#include "core/digest.h"
#include "core/unicode.h"
#include "core/uuid.h"

namespace brevanto::access {

namespace {

constexpr std::size_t kPrefixLength = 8;
// Far more keys than an installation makes; past it one entry makes room (its key pays one
// check again at its next use).
constexpr std::size_t kMostVerifiedKeys = 10'000;

}  // namespace

MadeApiKey create_api_key(const storage::SqliteStorage& storage, const std::string& caller,
                          const ApiKeyRequest& request) {
  const std::string key = core::new_uuid() + "-" + core::new_uuid();
  const std::string hash = hash_password(key);
  const std::string owner = request.user_id.value_or(caller);
  const std::string id = core::new_uuid();
  // The first 8 characters are the first group of the leading UUID, the same piece that
  // match_api_key cuts from a token to find its candidates.
  insert_api_key(storage, NewApiKey{id, request.name, hash, key.substr(0, kPrefixLength), owner, request.company_id});
  audit::insert_audit_log(storage, request.company_id, "create", "api_key", id, request.name);
  return MadeApiKey{id, key};
}

std::optional<VerifiedKeys::Verified> VerifiedKeys::find(const std::string& digest) {
  std::lock_guard lock(mu_);
  auto it = keys_.find(digest);
  if (it == keys_.end()) return std::nullopt;
  // Returns a copy, because the entry may be erased once the lock is released.
  return it->second;
}

void VerifiedKeys::remember(const std::string& digest, Verified key) {
  std::lock_guard lock(mu_);
  // With 10,000 entries a new digest pushes one out, while a known digest is overwritten in place
  // and evicts nothing.
  if (keys_.size() >= kMostVerifiedKeys && !keys_.contains(digest)) keys_.erase(keys_.begin());
  keys_.insert_or_assign(digest, std::move(key));
}

void VerifiedKeys::forget(const std::string& digest) {
  std::lock_guard lock(mu_);
  keys_.erase(digest);
}

// Candidates are read from storage at every call, so a remembered digest counts only while its key
// is still among them with the same id and hash. Otherwise the entry is dropped and the token goes
// through the full check.
std::optional<ApiKeyCandidate> match_api_key(const storage::SqliteStorage& storage, VerifiedKeys& verified,
                                             const std::string& token) {
  const std::string prefix(core::first_chars(token, kPrefixLength));
  const auto candidates = api_key_candidates(storage, prefix);
  const std::string digest = core::sha256_hex(token);
  auto key = candidates.end();
  if (const std::optional<VerifiedKeys::Verified> known = verified.find(digest)) {
    key = std::find_if(candidates.begin(), candidates.end(), [&](const ApiKeyCandidate& k) {
      return k.id == known->key_id && k.key_hash == known->key_hash;
    });
    if (key == candidates.end()) verified.forget(digest);  // no longer a key that lets anyone in
  }
  if (key == candidates.end()) {
    key = std::find_if(candidates.begin(), candidates.end(),
                       [&](const ApiKeyCandidate& k) { return verify_argon2(k.key_hash, token); });
    if (key == candidates.end()) return std::nullopt;
    verified.remember(digest, {key->id, key->key_hash});
  }
  if (!key->key_prefix) {
    try {
      fill_api_key_prefix(storage, key->id, prefix);
    } catch (const std::exception&) {
      // The key stays on the slower lookup until a later use fills its prefix.
    }
  }
  // A prefix filled just above is not in this copy, which was read before the update.
  return *key;
}

}  // namespace brevanto::access
