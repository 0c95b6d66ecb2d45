#pragma once
// API keys for programs. The key text leaves the server once, in the answer that makes it;
// only its Argon2 hash and its first 8 characters (the lookup prefix) are kept.

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "access/model.h"
#include "access/store.h"
#include "storage/sqlite_storage.h"

namespace brevanto::access {

struct ApiKeyRequest {
  std::string name;
  std::string company_id;
  std::optional<std::string> user_id;  // the caller when absent
};

struct MadeApiKey {
  std::string id;
  std::string key;
};

// No check ties the owner to the key's company: what a key may do is decided at each use.
MadeApiKey create_api_key(const storage::SqliteStorage& storage, const std::string& caller,
                          const ApiKeyRequest& request);

// The keys whose token has verified, by the SHA-256 digest of the token (never the token
// itself), so that a key pays its Argon2 check once in the server's life rather than at every
// request. Only what the check proved is kept: this token is key K with hash H. Every use still
// finds K among the active keys of active users with that same hash, so a key revoked or
// deleted, a user deactivated or deleted, a company removed or a database replaced refuses the
// token at once (and its entry goes); what the user may reach is judged at each request as for
// a session. A token that did not verify is never kept, so a wrong one pays its full check
// every time. Empty at every start.
class VerifiedKeys {
 public:
  struct Verified {
    std::string key_id;
    std::string key_hash;
  };
  std::optional<Verified> find(const std::string& digest);
  void remember(const std::string& digest, Verified key);
  void forget(const std::string& digest);

 private:
  std::mutex mu_;
  std::unordered_map<std::string, Verified> keys_;
};

// The active key of an active user whose hash the token matches, checked by Argon2 unless
// `verified` holds the token for that key and hash. An older key found without a prefix gets
// one (a failure there is ignored: the key stays on the slower lookup). Throws Storage when
// the lookup fails.
std::optional<ApiKeyCandidate> match_api_key(const storage::SqliteStorage& storage, VerifiedKeys& verified,
                                             const std::string& token);

}  // namespace brevanto::access
