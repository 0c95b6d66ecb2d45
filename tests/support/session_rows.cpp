/*
 * Writes session rows under the hex digest that session_row_id computes, so a test can look up a
 * row from insert_session by passing the same token to that function.
 */
#include "support/session_rows.h"

#include "core/digest.h"

namespace brevanto::testing {

std::string session_row_id(const std::string& token) { return core::sha256_hex(token); }

void insert_session(const storage::SqliteStorage& storage, const std::string& token, const std::string& user_id,
                    const std::string& expires_at, bool verified) {
  storage::execute(*storage.acquire(),
                   "INSERT INTO sessions (id, user_id, expires_at, verified) VALUES (?1, ?2, ?3, ?4)",
                   session_row_id(token), user_id, expires_at, verified);
}

}  // namespace brevanto::testing
