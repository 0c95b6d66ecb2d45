#pragma once
// API keys for programs. The key text leaves the server once, in the answer that makes it;
// only its Argon2 hash and its first 8 characters (the lookup prefix) are kept.

#include <optional>
#include <string>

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

// The active key of an active user whose hash the token matches. An older key found without
// a prefix gets one (a failure there is ignored: the key stays on the slower lookup). Throws
// Storage when the lookup fails.
std::optional<ApiKeyCandidate> match_api_key(const storage::SqliteStorage& storage, const std::string& token);

}  // namespace brevanto::access
