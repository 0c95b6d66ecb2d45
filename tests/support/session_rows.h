#pragma once
// Session rows written straight into a test database, kept as the server keeps them: under
// the SHA-256 digest of the token, so the token itself works as "x-session-id".

#include <string>

#include "storage/sqlite_storage.h"

namespace brevanto::testing {

// The sessions.id of the token.
std::string session_row_id(const std::string& token);

// A session of the user for the token, expiring at expires_at (RFC 3339, as the server writes
// it); verified false makes a session whose second login step is outstanding.
void insert_session(const storage::SqliteStorage& storage, const std::string& token, const std::string& user_id,
                    const std::string& expires_at, bool verified = true);

}  // namespace brevanto::testing
